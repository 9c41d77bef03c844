// Free space on the disk an install writes to, and the message when there is not enough.
#include "games/disk_space.hpp"

#include <cmath>
#include <cstdio>
#include <system_error>

namespace vh::games {

namespace fs = std::filesystem;

Result<std::uint64_t> system_free_space(const fs::path& folder) {
  std::error_code error;
  const fs::space_info info = fs::space(folder, error);
  if (error) return make_error(error.message());
  // `available` rather than `free`: it leaves out blocks the file system reserves for privileged
  // users.
  return static_cast<std::uint64_t>(info.available);
}

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"Ko", "Mo", "Go", "To"};
  if (bytes < 1024) return std::to_string(bytes) + " o";
  double value = static_cast<double>(bytes);
  // Starts below the first unit because sizes under 1024 have already returned, so the loop runs
  // at least once and the index ends between 0 and 3.
  int unit = -1;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  double shown = std::round(value * 10) / 10;
  // 1023.96 Ko would read "1024.0 Ko": say "1.0 Mo" instead.
  if (shown >= 1024 && unit < 3) {
    // 1048535 bytes give 1023.96 Ko, which rounds to 1024.0; one more division gives 0.99996,
    // shown as 1.0 Mo.
    value /= 1024;
    ++unit;
    shown = std::round(value * 10) / 10;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", shown, kUnits[unit]);
  return text;
}

Result<void> require_free_space(const FreeSpaceProbe& probe, const fs::path& folder, std::uint64_t needed,
                                std::string_view purpose) {
  // An empty probe turns the check off.
  if (!probe) return success();
  fs::path existing = folder;
  std::error_code error;
  while (!existing.empty() && !fs::is_directory(existing, error)) {
    // A root is its own parent, so without this an absent drive would loop forever; a relative
    // path ends as empty instead.
    if (existing == existing.parent_path()) break;
    existing = existing.parent_path();
  }
  const Result<std::uint64_t> free = probe(existing);
  // Testing `free` first keeps a failed result from being dereferenced; exactly `needed` bytes is
  // enough.
  if (!free || *free >= needed) return success();
  const auto shown = folder.u8string();
  return make_error("Espace disque insuffisant pour " + std::string(purpose) + " : " + size_text(needed) +
                    " nécessaires, " + size_text(*free) + " disponibles dans " +
                    std::string(shown.begin(), shown.end()) + ".");
}

}  // namespace vh::games
