/*
 * Reads an update feed from JSON and decides whether the running build may accept it. Parsing
 * checks the form of each field and stops at the first fault; checking then rebuilds the signed
 * text from the parsed fields, verifies the signature over it, and compares channel, platform and
 * version with what the caller expects. The signature therefore covers the field values, not the
 * JSON bytes, so spacing and member order in the feed do not matter. Every refusal comes back as
 * an error value with the same opening words.
 */
#include "selfupdate/feed.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/crypto.hpp"
#include "selfupdate/base64.hpp"

namespace vh::selfupdate {

namespace {

using Json = nlohmann::json;

Error refusal(const std::string& why) { return make_error("update feed refused: " + why); }

Error malformed(std::string_view field, const std::string& why) {
  return refusal("field \"" + std::string(field) + "\" " + why);
}

/** A text field: present, a JSON string, on one line. */
Result<std::string> text_field(const Json& object, std::string_view name) {
  auto found = object.find(name);
  if (found == object.end()) return malformed(name, "is missing");
  if (!found->is_string()) return malformed(name, "is not a text");
  std::string value = found->get<std::string>();
  // The signed text gives each field one line, so a break inside a value could pass for the start
  // of another field.
  if (value.find_first_of("\r\n") != std::string::npos) return malformed(name, "holds a line break");
  return value;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.substr(0, kScheme.size()) != kScheme || url.size() == kScheme.size() || url[kScheme.size()] == '/') {
    return false;
  }
  for (char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

// The signer must produce this text byte for byte, so names, order and the final line break are
// fixed; a size of 1024 gives the line "size=1024". The signature itself is left out.
std::string canonical_text(const Feed& feed) {
  std::string text(kCanonicalHeader);
  text += '\n';
  auto line = [&](std::string_view name, std::string_view value) {
    text.append(name).append("=").append(value).append("\n");
  };
  line("channel", feed.channel);
  line("platform", feed.platform);
  line("version", feed.version);
  line("url", feed.url);
  line("size", std::to_string(feed.size));
  line("sha256", feed.sha256);
  line("notes", feed.notes);
  return text;
}

Result<Feed> parse_feed(std::string_view json) {
  // The last argument turns exceptions off: bad JSON yields a discarded value, tested next.
  Json object = Json::parse(json, nullptr, false);
  if (object.is_discarded()) return refusal("it is not JSON");
  if (!object.is_object()) return refusal("it is not a JSON object");

  Feed feed;
  struct TextField {
    std::string_view name;
    std::string* value;
  };
  for (const TextField& field : {TextField{"channel", &feed.channel}, TextField{"platform", &feed.platform},
                                 TextField{"version", &feed.version}, TextField{"url", &feed.url},
                                 TextField{"sha256", &feed.sha256}, TextField{"notes", &feed.notes}}) {
    auto value = text_field(object, field.name);
    if (!value) return value.error();
    *field.value = std::move(*value);
  }

  auto size = object.find("size");
  if (size == object.end()) return malformed("size", "is missing");
  // A JSON number with a fraction or exponent reads as a float here, a negative one as signed: both refused.
  if (!size->is_number_unsigned() || size->get<std::uint64_t>() == 0) {
    return malformed("size", "is not a whole number above zero");
  }
  feed.size = size->get<std::uint64_t>();

  if (feed.sha256.size() != 64 || !std::all_of(feed.sha256.begin(), feed.sha256.end(), is_hex_digit)) {
    return malformed("sha256", "is not 64 hexadecimal digits");
  }
  if (!is_https_address(feed.url)) return malformed("url", "is not an https address");
  // check_feed dereferences the result of parsing this same text again without a test, and relies
  // on this refusal.
  if (!parse_version(feed.version)) return malformed("version", "is not a version x.y.z");

  auto signature = object.find("signature");
  // A missing or null signature still parses and leaves the field empty; check_feed is what
  // refuses it.
  if (signature != object.end() && !signature->is_null()) {
    if (!signature->is_string()) return malformed("signature", "is not a text");
    feed.signature = signature->get<std::string>();
  }
  return feed;
}

Result<Feed> check_feed(std::string_view json, const FeedExpectations& expected) {
  auto feed = parse_feed(json);
  if (!feed) return feed.error();
  if (feed->signature.empty()) return refusal("it is not signed");
  if (expected.public_point.empty()) return refusal("this build has no key to check signatures with");

  std::optional<std::string> signature = decode_base64(feed->signature);
  if (!signature || signature->size() != platform::kP256SignatureSize) {
    return refusal("its signature is not valid");
  }
  // Two failures are kept apart: an error means the check could not be carried out, a false value
  // that the signature does not match.
  auto valid = platform::verify_p256_sha256(expected.public_point, canonical_text(*feed), *signature);
  if (!valid) return refusal("its signature cannot be checked: " + valid.message());
  if (!*valid) return refusal("its signature is not valid");

  // A feed for another channel or platform can carry a perfectly valid signature, so a match is
  // required as well.
  if (feed->channel != expected.channel || feed->platform != expected.platform) {
    return refusal("it is for " + feed->channel + " " + feed->platform + ", not " + std::string(expected.channel) +
                   " " + std::string(expected.platform));
  }
  Version offered = *parse_version(feed->version);
  // An older feed keeps its valid signature; this comparison stops it from bringing back an
  // earlier version. An equal version is refused too.
  if (offered <= expected.running) {
    return refusal("version " + feed->version + " is not newer than the running " + to_string(expected.running));
  }
  return feed;
}

}  // namespace vh::selfupdate
