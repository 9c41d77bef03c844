// Uninstall: splitting the registered command, running it or the folder's uninstaller, or deleting the folder.
#include "games/uninstall.hpp"

#include "shared/uninstall_split_cases.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;

TEST(SplitUninstallCommand, ProgramAndSwitchesByTheWindowsRules) {
  for (const auto& c : test::uninstall_split_cases()) {
    const auto split = split_uninstall_command(c.command);
    EXPECT_EQ(split.program, c.program) << c.command;
    EXPECT_EQ(split.arguments, c.arguments) << c.command;
  }
}

class Uninstall : public test::GameWorld {
 protected:
  fs::path folder() const { return folders_.game_library / "Game"; }
};

TEST_F(Uninstall, RegisteredCommandRunsWithItsSwitchesAndLeavesTheFolder) {
  const fs::path record = root_ / "record";
  const fs::path program = test::write_recorder(root_ / "Program Files" / "Game" / "unins000.exe", record, 3);
  game_folder(folder(), {"Game.exe"});
  reply("uninstall", "\"" + program.string() + "\" /SILENT /NORESTART\r\n");
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(test::split_nul(test::read_file(record)), (std::vector<std::string>{"/SILENT", "/NORESTART"}));
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, UnstartableRegisteredCommandFailsWithoutFallbacks) {
  fs::create_directories(root_ / "Program Files" / "Game");
  game_folder(folder(), {"Game.exe"});
  // Unquoted, the program ends at the first space: "<root>/Program", which does not exist.
  reply("uninstall", (root_ / "Program Files" / "Game" / "unins000.exe").string());
  const auto result = uninstall_game("Game", folders_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("No such file"), std::string::npos) << result.message();
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, FolderUninstallerRunsWithoutArguments) {
  const fs::path record = root_ / "record";
  game_folder(folder(), {"Game.exe", "data/level.pak"});
  test::write_recorder(folder() / "Uninstall Game.exe", record);
  reply("uninstall", "\"\" /S");  // an empty program lets the folder's uninstaller run
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  ASSERT_TRUE(fs::exists(record));
  EXPECT_TRUE(test::read_file(record).empty());
  EXPECT_TRUE(fs::exists(folder()));
}

TEST_F(Uninstall, UnstartableFolderUninstallerKeepsTheFolder) {
  game_folder(folder(), {"Game.exe", "unins000.dat"});
  const auto result = uninstall_game("Game", folders_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("Permission denied"), std::string::npos) << result.message();
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, FolderWithoutUninstallerIsDeleted) {
  game_folder(folder(), {"Game.exe", "bin/x.dll", "saves/1/slot.sav"});
  game_folder(folders_.game_library / "Other", {"Other.exe"});
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(folders_.game_library / "Other" / "Other.exe"));
}

TEST_F(Uninstall, NothingFoundIsSuccessAndUnsafeNamesTouchNothing) {
  EXPECT_TRUE(uninstall_game("Game", folders_));
  EXPECT_EQ(calls(), (std::vector<std::string>{"uninstall"}));
  game_folder(folders_.game_library, {"Other/Other.exe"});
  for (const std::string name : {"../Varnholt", "..", "   ", "Other/..", ""}) {
    EXPECT_TRUE(uninstall_game(name, folders_)) << name;
    EXPECT_TRUE(fs::exists(folders_.game_library / "Other" / "Other.exe")) << name;
  }
}

}  // namespace
}  // namespace vh::games
