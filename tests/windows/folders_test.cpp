// The Windows folders of the host, and the UTF-8 / UTF-16 conversion they are read through.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "platform/folders.hpp"
#include "platform/windows/utf16.hpp"
#include "test_support.hpp"

namespace vh::test {
namespace {

using platform::Folders;
using platform::windows::narrow;
using platform::windows::narrow_strict;
using platform::windows::widen;

TEST(Utf16, RoundTripsTextOutsideTheAnsiCodePage) {
  const std::string text = "C:\\Users\\Zoé\\Jeux 日本 \xF0\x9F\x8E\xAE";  // the last one needs a surrogate pair
  const std::wstring wide = widen(text);
  // U+1F3AE lies above U+FFFF, so the wide literal holds two 16-bit units for it, D83C and DFAE,
  // and both conversions have to treat them as one character.
  EXPECT_EQ(wide, L"C:\\Users\\Zo\u00e9\\Jeux \u65e5\u672c \U0001F3AE");
  EXPECT_EQ(narrow(wide), text);
  EXPECT_EQ(narrow_strict(wide), text);
}

TEST(Utf16, InvalidInputIsReplacedOrRefused) {
  // The literal is split after \xFF because the b would otherwise be read as another hex digit of
  // the escape.
  EXPECT_EQ(widen("a\xFF" "b"), L"a\uFFFDb");
  const std::wstring lone_surrogate = std::wstring(L"a") + wchar_t(0xD800) + L"b";
  EXPECT_EQ(narrow(lone_surrogate), "a\xEF\xBF\xBD" "b");
  // The same input that narrow repairs is refused here, while an empty text still gives a value,
  // so callers can tell empty from invalid.
  EXPECT_EQ(narrow_strict(lone_surrogate), std::nullopt);
  EXPECT_EQ(narrow_strict(L""), std::string());
}

TEST(Folders, FixedFoldersAreTheWindowsOnes) {
  const Folders folders = Folders::from_environment();
  EXPECT_EQ(folders.game_library.wstring(), L"C:/Games/Varnholt");
  EXPECT_EQ(folders.program_files.wstring(), L"C:/Program Files/Varnholt");
  EXPECT_EQ(folders.program_files_x86.wstring(), L"C:/Program Files (x86)/Varnholt");
}

TEST(Folders, UserProfileIsReadAsUnicodeAndEmptyWhenUnsetOrInvalid) {
  struct Case {
    std::optional<std::wstring> variable;
    std::string expected;
  };
  // The last case ends in a lone low surrogate, which has no UTF-8 form, so the whole profile is
  // dropped rather than repaired.
  const Case cases[] = {
      {L"C:\\Users\\Zo\u00e9 \u65e5\u672c", "C:\\Users\\Zoé 日本"},
      {std::nullopt, ""},
      {L"", ""},
      {std::wstring(L"C:\\Users\\") + wchar_t(0xDC00), ""},
  };
  for (const Case& c : cases) {
    ScopedVariable profile(L"USERPROFILE", c.variable);
    EXPECT_EQ(Folders::from_environment().user_profile, c.expected);
  }
}

TEST(Folders, TempIsTheSystemsPerUserTemporaryFolder) {
  TemporaryFolder somewhere;
  // The folder is never created and the comparison is exact, so the trailing backslash that
  // GetTempPathW adds must already be gone from the result.
  const std::wstring chosen = (somewhere.path() / L"tmp é").wstring();
  ScopedVariable tmp(L"TMP", chosen);  // GetTempPathW looks at TMP first
  EXPECT_EQ(Folders::from_environment().temp.wstring(), chosen);
}

TEST(Folders, WebProfileAndLogLiveUnderLocalAppData) {
  {
    ScopedVariable local(L"LOCALAPPDATA", L"D:\\Profiles\\Zo\u00e9\\AppData\\Local");
    const Folders folders = Folders::from_environment();
    EXPECT_EQ(folders.web_profile.wstring(), L"D:\\Profiles\\Zo\u00e9\\AppData\\Local\\com.varnholt.launcher");
    EXPECT_EQ(folders.log_folder.wstring(), L"D:\\Profiles\\Zo\u00e9\\AppData\\Local\\com.varnholt.launcher\\logs");
  }
  ScopedVariable unset(L"LOCALAPPDATA", std::nullopt);
  // The exact fallback is not pinned, only its last component and that it names a drive or share.
  const std::filesystem::path fallback = Folders::from_environment().web_profile;
  EXPECT_EQ(fallback.filename().wstring(), L"com.varnholt.launcher");
  EXPECT_TRUE(fallback.has_root_name()) << utf8_path(fallback);
}

}  // namespace
}  // namespace vh::test
