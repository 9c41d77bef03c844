// The PowerShell queries: how the title reaches the script, and which outputs count as an answer.
#include <functional>
#include <optional>
#include <set>

#include "games/discovery.hpp"
#include "shared/folder_name_cases.hpp"
#include "shared/hostile_titles.hpp"
#include "support.hpp"

namespace vh::games {
namespace {

using test::GameWorld;
using Query = std::function<std::optional<std::string>(std::string_view)>;

// Drives the four PowerShell queries against the fake powershell of GameWorld, then the functions
// that turn a title into folder names and paths. A query test sets an answer with reply, calls the
// query and, where the script matters, reads back the recorded arguments, of which the script is
// the sixth. split_at_literal cuts a script around the title, so that scripts for different titles
// can be compared piece by piece. This table pairs each query with the kind name under which the
// fake files its answers.
const std::vector<std::pair<const char*, Query>> kQueries = {
    {"shortcut", find_game_by_shortcut},
    {"location", find_game_in_registry},
    {"drives", find_game_by_drive_scan},
    {"uninstall", find_uninstall_command},
};

constexpr std::string_view kLiteralStart = "$mask = '";

// Sets length only on a match. The curly marks take three bytes in UTF-8 and the plain one a
// single byte, so callers must advance by length. An `at` equal to the text's size matches
// nothing; a larger one makes substr throw.
bool starts_with_quote_mark(std::string_view text, std::size_t at, std::size_t& length) {
  for (const std::string_view mark : {"'", "\u2018", "\u2019", "\u201A", "\u201B"}) {
    if (text.substr(at, mark.size()) == mark) {
      length = mark.size();
      return true;
    }
  }
  return false;
}

/**
 * Reads the single-quoted literal that opens at `kLiteralStart` as PowerShell would: any quote mark ends it
 * unless another quote mark follows, which stands for one quote. Returns the prefix up to the literal, its
 * value, and the rest of the script after it.
 */
struct SplitScript {
  std::string before, value, after;
};
std::optional<SplitScript> split_at_literal(const std::string& script) {
  const std::size_t start = script.find(kLiteralStart);
  if (start == std::string::npos) return std::nullopt;
  SplitScript split;
  split.before = script.substr(0, start + kLiteralStart.size());
  std::size_t i = start + kLiteralStart.size();
  // For the text a''b'; x after the opening quote: a is kept, the doubled mark adds one quote, b
  // is kept, and the next mark, followed by a semicolon, closes the literal. The value is a'b and
  // the rest is "; x".
  while (i < script.size()) {
    std::size_t length = 0;
    if (starts_with_quote_mark(script, i, length)) {
      std::size_t second = 0;
      if (starts_with_quote_mark(script, i + length, second)) {
        // Of a doubled pair it is the second mark that is kept, which matters when the two differ,
        // such as a plain quote followed by a curly one.
        split.value += script.substr(i + length, second);
        i += length + second;
        continue;
      }
      split.after = script.substr(i + length);
      return split;
    }
    split.value += script[i++];
  }
  return std::nullopt;  // never closed
}

class Discovery : public GameWorld {};

// What -like needs to read "[", "]" and the backtick as themselves.
std::string like_escaped(const std::string& pattern) {
  std::string escaped;
  for (const char c : pattern) {
    // The wildcards * and ? pass through unescaped, so "*a[1]*" becomes "*a`[1`]*" and still
    // matches any text around the title.
    if (c == '[' || c == ']' || c == '`') escaped += '`';
    escaped += c;
  }
  return escaped;
}

TEST_F(Discovery, TheTitleReachesPowerShellOnlyAsTheContentOfOneLiteral) {
  const std::vector<std::string>& hostile = test::hostile_titles();

  for (const auto& [kind, query] : kQueries) {
    // Each title's script must be the reference script with only the literal's content changed.
    reply(kind, "", 1);
    // The canned exit status 1 makes the query return nothing, but the fake has recorded its
    // arguments by then, and those are what the test needs.
    ASSERT_FALSE(query("Plain"));
    // The fake numbers its calls from 1, so the count of calls so far names the latest one.
    const auto reference_arguments = arguments_of(static_cast<int>(calls().size()));
    ASSERT_EQ(reference_arguments.size(), 6u);
    const auto reference = split_at_literal(reference_arguments[5]);
    ASSERT_TRUE(reference) << kind;
    EXPECT_EQ(reference->value, "*Plain*");
    for (const auto& title : hostile) {
      ASSERT_FALSE(query(title));
      const auto arguments = arguments_of(static_cast<int>(calls().size()));
      ASSERT_EQ(arguments.size(), 6u);
      EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end() - 1),
                (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
      const auto split = split_at_literal(arguments[5]);
      ASSERT_TRUE(split) << kind << " " << title;
      EXPECT_EQ(split->value, "*" + like_escaped(name_pattern(title)) + "*") << kind;
      // The value alone would not notice title text that landed behind an early closing quote.
      // Equal text on both sides of the literal shows that nothing of the title got outside it.
      EXPECT_EQ(split->before, reference->before) << kind << " " << title;
      EXPECT_EQ(split->after, reference->after) << kind << " " << title;
    }
  }
}

TEST_F(Discovery, TitlesOfWildcardsAloneRunNoQuery) {
  for (const std::string title : {"", " ", "-", "* ?", "- -*", "??"}) {
    for (const auto& [kind, query] : kQueries) EXPECT_FALSE(query(title)) << kind << " '" << title << "'";
  }
  // A query that ran and found nothing also returns nullopt, so the call log is what proves that
  // none was started. A log that was never created reads as empty.
  EXPECT_TRUE(calls().empty());
}

TEST_F(Discovery, FolderAnswersMustBeExistingPathsTrimmedOfBlankLines) {
  const auto folder = game_folder(root_ / "Jeux" / "Super Game", {});
  const auto file = test::write_file(root_ / "Jeux" / "lone.exe");
  struct Case {
    std::string output;
    int status;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"\r\n\n  " + folder.string() + " \r\n\n", 0, folder.string()},
      {file.string() + "\n", 0, file.string()},
      {folder.string() + "\n", 1, std::nullopt},
      {"  \r\n\t\n", 0, std::nullopt},
      {"", 0, std::nullopt},
      {(root_ / "gone").string() + "\n", 0, std::nullopt},
  };
  for (const char* kind : {"shortcut", "location", "drives"}) {
    for (const auto& c : cases) {
      // Both the output and the status are rewritten for each case, so the exit status 1 of the
      // third case does not carry over to the next.
      reply(kind, c.output, c.status);
      // Each kind in the loop must be a key of kQueries, because the result of find_if is
      // dereferenced unchecked. The std::string makes the comparison one of text; two const char*
      // would compare as addresses.
      const auto& query = std::find_if(kQueries.begin(), kQueries.end(), [&](auto& q) { return q.first == std::string(kind); })->second;
      EXPECT_EQ(query("Super Game"), c.expected) << kind << " output '" << c.output << "' status " << c.status;
    }
  }
}

TEST_F(Discovery, UninstallCommandIsTakenUncheckedAndDecodedLossily) {
  // The record is built by hand: PowerShell's own bytes may be invalid UTF-8 inside the JSON text.
  reply("uninstall", "\n{\"name\":\"X\",\"uninstall\":\" \\\"C:\\\\Jeux\\\\X\\\\unins000.exe\\\" /SILENT caf\xC3\xA9 \xFF\xE2\x82 end\xC2\xA0\"}\r\n");
  // The byte \xFF gives one replacement character and the cut-off sequence \xE2\x82 gives another.
  // The leading space and the trailing no-break space \xC2\xA0 are trimmed, and the command comes
  // back although no such program exists here.
  EXPECT_EQ(find_uninstall_command("X"),
            "\"C:\\Jeux\\X\\unins000.exe\" /SILENT caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD end");
  reply("uninstall", test::uninstall_entry("X", "MsiExec.exe /X{1234}"), 5);
  // The record itself is well formed, so the exit status 5 alone is the reason to refuse it.
  EXPECT_FALSE(find_uninstall_command("X"));
}

TEST_F(Discovery, AMissingPowerShellMeansNotFound) {
  // The folder is never created, so neither the fake nor a system powershell can be found.
  // TearDown puts the old PATH back.
  setenv("PATH", (root_ / "empty").string().c_str(), 1);
  for (const auto& [kind, query] : kQueries) EXPECT_FALSE(query("Game")) << kind;
}

TEST_F(Discovery, PathSafeNames) {
  // Refused are empty names, paths starting at a root or a drive, and names with a part made only
  // of dots and spaces, as in "a/ /b". Dots beside other characters pass, and so does a colon
  // after more than one letter. The last case gives its length explicitly, since a plain C string
  // would end at the NUL and test "a" instead.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Super Game", true},  {"AC/DC", true},     {"Halo: Reach", true}, {"Assassin's Tale", true},
      {"Game...", true},     {".hidden", true},   {"", false},           {"../Other", false},
      {"a/../b", false},     {"./a", false},      {"a/.", false},        {"/abs", false},
      {"\\abs", false},      {"..\\x", false},    {"C:game", false},     {"c:/x", false},
      {"...", false},        {".. ", false},      {"   ", false},        {"a/ /b", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(is_path_safe(name), safe) << "'" << name << "'";
}

TEST_F(Discovery, WindowsFolderNamesHoldNoForbiddenCharacterStreamOrDevice) {
  for (const auto& c : test::folder_name_cases()) {
    EXPECT_EQ(windows_folder_name(c.title), c.folder) << "'" << c.title << "'";
    // Mapped once, a name stays as it is: install, check, launch and uninstall all meet the same folder.
    EXPECT_EQ(windows_folder_name(c.folder), c.folder) << "'" << c.title << "'";
  }
  // Here (not Windows) the title names its folders unchanged.
  EXPECT_EQ(folder_name("Halo: Reach"), "Halo: Reach");
}

TEST_F(Discovery, FixedCandidatesInOrderAsFormattedStrings) {
  platform::Folders folders;
  folders.game_library = "C:/Games/Varnholt";
  folders.program_files = "C:/Program Files/Varnholt";
  folders.program_files_x86 = "C:/Program Files (x86)/Varnholt";
  folders.user_profile = "C:/Users/ana";
  using P = std::filesystem::path;
  // A separator in a title never makes a folder inside another title's folder.
  EXPECT_EQ(fixed_folder_candidates("AC/DC", folders, CandidatePurpose::InstallationCheck),
            (std::vector<P>{"C:/Games/Varnholt/AC%2FDC", "C:/Program Files/Varnholt/AC%2FDC",
                            "C:/Program Files (x86)/Varnholt/AC%2FDC", "C:/Users/ana/Desktop/AC%2FDC"}));
  folders.user_profile = "";
  // The Launch list leaves out the x86 folder although folders still names one. An empty user
  // profile does not drop its candidate, which becomes "/Desktop/Game".
  EXPECT_EQ(fixed_folder_candidates("Game", folders, CandidatePurpose::Launch),
            (std::vector<P>{"C:/Games/Varnholt/Game", "C:/Program Files/Varnholt/Game", "/Desktop/Game"}));
  EXPECT_TRUE(fixed_folder_candidates("../Other", folders, CandidatePurpose::InstallationCheck).empty());
  // This must equal the first candidate above, so that a title is looked for where the library
  // puts it.
  EXPECT_EQ(game_library_folder("AC/DC", folders), P("C:/Games/Varnholt/AC%2FDC"));
}

TEST_F(Discovery, EachTitleGivesOneFolderNameOfItsOwn) {
  // The percent sign has to be escaped as well. Otherwise the titles "AC/DC" and "AC%2FDC" would
  // both give AC%2FDC; as it is, the second gives AC%252FDC.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Super Game", "Super Game"}, {"Halo: Reach", "Halo: Reach"}, {"AC/DC", "AC%2FDC"},
      {"AC\\DC", "AC%5CDC"},       {"100% Orange", "100%25 Orange"}, {"AC%2FDC", "AC%252FDC"},
      {"a/b\\c%d", "a%2Fb%5Cc%25d"}, {"Zo\u00eb", "Zo\u00eb"},
  };
  std::set<std::string> seen;
  for (const auto& [title, folder] : cases) {
    EXPECT_EQ(folder_name_of(title), folder) << title;
    EXPECT_EQ(folder_name_of(title).find_first_of("/\\"), std::string::npos) << title;
    EXPECT_TRUE(seen.insert(folder_name_of(title)).second) << title << " shares its folder name";
  }
}

}  // namespace
}  // namespace vh::games
