// varnholt-games check/launch/uninstall: the last stdout line is the answer; failures go to stderr, exit 1.
#include "platform/process.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

namespace fs = std::filesystem;

// Runs the command-line program as a separate process, with HOME inside the test's temporary
// folder, and judges it by exit status, last stdout line and stderr. The one test takes a title
// through its life: absent, installed by writing its executable into the library, launched, then
// uninstalled. Each step relies on the folder state left by the step before.
class Cli : public test::GameWorld {
 protected:
  struct Outcome {
    int status;
    std::string last_line, errors;
  };
  /** Runs the CLI with HOME pointing into the test's folder (the Linux game library is ~/Games/Varnholt). */
  Outcome run(const std::string& command, const std::string& name) {
    const fs::path errors = root_ / "stderr";
    // Values travel as positional parameters $1 to $5, so spaces in a name or path need no
    // escaping; the lone "sh" only fills $0.
    const auto run = platform::run_and_capture(
        "sh", {"-c", "HOME=\"$1\" \"$2\" \"$3\" \"$4\" 2>\"$5\"", "sh", (root_ / "home").string(), VH_GAMES_CLI,
               command, name, errors.string()});
    EXPECT_TRUE(run) << run.message();
    std::string out = run->standard_output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    // Without a newline the whole output is the line; for "a\nb" rfind gives 1, so substr(2)
    // yields "b".
    return {run->exit_code, out.substr(out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1),
            test::read_file(errors)};
  }
};

TEST_F(Cli, CommandsAnswerOnTheLastLine) {
  const fs::path library = root_ / "home" / "Games" / "Varnholt";
  EXPECT_EQ(run("check", "Super Game").last_line, "false");

  auto launched = run("launch", "Super Game");
  EXPECT_EQ(launched.status, 1);
  EXPECT_EQ(launched.errors, "Fichier exécutable non trouvé pour Super Game. Vérifiez l'installation.\n");

  const fs::path marker = root_ / "started";
  test::write_file(library / "Super Game" / "Game.exe", "#!/bin/sh\necho ok > '" + marker.string() + "'\n", true);
  EXPECT_EQ(run("check", "Super Game").last_line, "true");
  launched = run("launch", "Super Game");
  EXPECT_EQ(launched.status, 0) << launched.errors;
  EXPECT_EQ(launched.last_line, "null");

  const auto removed = run("uninstall", "Super Game");
  EXPECT_EQ(removed.status, 0) << removed.errors;
  EXPECT_EQ(removed.last_line, "null");
  EXPECT_FALSE(fs::exists(library / "Super Game"));
  EXPECT_EQ(run("check", "Super Game").last_line, "false");
}

}  // namespace
}  // namespace vh::games
