// Choosing the executable in a folder: the name rules, files before sub-folders, links and link loops.
#include "games/executable.hpp"

#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;

class Executable : public test::GameWorld {};

// Every case has one right answer whatever order the file system lists entries in.
struct Case {
  const char* what;
  std::vector<std::string> files;    // created empty; a trailing "/" makes an empty folder
  std::optional<std::string> chosen;  // relative to the game folder
};

const std::vector<Case> kCases = {
    {"uninstaller and readme lose to the game", {"unins000.exe", "Game.EXE", "readme.txt"}, "Game.EXE"},
    {"setup at the top, game in bin", {"setup.exe", "bin/game.exe"}, "bin/game.exe"},
    {"only the exact setup name is excluded", {"Setup_Game.exe"}, "Setup_Game.exe"},
    {"only the exact installer name is excluded", {"INSTALLER.EXE", "installer_x.exe"}, "installer_x.exe"},
    {"top-level files win over sub-folders", {"tool.exe", "sub/game.exe"}, "tool.exe"},
    {"a data-only sub-folder lets the next one answer", {"A/data/level.pak", "A/readme.txt", "B/b.exe"}, "B/b.exe"},
    {"a deep tree is searched whole", {"a/b/c/d/e/f/g/deep.exe", "a/x.dll"}, "a/b/c/d/e/f/g/deep.exe"},
    {"extension is what follows the last dot", {"game.exe.bak", "game.Exe"}, "game.Exe"},
    {"a leading dot is no extension", {".exe"}, std::nullopt},
    {"leading dot or underscore", {".launcher.exe", "_redist.exe"}, std::nullopt},
    {"every excluded family",
     {"Uninstall Game.exe", "unins000.exe", "vcredist_x64.exe", "DXSETUP.exe", "SETUP.EXE", "installer.exe"},
     std::nullopt},
    {"a folder named like a program is searched, not chosen", {"game.exe/inner.exe"}, "game.exe/inner.exe"},
    {"capital I with dot lower-cases to i and a combining dot, so this is no uninstaller",
     {"UN\xC4\xB0NS.exe"}, "UN\xC4\xB0NS.exe"},
    {"non-ASCII letters lower-case without harm", {"\xC3\x89VASION.EXE"}, "\xC3\x89VASION.EXE"},
    {"a name that is not valid text is never chosen", {"g\xFF" "ame.exe"}, std::nullopt},
    {"empty folder", {}, std::nullopt},
    {"only data", {"data/a.bin", "empty/"}, std::nullopt},
};

TEST_F(Executable, ChoosesTheFirstAcceptableFileFilesBeforeSubFolders) {
  int n = 0;
  for (const auto& c : kCases) {
    const fs::path folder = root_ / ("case" + std::to_string(n++));
    fs::create_directories(folder);
    for (const auto& file : c.files) {
      if (file.back() == '/') fs::create_directories(folder / file);
      else test::write_file(folder / file);
    }
    const auto chosen = find_game_executable(folder);
    if (!c.chosen) {
      EXPECT_FALSE(chosen) << c.what << ": chose " << chosen->string();
    } else {
      EXPECT_EQ(chosen, folder / *c.chosen) << c.what;
    }
  }
}

TEST_F(Executable, MissingFoldersAndFilesYieldNothing) {
  EXPECT_FALSE(find_game_executable(root_ / "absent"));
  EXPECT_FALSE(find_game_executable(test::write_file(root_ / "game.exe")));
  EXPECT_FALSE(find_game_executable(""));
}

TEST_F(Executable, LinksAreFollowedAndLoopsEndTheDescent) {
  const fs::path game = root_ / "game";
  // A link back to the game folder, listed before or after the real data: either way the walk must end
  // and go on to the folder that holds the program.
  fs::create_directories(game / "a" / "b");
  fs::create_directory_symlink("../..", game / "a" / "b" / "up");
  fs::create_directory_symlink(game, game / "a" / "self");
  fs::create_directory_symlink(root_ / "elsewhere", game / "z-link");
  test::write_file(root_ / "elsewhere" / "real.exe");
  EXPECT_EQ(find_game_executable(game), game / "z-link" / "real.exe");

  // A link to a program counts as that program; a dangling link is skipped.
  const fs::path linked = root_ / "linked";
  fs::create_directories(linked);
  fs::create_symlink(root_ / "nowhere.exe", linked / "broken.exe");
  fs::create_symlink(root_ / "elsewhere" / "real.exe", linked / "Play.exe");
  EXPECT_EQ(find_game_executable(linked), linked / "Play.exe");

  // The folder itself reached through a link.
  fs::create_directory_symlink(game, root_ / "game-link");
  EXPECT_EQ(find_game_executable(root_ / "game-link"), root_ / "game-link" / "z-link" / "real.exe");

  // Nothing acceptable anywhere, only loops: nothing, and no endless walk.
  const fs::path loops = root_ / "loops";
  fs::create_directories(loops / "x" / "y");
  fs::create_directory_symlink("..", loops / "x" / "y" / "back");
  fs::create_directory_symlink(loops, loops / "x" / "root");
  test::write_file(loops / "x" / "y" / "unins000.exe");
  EXPECT_FALSE(find_game_executable(loops));
}

}  // namespace
}  // namespace vh::games
