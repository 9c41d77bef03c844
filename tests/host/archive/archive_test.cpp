// The ZIP reader and the unpacking rules, on generated archives (one per method, one per flaw).
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/codec.hpp"
#include "archive/entry_name.hpp"
#include "archive/zip_extract.hpp"
#include "archive/zip_reader.hpp"
#include "test_support.hpp"

namespace vh::archive {
namespace {

using namespace vh::archive::test;

// Status 0 means the shell found `7z` and it ran; a missing program gives another status.
[[maybe_unused]] bool have_7z() { return std::system("7z i >/dev/null 2>&1") == 0; }

// One archive and the compression method its level.dat must use. googletest finds `PrintTo` by
// argument lookup and prints the archive name instead of the struct's raw bytes.
struct MethodCase {
  const char* archive;
  std::uint16_t method;  // of Game/data/level.dat
  bool seven_zip_reads_it = true;
  friend void PrintTo(const MethodCase& c, std::ostream* out) { *out << c.archive; }
};

class UnpacksEveryMethod : public testing::TestWithParam<MethodCase> {};

// Checks first that the archive really uses the method under test, then compares our unpacked
// files with the expected ones, and last, where possible, with what 7-Zip makes of the same
// archive.
TEST_P(UnpacksEveryMethod, MatchesTheSourceFilesAnd7Zip) {
  const auto& param = GetParam();
  auto reader = ZipReader::open(fixture(param.archive));
  ASSERT_TRUE(reader) << reader.message();
  bool found = false;
  for (const auto& entry : reader->entries()) {
    if (entry.name == "Game/data/level.dat") {
      found = true;
      EXPECT_EQ(entry.method, param.method);
    }
  }
  // Without this the method check in the loop could be passed over silently, when no entry has
  // that name.
  ASSERT_TRUE(found);

  TempDir temp;
  const auto result = extract_zip(fixture(param.archive), temp.path() / "ours");
  // A build may lack a codec. Then unpacking must fail with a text that says so, and the case ends
  // here as passed.
  if (!method_supported(param.method)) {
    ASSERT_FALSE(result);
    EXPECT_NE(result.message().find("is not supported in this build"), std::string::npos) << result.message();
    return;
  }
  ASSERT_TRUE(result) << result.message();
  const auto ours = tree(temp.path() / "ours");
  EXPECT_EQ(files_of(ours), files_of(tree(fixture("expected"))));
  // Folders without folder entries are made on the way.
  EXPECT_EQ(ours.at("Game/bin"), "<dir>");

  if (!param.seven_zip_reads_it) return;
#ifdef _WIN32
  // The 7-Zip second opinion is the Linux build's: wine has no 7z, and asking cmd.exe costs seconds per case.
  return;
#endif
  // Reached only after our own result has passed the checks above, so the skip concerns just the
  // comparison with 7-Zip.
  if (!have_7z()) GTEST_SKIP() << "7z not installed: no second opinion";
  // `x` keeps the folder paths, `-y` answers every prompt so the run can't hang, and `-o` takes
  // its folder without a space between. The single quotes keep the shell from splitting paths.
  const std::string command = "7z x -y -bd -o'" + (temp.path() / "7z").string() + "' '" +
                              fixture(param.archive).string() + "' >/dev/null";
  // Its exit status is not the point: 7-Zip grumbles about an empty XZ stream yet unpacks it.
  [[maybe_unused]] const int status = std::system(command.c_str());
  // Compares the whole trees, folders included, where the check against the expected files went
  // through `files_of`.
  EXPECT_EQ(ours, tree(temp.path() / "7z"));
}

INSTANTIATE_TEST_SUITE_P(Methods, UnpacksEveryMethod,
                         testing::Values(MethodCase{"stored.zip", 0}, MethodCase{"deflate.zip", 8},
                                         MethodCase{"deflate64.zip", 9}, MethodCase{"bzip2.zip", 12},
                                         MethodCase{"lzma.zip", 14}, MethodCase{"lzma-7z.zip", 14},
                                         MethodCase{"xz.zip", 95}, MethodCase{"zstd.zip", 93},
                                         MethodCase{"prefixed.zip", 8, false}),
                         [](const auto& info) {
                           // googletest allows only letters, digits and underscores in these
                           // names, and they must be unique: "lzma-7z.zip" becomes "lzma_7z",
                           // apart from "lzma" for "lzma.zip".
                           std::string name = info.param.archive;
                           name = name.substr(0, name.find('.'));
                           for (auto& c : name) if (c == '-') c = '_';
                           return name;
                         });

TEST(ZipReader, ListsEntriesInCentralDirectoryOrderWithTheirFacts) {
  auto reader = ZipReader::open(fixture("deflate64.zip"));
  ASSERT_TRUE(reader) << reader.message();
  std::vector<std::string> names;
  for (const auto& entry : reader->entries()) names.push_back(entry.name);
  // The later checks use positions in this list: 0 is the folder "Game/" and 4 is
  // "Game/data/level.dat".
  EXPECT_EQ(names, (std::vector<std::string>{"Game/", "Game/bin/", "Game/bin/game.exe", "Game/data/",
                                             "Game/data/level.dat", "Game/empty.txt", "Game/readme.txt", "top.txt"}));
  EXPECT_TRUE(reader->entry(0).is_folder());
  EXPECT_FALSE(reader->entry(4).is_folder());
  EXPECT_EQ(reader->entry(4).uncompressed_size, fs::file_size(fixture("expected/Game/data/level.dat")));
  // Together with the exact check before it, this would catch the two sizes being swapped.
  EXPECT_LT(reader->entry(4).compressed_size, reader->entry(4).uncompressed_size);
}

TEST(ZipReader, StreamsAnEntryInBoundedChunks) {
  for (const char* archive : {"deflate.zip", "deflate64.zip", "xz.zip"}) {
    auto reader = ZipReader::open(fixture(archive));
    ASSERT_TRUE(reader) << reader.message();
    // The search below has no end check, so every archive listed here must hold level.dat.
    std::size_t index = 0;
    while (reader->entry(index).name != "Game/data/level.dat") ++index;
    // `continue` rather than a skip, so the other archives are still tested when one method is not
    // built in.
    if (!method_supported(reader->entry(index).method)) continue;
    std::string content;
    std::size_t chunks = 0, largest = 0;
    auto read = reader->read(index, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
      content.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      ++chunks;
      largest = std::max(largest, bytes.size());
      return success();
    });
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(content, read_file(fixture("expected/Game/data/level.dat"))) << archive;
    // More than one chunk shows the entry is handed over in parts, and the next check bounds each
    // part at 1 MiB. level.dat must stay large enough to need several chunks.
    EXPECT_GT(chunks, 1u) << archive;
    EXPECT_LE(largest, 1024u * 1024u) << archive;
  }
}

TEST(ZipReader, ASinkFailureStopsTheReadWithTheSinksText) {
  auto reader = ZipReader::open(fixture("deflate.zip"));
  ASSERT_TRUE(reader);
  // The sink refuses the first bytes it gets. Its text must come back exactly, with no entry name
  // or other words put around it.
  auto read = reader->read(1, [](std::span<const std::uint8_t>) -> Result<void> { return make_error("disk full"); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.message(), "disk full");
}

TEST(ZipReader, ReadsZip64EndRecordAndExtraFields) {
  auto reader = ZipReader::open(fixture("zip64.zip"));
  ASSERT_TRUE(reader) << reader.message();
  ASSERT_EQ(reader->size(), 2u);
  // 35000 bytes is far below the 4 GiB where a size needs a ZIP64 field, so the fixture can stay
  // small.
  EXPECT_EQ(reader->entry(1).uncompressed_size, 7u * 5000);
  TempDir temp;
  auto result = extract_zip(fixture("zip64.zip"), temp.path());
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(temp.path() / "big/two.txt").size(), 7u * 5000);
  EXPECT_EQ(read_file(temp.path() / "big/one.txt").substr(0, 6), "first\n");

  auto many = ZipReader::open(fixture("many.zip"));
  ASSERT_TRUE(many) << many.message();
  // The classic end record counts entries in 16 bits, at most 65535, so this number can't be held
  // there.
  ASSERT_EQ(many->size(), 65537u);
  // Entries count from 0, so this is the last one. Its name and its content both hold its own
  // number, which shows that the directory and the data offsets still agree at the far end.
  EXPECT_EQ(many->entry(65536).name, "f/65536");
  std::string last;
  auto read = many->read(65536, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
    last.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return success();
  });
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(last, "65536");
}

TEST(ZipReader, TakesSizesAndCrcFromTheCentralDirectoryWhenDataDescriptorsFollow) {
  auto reader = ZipReader::open(fixture("descriptor.zip"));
  ASSERT_TRUE(reader) << reader.message();
  // Bit 3 of the flags says that sizes and CRC follow the data. Checking it first makes sure the
  // fixture still exercises that case.
  EXPECT_NE(reader->entry(0).flags & 8, 0);
  TempDir temp;
  auto result = extract_zip(fixture("descriptor.zip"), temp.path());
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(temp.path() / "Game/bin/game.exe"), read_file(fixture("expected/Game/bin/game.exe")));
  EXPECT_EQ(read_file(temp.path() / "Game/readme.txt"), read_file(fixture("expected/Game/readme.txt")));
}

// `path` matters only for `kUse`; the cases with another verdict leave it empty.
struct NameCase {
  std::string raw;
  SafeName::Verdict verdict;
  std::string path;  // parts joined by "/"
};

TEST(EntryNames, FollowTheSkipAndResolveRules) {
  using V = SafeName::Verdict;
  // ".." is resolved against the parts before it: in "x/../../up.txt" the first one cancels "x"
  // and the second has nothing left to cancel, so the name climbs. Backslashes separate parts just
  // as slashes do. The name with a NUL is built with its length, 12, because a plain literal would
  // end at the NUL.
  const std::vector<NameCase> cases = {
      {"Game/bin/game.exe", V::kUse, "Game/bin/game.exe"},
      {"../../evil.exe", V::kClimbs, ""},
      {"sub/../game.exe", V::kUse, "game.exe"},
      {"x/../../up.txt", V::kClimbs, ""},
      {"/abs.txt", V::kRooted, ""},
      {"\\abs.txt", V::kRooted, ""},
      {"C:/x.txt", V::kRooted, ""},
      {"C:x.txt", V::kRooted, ""},
      {"a/../C:x.txt", V::kRooted, ""},
      {std::string("nul\0name.txt", 12), V::kHasNul, ""},
      {"dir\\sub\\win.txt", V::kUse, "dir/sub/win.txt"},
      {"a\\..\\..\\evil.txt", V::kClimbs, ""},
      {"a/./b//c.txt", V::kUse, "a/b/c.txt"},
      {"./", V::kEmpty, ""},
      {"caf\xc3\xa9.txt", V::kUse, "caf\xc3\xa9.txt"},
      {"caf\x82.txt", V::kUse, "caf\xc3\xa9.txt"},  // not UTF-8: code page 437
  };
  for (const auto& c : cases) {
    const SafeName name = safe_name(c.raw);
    EXPECT_EQ(name.verdict, c.verdict) << c.raw;
    std::string joined;
    for (const auto& part : name.parts) joined += (joined.empty() ? "" : "/") + part;
    // For refused names only the verdict is checked; what `parts` holds then is left open.
    if (c.verdict == V::kUse) {
      EXPECT_EQ(joined, c.path) << c.raw;
    }
  }
  EXPECT_TRUE(safe_name("folder/").folder);
  EXPECT_TRUE(safe_name("folder\\").folder);
  EXPECT_FALSE(safe_name("file").folder);
}

TEST(Extract, SkipsUnsafeNamesAndWritesNothingOutsideTheTarget) {
  TempDir temp;
  // The target lies two levels down so that a name climbing up to two levels would still land
  // inside the temporary folder, where the tree comparison below would show it.
  const fs::path target = temp.path() / "outer" / "target";
  auto result = extract_zip(fixture("names.zip"), target);
  ASSERT_TRUE(result) << result.message();
  // Each file's content is an entry name, so the comparison also shows which entry produced it:
  // "game.exe" came from "sub/../game.exe".
  const std::map<std::string, std::string> expected = {
      {"outer", "<dir>"},
      {"outer/target", "<dir>"},
      {"outer/target/game.exe", "sub/../game.exe"},
      {"outer/target/dir", "<dir>"},
      {"outer/target/dir/win.txt", "dir\\win.txt"},
      {"outer/target/a", "<dir>"},
      {"outer/target/a/b", "<dir>"},
      {"outer/target/a/b/c.txt", "a/./b//c.txt"},
      {"outer/target/folder", "<dir>"},
  };
  EXPECT_EQ(tree(temp.path()), expected);
  // A rooted name would land outside the temporary folder, where the tree comparison can't see it.
  EXPECT_FALSE(fs::exists("/abs.txt"));
}

// What one damaged or unsupported archive must lead to. An empty `unpacked` or `missing` means
// there is nothing to check for that field.
struct FailureCase {
  const char* archive;
  const char* text;       // part of the error text
  const char* unpacked;   // a file unpacked before the failure that must stay, or ""
  const char* missing;    // the failing entry's file, which must not be left behind, or ""
  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.archive << ": " << c.text; }
};

class FailsWithAClearText : public testing::TestWithParam<FailureCase> {};

// A failure must leave nothing of the failing entry behind, while files finished before it stay.
TEST_P(FailsWithAClearText, AndKeepsWhatWasUnpacked) {
  const auto& param = GetParam();
  TempDir temp;
  auto result = extract_zip(fixture(param.archive), temp.path());
  ASSERT_FALSE(result);
  // Only a part of the text is compared, so the message may hold more, such as a path.
  EXPECT_NE(result.message().find(param.text), std::string::npos) << result.message();
  // The first character is the terminator when the text is empty, so this tests for "no file
  // named".
  if (*param.unpacked) {
    EXPECT_TRUE(fs::is_regular_file(temp.path() / param.unpacked)) << param.unpacked;
  }
  if (*param.missing) {
    EXPECT_FALSE(fs::exists(temp.path() / param.missing)) << param.missing;
  }
}

// Each case holds one piece of text, so deflate-damaged.zip appears twice: once for the entry's
// name, once for the reason. Where a case names an unpacked file, that entry has to come before
// the failing one in the archive. The test names use the case's index because the same archive can
// occur more than once.
INSTANTIATE_TEST_SUITE_P(
    Flaws, FailsWithAClearText,
    testing::Values(
        FailureCase{"notzip.zip", "is not a ZIP archive, or it is truncated", "", ""},
        FailureCase{"truncated.zip", "is not a ZIP archive, or it is truncated", "", ""},
        FailureCase{"encrypted.zip", "entry 'Game/bin/game.exe' is encrypted", "", "Game/bin/game.exe"},
        FailureCase{"aes.zip", "entry 'Game/bin/game.exe' is encrypted (AES)", "", "Game/bin/game.exe"},
        FailureCase{"ppmd.zip", "entry 'Game/data/level.dat': compression method 98 (PPMd) is not supported",
                    "Game/bin/game.exe", "Game/data/level.dat"},
        FailureCase{"crc.zip", "entry 'bad.bin': CRC-32 mismatch", "ok.txt", "bad.bin"},
        FailureCase{"size.zip", "entry 'short.bin': unpacked size 1000 differs from the declared 1005 bytes", "",
                    "short.bin"},
        FailureCase{"deflate-damaged.zip", "entry 'Game/bin/game.exe': ", "", "Game/bin/game.exe"},
        FailureCase{"deflate-damaged.zip", "invalid block type", "", ""},
        FailureCase{"deflate64-damaged.zip", "entry 'Game/data/level.dat': invalid block type", "Game/bin/game.exe",
                    "Game/data/level.dat"},
        FailureCase{"missing.zip", "cannot open archive", "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Entries are unpacked side by side; the outcome must be the one of unpacking them one after the other.
TEST(Extract, SideBySideGivesTheOutcomeOfUnpackingInOrder) {
  // One worker gives the plain in-order run; two and four must end with the same message, files
  // and list.
  for (std::size_t workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    ExtractOptions options;
    options.workers = workers;
    {
      TempDir temp;
      auto result = extract_zip(fixture("two-flaws.zip"), temp.path(), options);
      ASSERT_FALSE(result);
      // With several workers the second bad entry may fail before the first. The error reported
      // must still be that of the entry that comes first in the archive.
      EXPECT_EQ(result.message(), "entry 'first-bad.bin': CRC-32 mismatch (damaged data)");
      EXPECT_EQ(read_file(temp.path() / "ok.txt"), "this entry is fine\n");
      EXPECT_FALSE(fs::exists(temp.path() / "first-bad.bin"));
      // This entry comes after the one that failed, so no trace of it may stay, even if another
      // worker had already begun it.
      EXPECT_FALSE(fs::exists(temp.path() / "second-bad.bin"));
    }
    {
      TempDir temp;
      std::vector<fs::path> created;
      options.created = &created;
      auto result = extract_zip(fixture("same-name.zip"), temp.path(), options);
      // The vector ends with this block while `options` lives on, so the pointer is cleared.
      options.created = nullptr;
      ASSERT_TRUE(result) << result.message();
      EXPECT_EQ(files_of(tree(temp.path())), (std::map<std::string, std::string>{
                                                 {"other.txt", "this entry is fine\n"}, {"same.txt", "this entry is fine\n"}}));
      // The second same.txt replaced a file of this run: it is listed once, where it was first made.
      std::vector<std::string> names;
      for (const fs::path& path : created) names.push_back(path.filename().string());
      // The order is that of the first creation: same.txt stays ahead of other.txt.
      EXPECT_EQ(names, (std::vector<std::string>{"same.txt", "other.txt"}));
    }
  }
}

// Two files the archive also holds are replaced. Two it does not hold must survive, one in a
// folder the archive writes to and one in a folder of its own, so unpacking merges into the target
// and does not clear it.
TEST(Extract, OverwritesSameNamesAndKeepsOtherFiles) {
  TempDir temp;
  write_file(temp.path() / "top.txt", "old");
  write_file(temp.path() / "Game/readme.txt", "old");
  write_file(temp.path() / "Game/settings.cfg", "keep me");
  write_file(temp.path() / "saves/slot1.sav", "keep me too");
  auto result = extract_zip(fixture("deflate.zip"), temp.path());
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(temp.path() / "top.txt"), "top level file\n");
  EXPECT_EQ(read_file(temp.path() / "Game/readme.txt"), read_file(fixture("expected/Game/readme.txt")));
  EXPECT_EQ(read_file(temp.path() / "Game/settings.cfg"), "keep me");
  EXPECT_EQ(read_file(temp.path() / "saves/slot1.sav"), "keep me too");
}

TEST(Extract, KeepsTheExecBitOfUnixEntries) {
  TempDir temp;
  // Some systems keep no exec bit in file permissions; nothing to check there.
  write_file(temp.path() / "probe", "");
  std::error_code error;
  fs::permissions(temp.path() / "probe", fs::perms::owner_exec, fs::perm_options::add, error);
  // Reads the bit back, because a system may report success for the change and still not keep it.
  if (error || (fs::status(temp.path() / "probe").permissions() & fs::perms::owner_exec) == fs::perms::none) {
    GTEST_SKIP() << "no exec bits on this system";
  }
  auto result = extract_zip(fixture("exec.zip"), temp.path() / "out");
  ASSERT_TRUE(result) << result.message();
  const auto perms = [&](const char* name) { return fs::status(temp.path() / "out" / name).permissions(); };
  EXPECT_NE(perms("run.sh") & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms("bin/tool") & fs::perms::owner_exec, fs::perms::none);
  // The plain file must stay without the bit; otherwise setting it on every file would pass the
  // checks above.
  EXPECT_EQ(perms("data.txt") & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms("data.txt") & fs::perms::group_exec, fs::perms::none);
}

// Sets up two links that lead outside, one to a file and one to a folder. The file link may be
// replaced by the entry of its name; an entry whose path goes through the folder link must make
// the unpacking fail.
TEST(Extract, NeverWritesThroughALinkThatLeadsOutside) {
  TempDir temp;
  const fs::path outside = temp.path() / "outside";
  const fs::path target = temp.path() / "target";
  write_file(outside / "secret.txt", "secret");
  fs::create_directories(target);
  std::error_code error;
  fs::create_symlink(outside / "secret.txt", target / "victim.txt", error);
  if (error) GTEST_SKIP() << "cannot make links here: " << error.message();
  // Without an error argument this throws on failure; it is reached only where the first link
  // could be made.
  fs::create_directory_symlink(outside, target / "link");

  auto result = extract_zip(fixture("through-link.zip"), target);
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("refusing to write through"), std::string::npos) << result.message();
  // Compares the whole outside folder, so both a changed secret.txt and an added file would show.
  EXPECT_EQ(tree(outside), (std::map<std::string, std::string>{{"secret.txt", "secret"}}));
  // The link named like a file entry was replaced by the file, not written through.
  EXPECT_FALSE(fs::is_symlink(target / "victim.txt"));
  EXPECT_EQ(read_file(target / "victim.txt"), "new content\n");
}

// Uses the same archive as the test before. Here the folder link leads to a place inside the
// target, so the entry is accepted and its file appears in the real folder.
TEST(Extract, FollowsALinkThatStaysInsideTheTarget) {
  TempDir temp;
  fs::create_directories(temp.path() / "real");
  std::error_code error;
  fs::create_directory_symlink(temp.path() / "real", temp.path() / "link", error);
  if (error) GTEST_SKIP() << "cannot make links here: " << error.message();
  auto result = extract_zip(fixture("through-link.zip"), temp.path());
  ASSERT_TRUE(result) << result.message();
  EXPECT_EQ(read_file(temp.path() / "real/evil.txt"), "evil\n");
}

TEST(Extract, RefusesToOverwriteTheArchiveItIsReading) {
  TempDir temp;
  // The copy is placed in the target under the name one of its own entries has, so unpacking that
  // entry would hit the file being read. It also keeps the shared fixture out of reach.
  fs::copy_file(fixture("self.zip"), temp.path() / "game.zip");
  auto result = extract_zip(temp.path() / "game.zip", temp.path());
  ASSERT_FALSE(result);
  EXPECT_NE(result.message().find("would overwrite the archive being unpacked"), std::string::npos) << result.message();
  EXPECT_EQ(read_file(temp.path() / "game.zip"), read_file(fixture("self.zip")));
  // An entry unpacked before the refused one stays, as with other failures.
  EXPECT_EQ(read_file(temp.path() / "readme.txt"), "hello\n");
}

}  // namespace
}  // namespace vh::archive
