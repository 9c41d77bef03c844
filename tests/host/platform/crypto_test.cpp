// The system's cryptography as the update checks use it: keys that are not P-256 points are errors, not
// mismatches, and SHA-256 of files matches the published test vectors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/crypto.hpp"

namespace fs = std::filesystem;
using vh::platform::sha256_of_file;
using vh::platform::verify_p256_sha256;

namespace {

// Checks signature verification and file hashing through results with two levels: the outer one
// tells whether the operation could run, the inner value what it found. The key test starts from
// one good point and spoils it in three ways, each of which must fail at the outer level. The hash
// test rewrites one scratch file for each content and compares lowercase hex texts.
std::string hex(const vh::platform::Sha256Digest& digest) {
  std::string text;
  for (unsigned char byte : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half goes first: 0xba splits into 11 and 10 and becomes "ba".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

TEST(Crypto, AKeyThatIsNoP256PointIsAnError) {
  // The generator of P-256, a point on the curve; with one bit of Y changed it is not.
  std::string point = std::string(1, '\x04') +
                      "\x6b\x17\xd1\xf2\xe1\x2c\x42\x47\xf8\xbc\xe6\xe5\x63\xa4\x40\xf2\x77\x03\x7d\x81\x2d\xeb\x33\xa0"
                      "\xf4\xa1\x39\x45\xd8\x98\xc2\x96"
                      "\x4f\xe3\x42\xe2\xfe\x1a\x7f\x9b\x8e\xe7\xeb\x4a\x7c\x0f\x9e\x16\x2b\xce\x33\x57\x6b\x31\x5e\xce"
                      "\xcb\xb6\x40\x68\x37\xbf\x51\xf5";
  const std::string signature(64, '\x01');
  auto on_curve = verify_p256_sha256(point, "message", signature);
  ASSERT_TRUE(on_curve) << on_curve.message();
  // A usable key with a made-up signature is a plain "no", not an error.
  EXPECT_FALSE(*on_curve);

  std::string off_curve = point;
  // Byte 0 is the tag, 1 to 32 are X and 33 to 64 are Y, so this turns the last byte of Y from
  // 0xf5 into 0xf4.
  off_curve[64] ^= 1;
  EXPECT_FALSE(verify_p256_sha256(off_curve, "message", signature));
  EXPECT_FALSE(verify_p256_sha256(point.substr(0, 64), "message", signature)) << "short key";
  std::string compressed = point;
  // The length stays 65, so the tag alone must cause the refusal.
  compressed[0] = '\x02';
  EXPECT_FALSE(verify_p256_sha256(compressed, "message", signature)) << "not the uncompressed form";
}

TEST(Crypto, HashesFilesToTheKnownDigests) {
  // The process id keeps test processes running side by side off each other's file.
  const fs::path file = fs::temp_directory_path() / ("vh-crypto-" + std::to_string(::getpid()));
  struct Case {
    std::string content;
    const char* digest;
  };
  for (const Case& c : {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                        Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                        Case{std::string(1'000'000, 'a'),
                             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    auto digest = sha256_of_file(file);
    ASSERT_TRUE(digest) << digest.message();
    EXPECT_EQ(hex(*digest), c.digest) << c.content.size() << " bytes";
  }
  fs::remove(file);
  EXPECT_FALSE(sha256_of_file(file)) << "a missing file";
}

}  // namespace
