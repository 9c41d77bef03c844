// Opening with the default handler: a target the shell cannot open is reported with the system's text.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/open_url.hpp"
#include "platform/windows/system_error.hpp"

namespace vh::test {
namespace {

using platform::windows::system_error_text;

TEST(OpenWithDefaultHandler, ReportsATargetThatCannotBeOpened) {
  auto opened = platform::open_with_default_handler("C:\\vh-no-such-folder\\nothing-here.vhnone");
  ASSERT_FALSE(opened.ok());
  EXPECT_TRUE(opened.message() == system_error_text(ERROR_FILE_NOT_FOUND) ||
              opened.message() == system_error_text(ERROR_PATH_NOT_FOUND))
      << opened.message();
}

}  // namespace
}  // namespace vh::test
