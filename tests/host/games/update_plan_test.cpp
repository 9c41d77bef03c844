// What an update fetches and removes, compared by path, size and CRC-32; the spans that hold the fetched entries.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "games/update_plan.hpp"

namespace {

using vh::archive::ZipEntry;
using vh::games::ByteSpan;
using vh::games::RecordedFile;

// Plans updates from small tables built in memory and checks the byte ranges to download for them.
// Recorded files and offered entries go into plan_update, whose fetch list holds indexes into the
// offered entries, while its removals are paths. entry_spans turns such indexes into byte ranges
// of the archive, and merge_spans joins ranges close enough for one request. Each stage is tested
// on its own hand-made input.
struct Offered {
  std::string name;  // raw, as the archive's index has it
  std::uint64_t size;
  std::uint32_t crc;
};

ZipEntry entry_of(const Offered& offered) {
  ZipEntry entry;
  entry.name = offered.name;
  entry.uncompressed_size = offered.size;
  entry.compressed_size = offered.size;
  entry.crc32 = offered.crc;
  return entry;
}

// Filled by position: path, folder flag, the size twice, CRC-32, then two fields left at zero. A
// change in the order of RecordedFile's fields must be followed here.
RecordedFile file(std::string path, std::uint64_t size, std::uint32_t crc) { return {std::move(path), false, size, size, crc, 0, 0}; }
RecordedFile folder(std::string path) { return {std::move(path), true, 0, 0, 0, 0, 0}; }

// 5,368,709,120, above the 4,294,967,295 that 32 bits can hold; the ull keeps the whole product in
// 64 bits.
constexpr std::uint64_t kBeyond4GiB = 5ull * 1024 * 1024 * 1024;

TEST(UpdatePlan, FetchesWhatIsNewOrDiffersAndRemovesWhatIsGone) {
  struct Case {
    const char* what;
    std::vector<RecordedFile> installed;
    std::vector<Offered> offered;
    // Paths fetched again even when size and CRC-32 match the record. They follow fold_case too:
    // DATA/b.TXT marks data/b.txt when names are folded.
    std::set<std::string> damaged;
    bool fold_case;
    std::vector<std::string> fetch;  // names of the offered entries fetched
    std::vector<std::string> remove;
    // A folder is listed only when the offered archive puts nothing in it: gone goes, while kept
    // stays because of kept/x, though neither has an entry of its own there.
    std::vector<std::string> remove_folders;
  };
  const std::vector<Case> cases = {
      {"the same archive", {file("a.txt", 3, 1), file("b/c.bin", 9, 2)}, {{"a.txt", 3, 1}, {"b/c.bin", 9, 2}}, {}, false, {}, {}, {}},
      {"another CRC-32", {file("a.txt", 3, 1)}, {{"a.txt", 3, 7}}, {}, false, {"a.txt"}, {}, {}},
      {"another size, same CRC-32", {file("a.txt", 3, 1)}, {{"a.txt", 4, 1}}, {}, false, {"a.txt"}, {}, {}},
      {"an entry added", {file("a.txt", 3, 1)}, {{"a.txt", 3, 1}, {"new.txt", 1, 5}}, {}, false, {"new.txt"}, {}, {}},
      {"an entry removed", {file("a.txt", 3, 1), file("old.txt", 2, 2)}, {{"a.txt", 3, 1}}, {}, false, {}, {"old.txt"}, {}},
      {"renamed by case, names folded (Windows)", {file("Data/A.txt", 3, 1)}, {{"data/a.txt", 3, 1}}, {}, true, {}, {}, {}},
      {"renamed by case, names compared exactly", {file("Data/A.txt", 3, 1)}, {{"data/a.txt", 3, 1}}, {}, false,
       {"data/a.txt"}, {"Data/A.txt"}, {}},
      {"found damaged on disk", {file("a.txt", 3, 1), file("b.txt", 3, 2)}, {{"a.txt", 3, 1}, {"b.txt", 3, 2}}, {"b.txt"},
       false, {"b.txt"}, {}, {}},
      {"damaged, under a folded name", {file("Data/B.txt", 3, 2)}, {{"data/b.txt", 3, 2}}, {"DATA/b.TXT"}, true,
       {"data/b.txt"}, {}, {}},
      {"ZIP64 sizes, the same", {file("big.pak", kBeyond4GiB, 9)}, {{"big.pak", kBeyond4GiB, 9}}, {}, false, {}, {}, {}},
      {"ZIP64 sizes, one byte longer", {file("big.pak", kBeyond4GiB, 9)}, {{"big.pak", kBeyond4GiB + 1, 9}}, {}, false,
       {"big.pak"}, {}, {}},
      {"a name written with backslashes or dots is the same file", {file("b/c.bin", 9, 2)}, {{"b\\./c.bin", 9, 2}}, {},
       false, {}, {}, {}},
      {"names the unpacking skips are never fetched", {}, {{"../evil.txt", 1, 1}, {"/rooted.txt", 1, 1}}, {}, false, {}, {}, {}},
      {"the same path twice: the later entry counts", {file("a.txt", 3, 2)}, {{"a.txt", 3, 1}, {"a.txt", 3, 2}}, {}, false,
       {}, {}, {}},
      {"a folder gone, and one still holding a file", {folder("gone"), folder("kept"), file("kept/x", 1, 1), file("gone/y", 1, 1)},
       {{"kept/x", 1, 1}}, {}, false, {}, {"gone/y"}, {"gone"}},
      {"a file that became a folder's content", {file("a", 1, 1)}, {{"a/", 0, 0}, {"a/b", 1, 1}}, {}, false, {"a/b"}, {"a"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ZipEntry> offered;
    for (const Offered& o : c.offered) offered.push_back(entry_of(o));
    const vh::games::UpdatePlan plan = vh::games::plan_update(c.installed, offered, c.damaged, c.fold_case);
    std::vector<std::string> fetched;
    // The indexes count in the order the entries were pushed above. at() throws on one out of
    // range, which fails the test instead of reading past the end.
    for (const std::size_t index : plan.fetch) fetched.push_back(offered.at(index).name);
    EXPECT_EQ(fetched, c.fetch);
    EXPECT_EQ(plan.remove, c.remove);
    EXPECT_EQ(plan.remove_folders, c.remove_folders);
  }
}

TEST(UpdatePlan, FoldersGoInnermostFirst) {
  const std::vector<RecordedFile> installed = {folder("a"), folder("a/b"), folder("a/b/c")};
  const vh::games::UpdatePlan plan = vh::games::plan_update(installed, {}, {}, false);
  // The record lists parents first and the plan reverses that, since a folder is empty only once
  // its subfolders are gone.
  EXPECT_EQ(plan.remove_folders, (std::vector<std::string>{"a/b/c", "a/b", "a"}));
}

// Each entry's bytes run from its local header to the next entry's (so a data descriptor after its data is in),
// the last one's to the central directory; the index's offsets move with the bytes in front of the archive.
TEST(UpdatePlan, AnEntrysSpanRunsToTheNextEntryOrTheDirectory) {
  std::vector<ZipEntry> entries(4);
  // By position the entries run 1, 3, 0, 2, so entry 3 ends at 250, where entry 0 begins, and
  // entry 2 ends at the directory, at 1200.
  const std::uint64_t offsets[] = {250, 0, 1000, 100};  // index order is not file order
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].local_header_offset = offsets[i];
  struct Case {
    std::vector<std::size_t> wanted;
    std::uint64_t bias;
    // In the order of wanted, not of the file: {0, 1} gives 250 to 1000 first, then 0 to 100.
    std::vector<ByteSpan> spans;
  };
  const std::vector<Case> cases = {
      {{3}, 0, {{100, 250}}},
      {{2}, 0, {{1000, 1200}}},
      {{0, 1}, 0, {{250, 1000}, {0, 100}}},
      {{3}, 64, {{164, 314}}},
  };
  for (const Case& c : cases) {
    // The directory's position is passed with the bias already added, the entries' offsets without
    // it. With 64, entry 3 moves from 100-250 to 164-314.
    EXPECT_EQ(vh::games::entry_spans(entries, c.wanted, c.bias, 1200 + c.bias), c.spans);
  }
  // A damaged index: an entry that starts past the directory has no bytes to fetch.
  EXPECT_TRUE(vh::games::entry_spans(entries, {2}, 0, 900).empty());
}

TEST(UpdatePlan, SpansCloseTogetherAreFetchedByOneRequest) {
  struct Case {
    const char* what;
    std::vector<ByteSpan> spans;
    // The widest hole still bridged, inclusive: between 10 and 20 lie 10 bytes, so a gap of 10
    // joins the two spans and a gap of 5 does not.
    std::uint64_t gap;
    std::vector<ByteSpan> merged;
  };
  const std::vector<Case> cases = {
      {"apart", {{0, 10}, {20, 30}}, 5, {{0, 10}, {20, 30}}},
      {"within the gap", {{0, 10}, {20, 30}}, 10, {{0, 30}}},
      {"touching", {{0, 10}, {10, 30}}, 0, {{0, 30}}},
      {"out of order and overlapping", {{50, 60}, {0, 10}, {5, 20}}, 0, {{0, 20}, {50, 60}}},
      {"one inside another", {{0, 100}, {10, 20}}, 0, {{0, 100}}},
      {"none", {}, 10, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(vh::games::merge_spans(c.spans, c.gap), c.merged);
  }
  // Ends are exclusive, so this is 10 + 10 bytes.
  EXPECT_EQ(vh::games::spans_size({{0, 10}, {20, 30}}), 20u);
}

}  // namespace
