// Uninstall: splitting the registered command, running it or the folder's uninstaller, or deleting the folder.
#include "games/uninstall.hpp"

#include <optional>

#include "games/discovery.hpp"
#include "shared/uninstall_split_cases.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;

// Checks how a game is removed, from splitting a registered command to what is left on disk
// afterwards. Most tests set the fake PowerShell's uninstall records, build a game folder in the
// temporary library and call uninstall_game. Together they fix an order: a registered command for
// exactly this title comes first, then an uninstaller in the game's folder, and the folder is
// deleted only when there is neither. A program that cannot be started is reported as a failure
// and the folder stays.
TEST(SplitUninstallCommand, ProgramAndSwitchesByTheWindowsRules) {
  for (const auto& c : test::uninstall_split_cases()) {
    const auto split = split_uninstall_command(c.command);
    EXPECT_EQ(split.program, c.program) << c.command;
    EXPECT_EQ(split.arguments, c.arguments) << c.command;
  }
}

class Uninstall : public test::GameWorld {
 protected:
  // The plain name is enough because a title without separators or percent signs is its own folder
  // name.
  fs::path folder() const { return folders_.game_library / "Game"; }
};

TEST_F(Uninstall, RegisteredCommandRunsWithItsSwitchesAndLeavesTheFolder) {
  const fs::path record = root_ / "record";
  // The recorder exits with 3 and the result below is still a success, so the uninstaller's own
  // exit status does not count as a failure. The space in "Program Files" is why the registered
  // command needs its quotes.
  const fs::path program = test::write_recorder(root_ / "Program Files" / "Game" / "unins000.exe", record, 3);
  game_folder(folder(), {"Game.exe"});
  reply("uninstall", test::uninstall_entry("Game", "\"" + program.string() + "\" /SILENT /NORESTART"));
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  // The record is read straight after the call, so uninstall_game must wait until the program has
  // ended.
  EXPECT_EQ(test::split_nul(test::read_file(record)), (std::vector<std::string>{"/SILENT", "/NORESTART"}));
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, UnstartableRegisteredCommandFailsWithoutFallbacks) {
  fs::create_directories(root_ / "Program Files" / "Game");
  game_folder(folder(), {"Game.exe"});
  // Unquoted, the program ends at the first space: "<root>/Program", which does not exist.
  reply("uninstall", test::uninstall_entry("Game", (root_ / "Program Files" / "Game" / "unins000.exe").string()));
  const auto result = uninstall_game("Game", folders_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("No such file"), std::string::npos) << result.message();
  // A fall back to deleting the folder would have removed this file.
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, FolderUninstallerRunsWithoutArguments) {
  const fs::path record = root_ / "record";
  game_folder(folder(), {"Game.exe", "data/level.pak"});
  test::write_recorder(folder() / "Uninstall Game.exe", record);
  reply("uninstall", test::uninstall_entry("Game", "\"\" /S"));  // an empty program lets the folder's uninstaller run
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  // read_file returns an empty string for a missing file as well. Without this check, an
  // uninstaller that never ran would look like one that ran without arguments.
  ASSERT_TRUE(fs::exists(record));
  EXPECT_TRUE(test::read_file(record).empty());
  EXPECT_TRUE(fs::exists(folder()));
}

TEST_F(Uninstall, UnstartableFolderUninstallerKeepsTheFolder) {
  // The .dat file is taken for the folder's uninstaller despite its extension. write_file gives it
  // no execute permission, so starting it fails.
  game_folder(folder(), {"Game.exe", "unins000.dat"});
  const auto result = uninstall_game("Game", folders_);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("Permission denied"), std::string::npos) << result.message();
  EXPECT_TRUE(fs::exists(folder() / "Game.exe"));
}

TEST_F(Uninstall, FolderWithoutUninstallerIsDeleted) {
  game_folder(folder(), {"Game.exe", "bin/x.dll", "saves/1/slot.sav"});
  // A neighbour in the same library shows that the deletion stops at the title's own folder.
  game_folder(folders_.game_library / "Other", {"Other.exe"});
  const auto result = uninstall_game("Game", folders_);
  ASSERT_TRUE(result) << result.message();
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(fs::exists(folders_.game_library / "Other" / "Other.exe"));
}

TEST_F(Uninstall, OnlyAnEntryNamedExactlyAsTheTitleIsRun) {
  struct Case {
    std::string title;
    std::vector<std::pair<std::string, std::string>> entries;  // display name, uninstall string, in key order
    std::optional<std::string> command;
  };
  const std::vector<Case> cases = {
      // A name that merely contains the title, or is contained in it, is another product.
      {"Go", {{"Go Kart", "kart-uninstall"}, {"Google Chrome", "chrome-uninstall"}}, std::nullopt},
      {"Go Kart Deluxe", {{"Go Kart", "kart-uninstall"}}, std::nullopt},
      {"AC", {{"AC/DC", "acdc-uninstall"}, {"AC", "ac-uninstall"}}, "ac-uninstall"},
      {"AC/DC", {{"AC", "ac-uninstall"}, {"AC/DC", "acdc-uninstall"}}, "acdc-uninstall"},
      // Letter case and surrounding blanks do not matter, on either side.
      {"Space Game", {{"  SPACE game \t", "space-uninstall"}}, "space-uninstall"},
      {"  Space Game ", {{"Space Game", "space-uninstall"}}, "space-uninstall"},
      // The first exact entry in key order decides, even when it has no uninstall string.
      {"Game", {{"Game", "first"}, {"GAME", "second"}}, "first"},
      {"Game", {{"Game", ""}, {"Game", "second"}}, std::nullopt},
      {"Game", {{"Game 2", "two"}, {"Game", "  spaced  "}}, "spaced"},
      // Inner blanks and punctuation are part of the name.
      {"Space Game", {{"SpaceGame", "a"}, {"Space-Game", "b"}, {"Space  Game", "c"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string output;
    // The records are joined in the order listed, one JSON line each, which is how the test sets
    // the key order.
    for (const auto& [name, command] : c.entries) output += test::uninstall_entry(name, command);
    reply("uninstall", output);
    EXPECT_EQ(find_uninstall_command(c.title), c.command) << "'" << c.title << "'";
  }
  // Lines that are not records are passed over; the records around them still count.
  reply("uninstall", "WARNING: something\r\n{broken\r\n" + test::uninstall_entry("Game", "ok") + "[1,2]\r\n");
  // The stray lines differ in kind: plain text, broken JSON, and valid JSON that is an array and
  // not an object.
  EXPECT_EQ(find_uninstall_command("Game"), "ok");
}

TEST_F(Uninstall, ATitleThatIsAPrefixOfAnotherNeverReachesItsFolderOrEntry) {
  const fs::path record = root_ / "record";
  const fs::path other_uninstaller = test::write_recorder(root_ / "acdc" / "unins000.exe", record);
  // The fake returns this record whatever title is asked for, so the exact name comparison is what
  // keeps it from being run for "AC".
  reply("uninstall", test::uninstall_entry("AC/DC", other_uninstaller.string()));
  game_folder(game_library_folder("AC", folders_), {"ac.exe"});
  game_folder(game_library_folder("AC/DC", folders_), {"acdc.exe", "saves/slot.sav"});
  // If the separator stayed in the name, the second folder would be AC/DC inside AC, and deleting
  // AC would take it along.
  ASSERT_NE(game_library_folder("AC", folders_), game_library_folder("AC/DC", folders_).parent_path());

  const auto result = uninstall_game("AC", folders_);
  ASSERT_TRUE(result) << result.message();
  EXPECT_FALSE(fs::exists(record)) << "the other title's uninstaller ran";
  EXPECT_FALSE(fs::exists(game_library_folder("AC", folders_)));
  EXPECT_TRUE(fs::exists(game_library_folder("AC/DC", folders_) / "acdc.exe"));
  EXPECT_TRUE(fs::exists(game_library_folder("AC/DC", folders_) / "saves" / "slot.sav"));
}

TEST_F(Uninstall, NothingFoundIsSuccessAndUnsafeNamesTouchNothing) {
  EXPECT_TRUE(uninstall_game("Game", folders_));
  // With no reply set, the fake prints nothing and exits with 0. The single entry shows that
  // uninstalling does not search for the game through the other query kinds.
  EXPECT_EQ(calls(), (std::vector<std::string>{"uninstall"}));
  game_folder(folders_.game_library, {"Other/Other.exe"});
  // Joined to the library path, "../Varnholt" and "Other/.." lead back to the library itself and
  // ".." to its parent. Deleting any of these would take Other.exe with it, which is what the loop
  // looks for.
  for (const std::string name : {"../Varnholt", "..", "   ", "Other/..", ""}) {
    EXPECT_TRUE(uninstall_game(name, folders_)) << name;
    EXPECT_TRUE(fs::exists(folders_.game_library / "Other" / "Other.exe")) << name;
  }
}

}  // namespace
}  // namespace vh::games
