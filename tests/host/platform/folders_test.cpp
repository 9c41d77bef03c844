// The Linux folders: under HOME, never relative, and an unusable HOME gives an empty profile text.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/folders.hpp"

namespace {

using vh::platform::Folders;

// Checks which folders are derived from the environment variables, with a fixture that saves five
// of them before each test and restores them afterwards. Each test sets or removes variables first
// and calls from_environment after that, because the call reads the values of that moment. The
// cases go from a plain HOME, through XDG overrides, to values that cannot be used and must be
// replaced by absolute folders.
class FoldersFromEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const char* value = getenv(name);
      // An unset variable is kept apart from an empty one, and the value is copied because later
      // setenv calls may invalidate getenv's pointer.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  void TearDown() override {
    // Variables that were unset are removed again, so no later test in this process sees a value
    // left by this one.
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // The names can be bare pointers because they point to string literals, which live as long as
  // the program.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(FoldersFromEnvironment, EverythingLivesUnderHome) {
  setenv("HOME", "/home/ana", 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_CACHE_HOME");
  unsetenv("XDG_STATE_HOME");
  setenv("TMPDIR", "/var/tmp", 1);
  const Folders folders = Folders::from_environment();
  EXPECT_EQ(folders.user_profile, "/home/ana");
  EXPECT_EQ(folders.game_library, "/home/ana/Games/Varnholt");
  EXPECT_EQ(folders.program_files, "/opt/Varnholt");
  EXPECT_EQ(folders.program_files_x86, "/usr/local/games/Varnholt");
  EXPECT_EQ(folders.temp, "/var/tmp");
  EXPECT_EQ(folders.web_profile, "/home/ana/.local/share/varnholt-launcher");
  // The lock and the socket lie beside the profile folder, not inside it.
  EXPECT_EQ(folders.instance_lock, "/home/ana/.local/share/varnholt-launcher.lock");
  EXPECT_EQ(folders.instance_socket, "/home/ana/.local/share/varnholt-launcher.socket");
  EXPECT_EQ(folders.log_folder, "/home/ana/.local/state/varnholt-launcher");
}

TEST_F(FoldersFromEnvironment, TheDataAndStateVariablesMoveTheProfileItsLockAndTheLog) {
  setenv("HOME", "/home/ana", 1);
  setenv("XDG_DATA_HOME", "/srv/ana/data", 1);
  setenv("XDG_STATE_HOME", "/srv/ana/state", 1);
  const Folders folders = Folders::from_environment();
  EXPECT_EQ(folders.web_profile, "/srv/ana/data/varnholt-launcher");
  EXPECT_EQ(folders.instance_lock, "/srv/ana/data/varnholt-launcher.lock");
  EXPECT_EQ(folders.instance_socket, "/srv/ana/data/varnholt-launcher.socket");
  EXPECT_EQ(folders.log_folder, "/srv/ana/state/varnholt-launcher");
}

TEST_F(FoldersFromEnvironment, MissingOrUnusableValuesNeverGiveRelativeFolders) {
  // Three kinds of bad HOME: empty, relative, and absolute but not UTF-8, since the byte 0xFF
  // never occurs in UTF-8.
  for (const char* home : {"", "relative/home", "/home/\xFF"}) {
    setenv("HOME", home, 1);
    // This and the XDG values below are relative, so none of them may be used as it stands.
    setenv("TMPDIR", "tmp", 1);
    setenv("XDG_DATA_HOME", "data", 1);
    setenv("XDG_CACHE_HOME", "cache", 1);
    setenv("XDG_STATE_HOME", "state", 1);
    const Folders folders = Folders::from_environment();
    EXPECT_TRUE(folders.game_library.is_absolute()) << home;
    EXPECT_TRUE(folders.log_folder.is_absolute()) << home;
    EXPECT_TRUE(folders.instance_lock.is_absolute()) << home;
    EXPECT_TRUE(folders.web_profile.is_absolute()) << home;
    EXPECT_TRUE(folders.temp.is_absolute()) << home;
    EXPECT_EQ(folders.temp.filename(), "tmp") << home;
    // The fallback also ends in "tmp", so the name alone would not rule out the shared folder.
    EXPECT_NE(folders.temp, "/tmp") << home;
    // Such a HOME still works as a path, byte for byte; only the profile, which is needed as text,
    // becomes empty.
    if (std::string(home) == "/home/\xFF") {
      EXPECT_EQ(folders.user_profile, "");
      EXPECT_EQ(folders.game_library, "/home/\xFF/Games/Varnholt");
    }
  }
  unsetenv("HOME");
  EXPECT_EQ(Folders::from_environment().user_profile, "");
  EXPECT_TRUE(Folders::from_environment().game_library.is_absolute());
  // Without HOME the account's own home from the user database is used.
  if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir && account->pw_dir[0] == '/') {
    EXPECT_EQ(Folders::from_environment().game_library, std::filesystem::path(account->pw_dir) / "Games" / "Varnholt");
  }
}

TEST_F(FoldersFromEnvironment, WithoutTmpdirTheTemporaryFolderIsTheUsersOwnNotTheSharedOne) {
  setenv("HOME", "/home/ana", 1);
  unsetenv("TMPDIR");
  unsetenv("XDG_CACHE_HOME");
  EXPECT_EQ(Folders::from_environment().temp, "/home/ana/.cache/tmp");
  setenv("XDG_CACHE_HOME", "/var/cache/ana", 1);
  // XDG_CACHE_HOME takes the place of HOME/.cache, and "tmp" is added to either.
  EXPECT_EQ(Folders::from_environment().temp, "/var/cache/ana/tmp");
}

}  // namespace
