// Downloading a game's archive or installer with progress events, then unpacking or running it.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "games/disk_space.hpp"
#include "games/install_registry.hpp"
#include "platform/folders.hpp"
#include "util/event_sink.hpp"
#include "util/result.hpp"

namespace vh::games {

/** The French text an install that was cancelled fails with. */
inline constexpr std::string_view kInstallCancelled = "Installation annulée.";

/** What tests change; the defaults are the launcher's. */
struct InstallOptions {
  /** Three more tries after a dropped connection, within about a minute. */
  std::vector<std::chrono::milliseconds> retry_delays = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                         std::chrono::seconds(40)};
  std::chrono::seconds stall_timeout{30};
  FreeSpaceProbe free_space = system_free_space;
  /** Below the library folder's free space an unpacking must leave, beyond the archive's unpacked size. */
  std::uint64_t extract_margin = 64ull * 1024 * 1024;
  InstallRegistry* registry = &running_installs();
  /**
   * How much of an archive's end is fetched first, by a range request, to unpack it while it downloads; 0 never
   * does (download, then unpack). Archives no longer than twice this are downloaded, then unpacked.
   */
  std::uint64_t stream_tail = 1024 * 1024;
};

Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events);
Result<void> download_and_install_game(std::string_view game_name, std::string_view download_url,
                                       const platform::Folders& folders, EventSink& events,
                                       const InstallOptions& options);

}  // namespace vh::games
