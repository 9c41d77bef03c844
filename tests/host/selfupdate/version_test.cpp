// Release numbers: the strict x.y.z form, and order by number, part by part.
#include <gtest/gtest.h>

#include "selfupdate/version.hpp"

namespace vh::selfupdate {
namespace {

TEST(Version, ReadsOnlyThreeDecimalParts) {
  // Writing the version back must give the same text. The last example has nine digits in its
  // first part, the longest accepted here; the ten digits of 1000000000 are refused below.
  for (const char* good : {"0.1.0", "10.20.30", "0.0.0", "999999999.0.1"}) {
    auto version = parse_version(good);
    ASSERT_TRUE(version) << good;
    EXPECT_EQ(to_string(*version), good);
  }
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "v1.2.3", "1.2.3-beta", "01.2.3",
                          "1.02.3", "-1.2.3", "+1.2.3", "1.2.3 ", " 1.2.3", "1.2.x", "1000000000.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << "\"" << bad << "\"";
  }
}

TEST(Version, ComparesPartsAsNumbers) {
  struct Case {
    const char* older;
    const char* newer;
  };
  // Several pairs would sort the wrong way as text: "0.10.0" comes before "0.9.9" and "10.0.0"
  // before "2.0.0", because 1 is less than 9 and 2.
  for (const Case& c : {Case{"0.9.9", "0.10.0"}, Case{"0.1.0", "0.1.1"}, Case{"0.99.99", "1.0.0"},
                        Case{"1.2.9", "1.2.10"}, Case{"2.0.0", "10.0.0"}}) {
    // Both directions are asked, so an operator that answers yes to everything fails.
    EXPECT_LT(*parse_version(c.older), *parse_version(c.newer)) << c.older << " < " << c.newer;
    EXPECT_GT(*parse_version(c.newer), *parse_version(c.older)) << c.newer << " > " << c.older;
  }
  EXPECT_EQ(*parse_version("1.2.3"), *parse_version("1.2.3"));
}

}  // namespace
}  // namespace vh::selfupdate
