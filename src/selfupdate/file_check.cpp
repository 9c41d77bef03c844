/*
 * Measures the file on disk, then hashes it, turning each mismatch or read failure into a refusal
 * that quotes the values found.
 */
#include "selfupdate/file_check.hpp"

#include <string>
#include <system_error>

#include "platform/crypto.hpp"
#include "util/text.hpp"

namespace vh::selfupdate {

namespace {

std::string hex_of(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    // High four bits first: 0xA3 gives "a", then "3".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace

Result<void> check_downloaded_file(const std::filesystem::path& file, const Feed& feed) {
  // With an error code, a missing or unreadable file becomes a refusal instead of an exception.
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) return make_error("update file refused: cannot read its size: " + error.message());
  if (size != feed.size) {
    return make_error("update file refused: it holds " + std::to_string(size) + " bytes, the feed says " +
                      std::to_string(feed.size));
  }
  auto digest = platform::sha256_of_file(file);
  if (!digest) return make_error("update file refused: cannot hash it: " + digest.message());
  std::string actual = hex_of(*digest);
  // The feed may spell its digits in upper case while hex_of writes lower case, so an exact
  // comparison would refuse a matching file.
  if (!equal_ignoring_ascii_case(actual, feed.sha256)) {
    return make_error("update file refused: its SHA-256 is " + actual + ", the feed says " + feed.sha256);
  }
  return success();
}

}  // namespace vh::selfupdate
