// Checking an installed archive game against its record: every recorded file read whole, its size and CRC-32
// compared with what the archive said.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "games/cancel_signal.hpp"
#include "games/installed_record.hpp"
#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

/** The text a verification that was stopped fails with. */
inline constexpr std::string_view kVerifyCancelled = "Vérification annulée.";

struct VerifyReport {
  std::size_t checked = 0;             // files looked at
  std::vector<std::string> missing;    // record paths, in the record's order
  std::vector<std::string> damaged;    // present, but another size or CRC-32 (or unreadable)
};

/** Bytes read so far, out of the recorded files' whole size. */
using VerifyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

/**
 * Reads every file of `record` under `game_folder` (folders are only looked for). `stop` ends it early with
 * `kVerifyCancelled`. `progress` is told at least every few MiB and at the end.
 */
Result<VerifyReport> verify_installed_files(const InstalledRecord& record, const std::filesystem::path& game_folder,
                                            const CancelSignal* stop, const VerifyProgress& progress);

/**
 * Verifies an installed archive title from its record, in its library folder. Refused for a title without a
 * record of its files (an installer, or one not checked since it was installed).
 */
Result<VerifyReport> verify_game_files(std::string_view title, const platform::Folders& folders,
                                       const CancelSignal* stop, const VerifyProgress& progress);

}  // namespace vh::games
