// The signature's base64: the standard alphabet, and only the one text that stands for given bytes.
#include <gtest/gtest.h>

#include "selfupdate/base64.hpp"

namespace vh::selfupdate {
namespace {

TEST(Base64, DecodesEveryPaddingAndTheWholeAlphabet) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  for (const Case& c : {Case{"", ""}, Case{"Zg==", "f"}, Case{"Zm8=", "fo"}, Case{"Zm9v", "foo"},
                        Case{"Zm9vYmFy", "foobar"}, Case{"+/+/", std::string("\xfb\xff\xbf", 3)},
                        Case{"AAEC", std::string("\0\1\2", 3)}}) {
    auto decoded = decode_base64(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.bytes) << c.text;
  }
}

TEST(Base64, RefusesTextsThatAreNotCanonical) {
  for (const char* bad : {"Zg=", "Zg", "Zm9", "Z===", "====", "Zg==Zm9v", "Zh==", "Zm9=", "Zm-v", "Zm_v",
                          "Zm9v\n", " Zm9v", "Zm=v"}) {
    EXPECT_FALSE(decode_base64(bad)) << "\"" << bad << "\"";
  }
}

}  // namespace
}  // namespace vh::selfupdate
