// The built-in key is the build setting, byte for byte (the tests' own build may have none).
#include <gtest/gtest.h>

#include <string>

#include "selfupdate/update_key.hpp"

namespace vh::selfupdate {
namespace {

TEST(BuiltInKey, IsThePointTheBuildWasGiven) {
  const std::string hex = VH_UPDATE_PUBLIC_KEY_HEX;
  std::string expected;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    expected.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(std::string(built_in_update_key()), expected);
}

}  // namespace
}  // namespace vh::selfupdate
