// Every folder the host writes or searches, from one place, so tests can point them at temporary folders.
#pragma once

#include <filesystem>
#include <string>

namespace vh::platform {

struct Folders {
  /** The game library folder; a game unpacked by the host lives in its sub-folder named after the game. */
  std::filesystem::path game_library;
  /** The per-machine folder of the product, and the same under the 32-bit program folder. */
  std::filesystem::path program_files;
  std::filesystem::path program_files_x86;
  /** The user's profile folder ("" when unknown); the desktop candidate is formed under it. */
  std::string user_profile;
  /** The per-user temporary folder; the launcher download folder lives inside it. */
  std::filesystem::path temp;
  /** Where the web view keeps its persistent profile (cookies, storage). */
  std::filesystem::path web_profile;
  /** The launcher's own data of this user (the download queue, kept across restarts). */
  std::filesystem::path launcher_data;
  /** The folder of the diagnostics log ("launcher.log" and the files rotated out of it). */
  std::filesystem::path log_folder;
  /**
   * Linux: the lock the running launcher of this user's data holds, and the socket a later start reaches it
   * through, both beside the web profile. Empty on Windows, where a named mutex of the session takes their place.
   */
  std::filesystem::path instance_lock;
  std::filesystem::path instance_socket;

  /** The folders of this machine and user, read from the environment the way the platform defines them. */
  static Folders from_environment();
};

}  // namespace vh::platform
