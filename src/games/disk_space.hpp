// Free space on the disk an install writes to, and the message when there is not enough.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vh::games {

/** The space available to this user on the volume that holds `folder` (an existing folder). */
using FreeSpaceProbe = std::function<Result<std::uint64_t>(const std::filesystem::path& folder)>;

/** The file system's own answer. */
Result<std::uint64_t> system_free_space(const std::filesystem::path& folder);

/** A size as the page writes it: "512 o", "1.5 Ko", "12.3 Mo", "2.0 Go" (1 Ko = 1024 o). */
std::string size_text(std::uint64_t bytes);

/**
 * Fails with a French message naming the space needed and the space free when the volume of `folder` (or of
 * its nearest existing parent, when it is not made yet) has less than `needed` bytes free. A probe that
 * cannot answer lets the install go on: the write itself then reports a full disk.
 * `purpose` completes "Espace disque insuffisant pour ...".
 */
Result<void> require_free_space(const FreeSpaceProbe& probe, const std::filesystem::path& folder, std::uint64_t needed,
                                std::string_view purpose);

}  // namespace vh::games
