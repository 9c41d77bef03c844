// Installation check and launch: which source answers, and what each command does with the folder it finds.
#include <chrono>
#include <thread>

#include "games/check.hpp"
#include "games/launch.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Arranges game folders and prepared lookup answers, runs the installation check or the launch,
// and compares both the outcome and the lookups made on the way. The recorded calls show how far a
// search went: a list ending at "location" means that the drive scan was not needed. Launch tests
// use shell scripts as games, which leave a marker file once they run. Answers and folders outlast
// a single search, so the table tests clear them before each case.
class CheckAndLaunch : public test::GameWorld {
 protected:
  fs::path library(const std::string& name) { return folders_.game_library / name; }
  fs::path program_files(const std::string& name) { return folders_.program_files / name; }
  fs::path program_files_x86(const std::string& name) { return folders_.program_files_x86 / name; }
  fs::path desktop(const std::string& name) { return fs::path(folders_.user_profile) / "Desktop" / name; }

  /** A program that proves it ran by writing the folder it was started in to `marker`. */
  fs::path game_program(const fs::path& path, const fs::path& marker) {
    // The folder name is written to a temporary file and then renamed, so the marker appears only
    // with its full content. `wait_for` looks at existence alone, and a test may read the marker
    // right after it.
    return test::write_file(
        path, "#!/bin/sh\npwd > '" + marker.string() + ".tmp'\nmv '" + marker.string() + ".tmp' '" + marker.string() + "'\n",
        true);
  }

  static bool wait_for(const fs::path& path) {
    // At most 500 waits of 10 ms, about five seconds; the caller gets the state after the last
    // wait.
    for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
  }
};

TEST_F(CheckAndLaunch, CheckTakesTheFirstSourceWhoseFolderHoldsAGame) {
  // These two folders lie outside the ones removed between cases, so they are built once and serve
  // the whole table.
  const fs::path with_game = game_folder(root_ / "D" / "Jeux" / "Game", {"Game.exe"});
  const fs::path only_uninstaller = game_folder(root_ / "D" / "old" / "Game", {"unins000.exe"});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool installed;
    Calls calls;
  };
  // Fixed folders leave no entry in the call list. Where "shortcut" and "location" are expected
  // with a positive result and neither was given a game, a fixed folder supplied the answer.
  const std::vector<Case> cases = {
      {"shortcut with a game ends the check at once",
       [&] { reply("shortcut", with_game.string()); }, true, {"shortcut"}},
      {"shortcut without a game lets the registry answer",
       [&] { reply("shortcut", only_uninstaller.string()); reply("location", with_game.string()); },
       true, {"shortcut", "location"}},
      {"library folder with only an uninstaller lets the 32-bit program folder answer",
       [&] { game_folder(library("Game"), {"unins000.exe"}); game_folder(program_files_x86("Game"), {"bin/Game.exe"}); },
       true, {"shortcut", "location"}},
      {"the desktop folder is the last fixed candidate",
       [&] { game_folder(desktop("Game"), {"Game.exe"}); }, true, {"shortcut", "location"}},
      {"the drive scan comes last", [&] { reply("drives", with_game.string()); }, true, {"shortcut", "location", "drives"}},
      {"nothing anywhere", [] {}, false, {"shortcut", "location", "drives"}},
      {"folders without a game everywhere",
       [&] {
         reply("shortcut", only_uninstaller.string());
         reply("location", only_uninstaller.string());
         reply("drives", only_uninstaller.string());
         game_folder(library("Game"), {});
       },
       false, {"shortcut", "location", "drives"}},
  };
  for (const auto& c : cases) {
    // Start each case blank. A folder or answer left by an earlier case could satisfy "nothing
    // anywhere", and old entries in the call log would be counted again.
    for (const char* kind : {"shortcut", "location", "drives", "uninstall"}) reply(kind, "");
    fs::remove_all(root_ / "Games");
    fs::remove_all(root_ / "Program Files (x86)");
    fs::remove_all(root_ / "home");
    fs::remove(fake_ / "calls");
    c.arrange();
    EXPECT_EQ(check_game_installed("Game", folders_), c.installed) << c.what;
    EXPECT_EQ(calls(), c.calls) << c.what;
  }
}

TEST_F(CheckAndLaunch, CheckOfAnEmptyTitleStartsNoPowerShell) {
  // Joined with an empty title, the library path is still the library folder itself, which holds a
  // program here. The title has to be turned down before folders are looked at.
  game_folder(folders_.game_library, {"Other.exe"});
  EXPECT_FALSE(check_game_installed("", folders_));
  EXPECT_TRUE(calls().empty());
}

TEST_F(CheckAndLaunch, CheckFormsNoFixedCandidateFromAnUnsafeName) {
  // "../Other" from the library folder would be this folder, which holds a program.
  game_folder(folders_.game_library.parent_path() / "Other", {"Other.exe"});
  EXPECT_FALSE(check_game_installed("../Other", folders_));
  // The name is kept out of the fixed folders only: all three lookups still take place.
  EXPECT_EQ(calls(), (Calls{"shortcut", "location", "drives"}));
}

TEST_F(CheckAndLaunch, LaunchStartsTheLibraryGameThenMinimizes) {
  const fs::path marker = root_ / "started";
  // The uninstaller and the data file share the folder with the game, so the launch has to pick
  // the right file. "SuperGame.exe" is taken although the title is written with a space.
  game_folder(library("Super Game"), {"unins000.exe", "data/x.pak"});
  game_program(library("Super Game") / "SuperGame.exe", marker);
  int minimized = 0;
  const auto launched = launch_game("Super Game", folders_, [&] { ++minimized; return success(); });
  ASSERT_TRUE(launched) << launched.message();
  EXPECT_EQ(minimized, 1);
  ASSERT_TRUE(wait_for(marker));
  // The game runs in its own folder, where it finds its data, not in the launcher's.
  EXPECT_EQ(test::read_file(marker), fs::canonical(library("Super Game")).string() + "\n");
  // The library folder is used after these two lookups gave nothing, and finding it makes the
  // drive scan unnecessary.
  EXPECT_EQ(calls(), (Calls{"shortcut", "location"}));
}

TEST_F(CheckAndLaunch, AGameInASubFolderStartsInThatSubFolder) {
  const fs::path marker = root_ / "started";
  // Starting setup.exe would leave no marker. The folder expected below is "bin", where the
  // program lies, not the top folder of the game.
  game_folder(library("Deep Game"), {"setup.exe", "readme.txt"});
  game_program(library("Deep Game") / "bin" / "deep.exe", marker);
  const auto launched = launch_game("Deep Game", folders_, [] { return success(); });
  ASSERT_TRUE(launched) << launched.message();
  ASSERT_TRUE(wait_for(marker));
  EXPECT_EQ(test::read_file(marker), fs::canonical(library("Deep Game") / "bin").string() + "\n");
}

// Unlike the check, a launch does not move on from a folder that holds no game: the first folder
// found decides, and the launch fails there.
TEST_F(CheckAndLaunch, LaunchTakesTheFirstFolderFoundEvenWithoutAGame) {
  const std::string message = "Fichier exécutable non trouvé pour Game. Vérifiez l'installation.";
  const fs::path elsewhere = game_folder(root_ / "D" / "Game", {"Game.exe"});
  const fs::path only_uninstaller = game_folder(root_ / "E" / "Game", {"unins000.exe"});
  struct Case {
    const char* what;
    std::function<void()> arrange;
    Calls calls;
  };
  // In the second case the drive scan would have returned a folder with a game, but the empty
  // library folder ends the search before it. The third uses a folder that the check accepts and
  // the launch passes over, going on to the drives.
  const std::vector<Case> cases = {
      {"a shortcut to a folder with only an uninstaller stops the search",
       [&] { reply("shortcut", only_uninstaller.string()); reply("location", elsewhere.string()); }, {"shortcut"}},
      {"an empty library folder is taken before the registry-less game elsewhere",
       [&] { game_folder(library("Game"), {}); reply("drives", elsewhere.string()); }, {"shortcut", "location"}},
      {"the 32-bit program folder is not a launch candidate",
       [&] { game_folder(program_files_x86("Game"), {"Game.exe"}); }, {"shortcut", "location", "drives"}},
      {"nothing found anywhere", [] {}, {"shortcut", "location", "drives"}},
  };
  for (const auto& c : cases) {
    for (const char* kind : {"shortcut", "location", "drives", "uninstall"}) reply(kind, "");
    fs::remove_all(root_ / "Games");
    fs::remove_all(root_ / "Program Files (x86)");
    fs::remove(fake_ / "calls");
    c.arrange();
    int minimized = 0;
    const auto launched = launch_game("Game", folders_, [&] { ++minimized; return success(); });
    ASSERT_FALSE(launched) << c.what;
    // The same message covers a folder without a program and no folder at all; the window stays as
    // it was in both.
    EXPECT_EQ(launched.message(), message) << c.what;
    EXPECT_EQ(minimized, 0) << c.what;
    EXPECT_EQ(calls(), c.calls) << c.what;
  }
}

TEST_F(CheckAndLaunch, LaunchReportsStartAndMinimizeFailures) {
  // Found through the registry, but not a program this system can start.
  const fs::path folder = game_folder(root_ / "D" / "Game", {"Game.exe"});
  reply("location", folder.string());
  int minimized = 0;
  // The start error reaches the caller directly, and the minimize step is not run.
  auto launched = launch_game("Game", folders_, [&] { ++minimized; return success(); });
  ASSERT_FALSE(launched);
  EXPECT_NE(launched.message().find("Permission denied"), std::string::npos) << launched.message();
  EXPECT_EQ(minimized, 0);

  const fs::path marker = root_ / "started";
  // Puts a runnable script under the same name. The registry answer set above still holds, so the
  // second launch finds the same folder.
  game_program(folder / "Game.exe", marker);
  // Minimizing comes after the start, so its error becomes the result of the launch while the game
  // is already running; the marker proves that it ran.
  launched = launch_game("Game", folders_, [] { return Result<void>(make_error("window gone")); });
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.message(), "window gone");
  EXPECT_TRUE(wait_for(marker));
}

}  // namespace
}  // namespace vh::games
