// Throw-away P-256 keys for the feed tests: made by openssl in a scratch folder, read and used by the
// tools/update-feed scripts the platform publishes feeds with, deleted when the tests end.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vh::selfupdate::testing {

class TestKey {
 public:
  /** Makes a key as `name`.pem in `folder`. */
  TestKey(const std::filesystem::path& folder, const std::string& name);

  /** The 65-byte uncompressed point, as tools/update-feed/public-key.mjs prints it. */
  const std::string& public_point() const { return point_; }

  /** `feed` as tools/update-feed/sign-feed.mjs signs it with this key. */
  nlohmann::json sign(const nlohmann::json& feed) const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path pem_;
  std::string point_;
};

/** A scratch folder, removed with everything in it when the object goes. */
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vh::selfupdate::testing
