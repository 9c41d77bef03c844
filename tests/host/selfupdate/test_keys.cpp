/*
 * Runs openssl and the update-feed scripts under node to give the feed tests real keys and
 * signatures. A key is written as a pem file into a folder, its public point is read back as
 * hexadecimal text, and signing hands the script that pem file and the feed as a file. The folder
 * must therefore outlast every key made in it. A tool that fails raises an exception, so a test
 * never goes on with half a key.
 */
#include "test_keys.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "platform/process.hpp"

namespace vh::selfupdate::testing {

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& program, const std::vector<std::string>& arguments) {
  auto run = platform::run_and_capture(program, arguments);
  if (!run || run->exit_code != 0) {
    throw std::runtime_error(program + " failed" + (run ? "" : ": " + run.message()));
  }
  return run->standard_output;
}

std::string bytes_of_hex(const std::string& hex) {
  std::string bytes;
  // Two digits make one byte, so "04ff" gives 0x04 and 0xff; an odd digit at the end is left out.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

const std::string kTools = std::string(VH_SOURCE_DIR) + "/tools/update-feed/";

}  // namespace

TestKey::TestKey(const fs::path& folder, const std::string& name) : folder_(folder), pem_(folder / (name + ".pem")) {
  run(VH_OPENSSL, {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", pem_.string()});
  std::string hex = run(VH_NODE, {kTools + "public-key.mjs", pem_.string()});
  // 65 bytes take 130 digits, and the script ends its output with one more character, which
  // `substr` cuts off.
  if (hex.size() != 131) throw std::runtime_error("public-key.mjs printed " + hex);
  point_ = bytes_of_hex(hex.substr(0, 130));
}

nlohmann::json TestKey::sign(const nlohmann::json& feed) const {
  fs::path unsigned_feed = folder_ / "unsigned.json";
  // The temporary stream is closed at the end of this statement, before node opens the file. Each
  // call overwrites the same file.
  std::ofstream(unsigned_feed, std::ios::binary) << feed.dump();
  return nlohmann::json::parse(run(VH_NODE, {kTools + "sign-feed.mjs", pem_.string(), unsigned_feed.string()}));
}

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "vh-selfupdate-XXXXXX").string();
  // `mkdtemp` replaces the X characters inside `pattern` itself, so afterwards it holds the real
  // name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // With an error code, `remove_all` reports a failed removal without throwing out of the
  // destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace vh::selfupdate::testing
