// The test side of scenario_server.py: starts it once per test process and reads its request log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/download_cases.hpp"  // pattern_bytes

namespace vh::test {

class ScenarioServer {
 public:
  /** The server of this process, started on first use (certificate from the development CA). */
  static ScenarioServer& instance();
  /** Another server, whose certificate is signed by itself: no authority the system trusts vouches for it. */
  static std::unique_ptr<ScenarioServer> untrusted();

  /** "https://127.0.0.1:PORT" followed by `path`. */
  std::string url(std::string_view path) const;
  int port() const { return port_; }

  /** Every log line ("connection", "GET PATH") written so far. */
  std::vector<std::string> log() const;
  /** Lets the /stall/SIZE/TOKEN response go on. */
  void release(std::string_view token) const;
  /** What /game/ID/... serves from now on: 0 or 1. */
  void set_game_version(std::string_view id, int version) const;

  ~ScenarioServer();

 private:
  ScenarioServer();
  explicit ScenarioServer(const std::string& certificate);  // empty: the development CA's
  std::filesystem::path folder_;
  int pid_ = -1;
  int port_ = 0;
};

/** The /file/ scenario's body: byte i is (i + 7 * version) % 251. */
std::string versioned_bytes(std::size_t size, int version);

/** A fresh folder under the system's temporary folder, removed by the caller. */
std::filesystem::path make_temp_folder();

}  // namespace vh::test
