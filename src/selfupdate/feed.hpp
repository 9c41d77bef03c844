// The signed update feed: one small JSON document per channel and platform that says which launcher release is
// current, where its installer is, and how big it is and what it hashes to. Read, checked field by field,
// its signature verified with the launcher's built-in key, then compared with the running version.
// The format is in docs/self-update.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "selfupdate/version.hpp"
#include "util/result.hpp"

namespace vh::selfupdate {

/** A feed's fields, as the feed gives them (after JSON unescaping). */
struct Feed {
  std::string channel;
  std::string platform;
  std::string version;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits, either case
  std::string notes;
  std::string signature;  // base64 of r||s
};

/** The first line of the signed text; a later format changes the number. */
inline constexpr std::string_view kCanonicalHeader = "varnholt-launcher-feed 1";

/**
 * The text the signature covers: the header line, then "name=value" for channel, platform, version, url, size,
 * sha256 and notes in that order, each line ended by one "\n". Values stand exactly as in the feed; size in
 * decimal without sign or leading zero.
 */
std::string canonical_text(const Feed& feed);

/**
 * Reads the feed's JSON and checks each field's form: every field present (signature may be missing or empty:
 * that is an unsigned feed), texts as JSON strings without line breaks, size a whole number above zero, sha256
 * 64 hexadecimal digits, url an https address, version x.y.z. Fields it does not know are ignored.
 */
Result<Feed> parse_feed(std::string_view json);

/** What a feed must match to be taken. */
struct FeedExpectations {
  std::string_view channel;
  std::string_view platform;
  Version running;
  std::string_view public_point;  // the 65-byte uncompressed P-256 point; empty when the build has no key
};

/**
 * Takes a feed only when it is well formed, signed, its signature is valid for `expected.public_point`, it is
 * for the expected channel and platform, and its version is newer than the running one. Each refusal has its
 * own text, starting "update feed refused: ".
 */
Result<Feed> check_feed(std::string_view json, const FeedExpectations& expected);

}  // namespace vh::selfupdate
