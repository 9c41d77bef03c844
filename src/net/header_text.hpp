// Reading HTTP header values, the same for every download client.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/https_get.hpp"

namespace vh::net {

/** True when `text` starts with `prefix` (given in lower case), ignoring ASCII letter case. */
bool starts_with_ci(std::string_view text, std::string_view prefix);

/** Without the spaces and tabs before it and the spaces, tabs and line ends after it. */
std::string_view trim_header_value(std::string_view text);

/** A whole decimal number; `ok` says whether the text was one (and nothing else). */
std::uint64_t parse_header_number(std::string_view text, bool& ok);

/**
 * "bytes FIRST-LAST/LENGTH" (LENGTH may be "*") into `head.range_start` and `head.complete_length` (0 for
 * "*"); false, with `head` untouched, for anything else.
 */
bool parse_content_range(std::string_view value, ResponseHead& head);

/**
 * The request's own header lines ("Range: bytes=...", "If-Range: ...", "If-None-Match: ...",
 * "If-Modified-Since: ...") for `options`, without line ends; the same for every download client. Validators
 * with a line break or another control character are left out: they could add headers of their own.
 */
std::vector<std::string> request_header_lines(const GetOptions& options);

}  // namespace vh::net
