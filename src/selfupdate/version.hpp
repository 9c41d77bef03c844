// The launcher's release numbers: three decimal parts, compared part by part as numbers (0.10.0 after 0.9.9).
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vh::selfupdate {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  auto operator<=>(const Version&) const = default;
};

/**
 * Reads "x.y.z": exactly three parts of decimal digits, no sign, no leading zero (except "0" itself), each at
 * most 9 digits, nothing before or after.
 */
Result<Version> parse_version(std::string_view text);

std::string to_string(const Version& version);

}  // namespace vh::selfupdate
