// The update feed: its signed text, every refusal by its own text, and signatures made by the publishing tool
// with keys made for the run: a good feed is taken; changed, signed by another key, or unsigned, it is not.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "selfupdate/feed.hpp"
#include "test_keys.hpp"

namespace vh::selfupdate {
namespace {

using nlohmann::json;
using testing::ScratchFolder;
using testing::TestKey;

// These are 64 lowercase hexadecimal digits. The malformed cases derive from them: `substr(1)`
// leaves 63 digits, and "g" in front of those gives 64 characters of which one is not hexadecimal.
const std::string kSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Each call builds a new, unsigned feed, so a test may spoil one field without touching the next
// case. It agrees with `expected()` on channel and platform, and its version 0.1.1 is just above
// the running 0.1.0. A refusal can therefore be put down to the one thing the test changed.
json good_feed() {
  return {{"channel", "stable"},
          {"platform", "windows-x64"},
          {"version", "0.1.1"},
          {"url", "https://downloads.varnholt.test/varnholt-launcher-0.1.1-setup.exe"},
          {"size", 12345},
          {"sha256", kSha},
          {"notes", "Corrections et améliorations de stabilité."}};
}

TEST(FeedText, IsTheHeaderThenOneLinePerSignedFieldInItsOrder) {
  // The publishing side builds these bytes too (docs/self-update.md): any change here breaks every feed.
  Feed feed = *parse_feed(good_feed().dump());
  // `nlohmann::json` keeps object keys sorted, so `dump()` writes notes before platform and
  // version last. The order expected here must therefore come from `canonical_text` itself and
  // cannot be inherited from the JSON it was read from.
  EXPECT_EQ(canonical_text(feed),
            "varnholt-launcher-feed 1\n"
            "channel=stable\n"
            "platform=windows-x64\n"
            "version=0.1.1\n"
            "url=https://downloads.varnholt.test/varnholt-launcher-0.1.1-setup.exe\n"
            "size=12345\n"
            "sha256=" + kSha + "\n"
            "notes=Corrections et améliorations de stabilité.\n");
}

// Each case departs from the good feed in one respect and is compared with the whole refusal text,
// so a check that answers with another field's message fails here too.
TEST(FeedParse, RefusesEachMalformedFeedWithItsOwnText) {
  struct Case {
    std::string name;
    std::string json;
    std::string error;
  };
  // Assignment through `[]` replaces a field or adds it. The signature case relies on the second,
  // because `good_feed()` has no such field.
  auto with = [](const char* field, json value) {
    json feed = good_feed();
    feed[field] = std::move(value);
    return feed.dump();
  };
  auto without = [](const char* field) {
    json feed = good_feed();
    feed.erase(field);
    return feed.dump();
  };
  const std::string p = "update feed refused: ";
  std::vector<Case> cases = {
      {"not JSON", "{\"channel\":", p + "it is not JSON"},
      {"an array", "[]", p + "it is not a JSON object"},
      {"no channel", without("channel"), p + "field \"channel\" is missing"},
      {"no platform", without("platform"), p + "field \"platform\" is missing"},
      {"no version", without("version"), p + "field \"version\" is missing"},
      {"no url", without("url"), p + "field \"url\" is missing"},
      {"no size", without("size"), p + "field \"size\" is missing"},
      {"no sha256", without("sha256"), p + "field \"sha256\" is missing"},
      {"no notes", without("notes"), p + "field \"notes\" is missing"},
      {"version a number", with("version", 1), p + "field \"version\" is not a text"},
      {"notes null", with("notes", nullptr), p + "field \"notes\" is not a text"},
      {"line break in notes", with("notes", "ligne\nautre"), p + "field \"notes\" holds a line break"},
      {"carriage return in channel", with("channel", "stable\r"), p + "field \"channel\" holds a line break"},
      {"size zero", with("size", 0), p + "field \"size\" is not a whole number above zero"},
      {"size negative", with("size", -5), p + "field \"size\" is not a whole number above zero"},
      {"size a fraction", with("size", 12.5), p + "field \"size\" is not a whole number above zero"},
      {"size as text", with("size", "12345"), p + "field \"size\" is not a whole number above zero"},
      {"sha256 short", with("sha256", kSha.substr(1)), p + "field \"sha256\" is not 64 hexadecimal digits"},
      {"sha256 not hex", with("sha256", "g" + kSha.substr(1)), p + "field \"sha256\" is not 64 hexadecimal digits"},
      {"url http", with("url", "http://downloads.varnholt.test/a.exe"), p + "field \"url\" is not an https address"},
      {"url no host", with("url", "https:///a.exe"), p + "field \"url\" is not an https address"},
      {"url with space", with("url", "https://a.test/a b.exe"), p + "field \"url\" is not an https address"},
      {"url scheme upper case", with("url", "HTTPS://a.test/a.exe"), p + "field \"url\" is not an https address"},
      {"version two parts", with("version", "0.2"), p + "field \"version\" is not a version x.y.z"},
      {"signature a number", with("signature", 7), p + "field \"signature\" is not a text"},
  };
  // The assertion ends the test at the first feed taken by mistake, so `message()` below is read
  // only from a refusal.
  for (const Case& c : cases) {
    auto feed = parse_feed(c.json);
    ASSERT_FALSE(feed) << c.name;
    EXPECT_EQ(feed.message(), c.error) << c.name;
  }
  // A size written with an exponent is a float to JSON readers: refused like a fraction.
  std::string text = good_feed().dump();
  // The text is edited because the exponent has to reach the parser as written. The first "12345"
  // in the dump is the size: no field sorted before it holds those digits. 1.2345e4 is the same
  // number as 12345, so the refusal is about how it is written and not about its value.
  text.replace(text.find("12345"), 5, "1.2345e4");
  EXPECT_EQ(parse_feed(text).message(), p + "field \"size\" is not a whole number above zero");
}

// The keys belong to the whole suite and not to one test, because making each one starts openssl
// and node. Sharing them is possible because the tests only sign with them and read their public
// points.
class FeedCheck : public ::testing::Test {
 protected:
  // The folder has to exist first, since each key writes its pem file into it. The two names
  // differ so that the second key does not replace the first one's file.
  static void SetUpTestSuite() {
    scratch_ = new ScratchFolder();
    publisher_ = new TestKey(scratch_->path(), "publisher");
    stranger_ = new TestKey(scratch_->path(), "stranger");
  }
  static void TearDownTestSuite() {
    // The folder goes last, after the keys that use it. Removing it also deletes the pem files,
    // which `TestKey` leaves in place.
    delete stranger_;
    delete publisher_;
    delete scratch_;
  }

  // The default argument is evaluated at each call, so `publisher_` is already set when a test
  // asks for it. The view points into the key's own string, which stays alive until the suite is
  // torn down.
  FeedExpectations expected(std::string_view point = publisher_->public_point()) const {
    return {"stable", "windows-x64", *parse_version("0.1.0"), point};
  }

  static ScratchFolder* scratch_;
  static TestKey* publisher_;
  static TestKey* stranger_;
};

ScratchFolder* FeedCheck::scratch_ = nullptr;
TestKey* FeedCheck::publisher_ = nullptr;
TestKey* FeedCheck::stranger_ = nullptr;

TEST_F(FeedCheck, TakesAGoodFeedSignedByThePublisher) {
  json signed_feed = publisher_->sign(good_feed());
  auto feed = check_feed(signed_feed.dump(), expected());
  ASSERT_TRUE(feed) << feed.message();
  EXPECT_EQ(feed->version, "0.1.1");
  EXPECT_EQ(feed->size, 12345u);
  EXPECT_EQ(feed->sha256, kSha);
  EXPECT_EQ(feed->url, "https://downloads.varnholt.test/varnholt-launcher-0.1.1-setup.exe");
  EXPECT_EQ(feed->notes, "Corrections et améliorations de stabilité.");
  // Fields outside the signed text change nothing; the feed's key order neither.
  signed_feed["published"] = "2026-12-18";
  EXPECT_TRUE(check_feed(signed_feed.dump(), expected()));
}

// The signature stays the one made for the unchanged feed. Every replacement is well formed, so
// `parse_feed` has nothing to object to. The channel "beta" and the platform "linux-x64" would
// also be refused as not meant for this launcher, yet the signature text is expected: the
// signature has to be judged before what the feed says.
TEST_F(FeedCheck, RefusesAFeedWithAnySignedFieldChangedAfterSigning) {
  const json signed_feed = publisher_->sign(good_feed());
  struct Change {
    const char* field;
    json value;
  };
  for (const Change& change : {Change{"channel", "beta"}, Change{"platform", "linux-x64"}, Change{"version", "0.1.2"},
                               Change{"url", "https://downloads.varnholt.test/other.exe"}, Change{"size", 12346},
                               Change{"sha256", "ca" + kSha.substr(2)}, Change{"notes", "Corrections."}}) {
    // Starting again from the signed feed keeps it to one changed field per round.
    json changed = signed_feed;
    changed[change.field] = change.value;
    auto feed = check_feed(changed.dump(), expected());
    ASSERT_FALSE(feed) << change.field;
    EXPECT_EQ(feed.message(), "update feed refused: its signature is not valid") << change.field;
  }
}

TEST_F(FeedCheck, RefusesAnotherKeysSignatureAndSignaturesThatAreNotOne) {
  json other = stranger_->sign(good_feed());
  EXPECT_EQ(check_feed(other.dump(), expected()).message(), "update feed refused: its signature is not valid");
  // The stranger's feed is good for the stranger's key: the refusal above is the key, not the feed.
  EXPECT_TRUE(check_feed(other.dump(), expected(stranger_->public_point())));

  // These signatures fail at different depths, yet all must give the same text as a wrong key. One
  // is not base64, one has lost its first four characters and so three bytes, and one differs in a
  // single character. The two built texts have 88 characters, which decode to 64 bytes, so they
  // get past a check of form and length and must fail on their numbers.
  std::string good_signature = publisher_->sign(good_feed())["signature"];
  std::string flipped = good_signature;
  // The replacement is another letter of the base64 alphabet, so the text still decodes and only
  // the signature's value is wrong. The choice between A and B makes sure that the character
  // really changes.
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  for (const std::string& signature : {std::string("not base64!"), good_signature.substr(4), flipped,
                                       std::string(86, 'A') + "==",  // r = s = 0
                                       std::string(85, '/') + "w==",  // r and s above the group order
                                       good_signature + good_signature}) {
    json feed = good_feed();
    feed["signature"] = signature;
    EXPECT_EQ(check_feed(feed.dump(), expected()).message(), "update feed refused: its signature is not valid")
        << signature;
  }
}

TEST_F(FeedCheck, RefusesAnUnsignedFeed) {
  json feed = good_feed();
  EXPECT_EQ(check_feed(feed.dump(), expected()).message(), "update feed refused: it is not signed");
  feed["signature"] = "";
  EXPECT_EQ(check_feed(feed.dump(), expected()).message(), "update feed refused: it is not signed");
  // A null signature counts as none at all, unlike a null in notes or a number in signature, which
  // `parse_feed` refuses as not being a text.
  feed["signature"] = nullptr;
  EXPECT_EQ(check_feed(feed.dump(), expected()).message(), "update feed refused: it is not signed");
}

// The feed is properly signed, so nothing in it explains the refusal. The separate text tells a
// build without a key apart from a feed with a bad signature.
TEST_F(FeedCheck, RefusesEverySignedFeedWhenTheBuildHasNoKey) {
  json signed_feed = publisher_->sign(good_feed());
  EXPECT_EQ(check_feed(signed_feed.dump(), expected("")).message(),
            "update feed refused: this build has no key to check signatures with");
}

// The field is changed before signing, so the signature holds and the check of the target is
// reached. With the channel changed, the text reads "it is for beta windows-x64, not stable
// windows-x64": it names both halves even when only one differs.
TEST_F(FeedCheck, RefusesAGenuineFeedForAnotherChannelOrPlatform) {
  for (auto [field, value] : {std::pair{"channel", "beta"}, std::pair{"platform", "linux-x64"}}) {
    json feed = good_feed();
    feed[field] = value;
    auto checked = check_feed(publisher_->sign(feed).dump(), expected());
    ASSERT_FALSE(checked) << field;
    EXPECT_EQ(checked.message(), "update feed refused: it is for " + feed["channel"].get<std::string>() + " " +
                                     feed["platform"].get<std::string>() + ", not stable windows-x64");
  }
}

// Equal and older versions are both refused. In the third case 0.9.0 is offered to 0.10.0:
// compared as text, 9 sorts after 1 and the old release would pass as newer. The feed taken at the
// end is the same pair the other way round.
TEST_F(FeedCheck, RefusesAGenuineFeedThatIsNotNewer) {
  struct Case {
    const char* offered;
    const char* running;
  };
  for (const Case& c : {Case{"0.1.0", "0.1.0"}, Case{"0.0.9", "0.1.0"}, Case{"0.9.0", "0.10.0"}}) {
    json feed = good_feed();
    feed["version"] = c.offered;
    FeedExpectations wanted = expected();
    wanted.running = *parse_version(c.running);
    EXPECT_EQ(check_feed(publisher_->sign(feed).dump(), wanted).message(),
              std::string("update feed refused: version ") + c.offered + " is not newer than the running " + c.running);
  }
  json newer = good_feed();
  newer["version"] = "0.10.0";
  FeedExpectations wanted = expected();
  wanted.running = *parse_version("0.9.0");
  EXPECT_TRUE(check_feed(publisher_->sign(newer).dump(), wanted));
}

}  // namespace
}  // namespace vh::selfupdate
