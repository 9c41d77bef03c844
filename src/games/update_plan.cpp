// Choosing what an update fetches and removes, and which byte spans of the archive hold it.
#include "games/update_plan.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "archive/entry_name.hpp"
#include "util/text.hpp"

namespace vh::games {

namespace {

std::string key_of(const std::string& path, bool fold_case) { return fold_case ? fold_ascii(path) : path; }

}  // namespace

UpdatePlan plan_update(const std::vector<RecordedFile>& installed, const std::vector<archive::ZipEntry>& offered,
                       const std::set<std::string>& damaged, bool fold_case) {
  // Holds pointers into `installed`, which must stay unchanged while the plan is made. If two
  // records share a key, the later one wins.
  std::unordered_map<std::string, const RecordedFile*> before;
  for (const RecordedFile& file : installed) before[key_of(file.path, fold_case)] = &file;
  std::set<std::string> broken;
  for (const std::string& path : damaged) broken.insert(key_of(path, fold_case));

  // The same path twice in the new index: the later entry is the one the unpacking leaves.
  std::map<std::string, std::size_t> files_offered;
  std::set<std::string> folders_offered;
  for (std::size_t index = 0; index < offered.size(); ++index) {
    const std::optional<std::string> path = unpacked_path(offered[index]);
    if (!path) continue;
    if (archive::safe_name(offered[index].name).folder) {
      folders_offered.insert(key_of(*path, fold_case));
    } else {
      files_offered[key_of(*path, fold_case)] = index;
    }
  }
  // A file's folders are there too, listed or not.
  std::set<std::string> parents = folders_offered;
  // Each prefix before a slash becomes a folder: "a/b/c.txt" adds "a" and "a/b". Without them, an
  // archive that lists no folders would have all its installed ones marked for removal.
  for (const auto& [key, index] : files_offered) {
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      parents.insert(key.substr(0, slash));
  }

  UpdatePlan plan;
  for (const auto& [key, index] : files_offered) {
    const archive::ZipEntry& entry = offered[index];
    const auto old = before.find(key);
    // A recorded folder where the archive now has a file counts as different, so the file is
    // fetched.
    const bool same = old != before.end() && !old->second->folder && old->second->size == entry.uncompressed_size &&
                      old->second->crc32 == entry.crc32;
    if (!same || broken.count(key)) plan.fetch.push_back(index);
  }
  // The map yields indexes in path order; sorting restores the order of the archive's index.
  std::sort(plan.fetch.begin(), plan.fetch.end());
  for (const RecordedFile& file : installed) {
    const std::string key = key_of(file.path, fold_case);
    if (file.folder) {
      if (!parents.count(key)) plan.remove_folders.push_back(file.path);
    } else if (!files_offered.count(key)) {
      // Names the path as recorded, not the folded key, so its original spelling is kept.
      plan.remove.push_back(file.path);
    }
  }
  // Innermost first: a folder is empty only once the folders in it are gone.
  std::sort(plan.remove_folders.begin(), plan.remove_folders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return plan;
}

std::vector<ByteSpan> entry_spans(const std::vector<archive::ZipEntry>& entries, const std::vector<std::size_t>& wanted,
                                  std::uint64_t bias, std::uint64_t directory_start) {
  // Takes in every entry, not just the wanted ones, since a span ends where its neighbour begins,
  // whether or not that neighbour is fetched.
  std::vector<std::uint64_t> starts;
  for (const archive::ZipEntry& entry : entries) starts.push_back(entry.local_header_offset + bias);
  std::sort(starts.begin(), starts.end());
  std::vector<ByteSpan> spans;
  for (const std::size_t index : wanted) {
    const std::uint64_t begin = entries.at(index).local_header_offset + bias;
    // Looks for a strictly greater start, so entries sharing an offset don't cut each other to
    // nothing. With starts 0, 100 and 250 and the directory at 400, the entry at 100 gives [100,
    // 250) and the last one [250, 400).
    const auto next = std::upper_bound(starts.begin(), starts.end(), begin);
    std::uint64_t end = next == starts.end() ? directory_start : *next;
    // A damaged index cannot make a span run backwards or past the directory.
    end = std::max(begin, std::min(end, std::max(directory_start, begin)));
    if (end > begin) spans.push_back({begin, end});
  }
  return spans;
}

std::vector<ByteSpan> merge_spans(std::vector<ByteSpan> spans, std::uint64_t gap) {
  // The single pass below compares each span with the last merged one only, which works only in
  // order of `begin`.
  std::sort(spans.begin(), spans.end(), [](const ByteSpan& a, const ByteSpan& b) { return a.begin < b.begin; });
  std::vector<ByteSpan> merged;
  for (const ByteSpan& span : spans) {
    // A distance equal to `gap` still joins: with a gap of 10, [0, 100) and [110, 200) become [0,
    // 200).
    if (!merged.empty() && span.begin <= merged.back().end + gap) {
      // The larger end is kept because a span may lie inside the previous one: [50, 100) after [0,
      // 300) must not shorten it.
      merged.back().end = std::max(merged.back().end, span.end);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

std::uint64_t spans_size(const std::vector<ByteSpan>& spans) {
  std::uint64_t total = 0;
  // Overlapping spans would be counted twice, so merge them first. Bytes between joined spans are
  // included, as they are downloaded too.
  for (const ByteSpan& span : spans) total += span.size();
  return total;
}

}  // namespace vh::games
