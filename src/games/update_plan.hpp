// What an update or a repair must fetch: the entries of the new archive that are new or differ from what was
// installed (or were found damaged), the files to take away, and the byte spans of the archive that hold them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "archive/zip_reader.hpp"
#include "games/installed_record.hpp"

namespace vh::games {

struct UpdatePlan {
  /** Indexes, in the new archive's index, of the files to fetch, in archive order. */
  std::vector<std::size_t> fetch;
  /** Installed files (record paths) that the new archive no longer holds. */
  std::vector<std::string> remove;
  /** Installed folders the new archive no longer holds, innermost first: taken away when empty. */
  std::vector<std::string> remove_folders;

  bool empty() const { return fetch.empty() && remove.empty() && remove_folders.empty(); }
};

/**
 * Compares the installed files with the new archive's index by path (ASCII case folded when `fold_case`, as
 * Windows names files): a file is fetched when it is new, its size or CRC-32 differs, or its path is in `damaged`.
 * Files the user made, which neither index holds, are never named.
 */
UpdatePlan plan_update(const std::vector<RecordedFile>& installed, const std::vector<archive::ZipEntry>& offered,
                       const std::set<std::string>& damaged, bool fold_case);

/** A stretch of the archive file, [begin, end). */
struct ByteSpan {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::uint64_t size() const { return end - begin; }
  bool operator==(const ByteSpan&) const = default;
};

/**
 * The bytes of each entry in `wanted`: from its local header to the next entry's (or the central directory's
 * `directory_start`), which covers its name, data and data descriptor. `bias` is added to the index's offsets.
 */
std::vector<ByteSpan> entry_spans(const std::vector<archive::ZipEntry>& entries, const std::vector<std::size_t>& wanted,
                                  std::uint64_t bias, std::uint64_t directory_start);

/** Sorted, with spans less than `gap` bytes apart joined: one request costs more than a few bytes more. */
std::vector<ByteSpan> merge_spans(std::vector<ByteSpan> spans, std::uint64_t gap);

/** The answer to "is there an update?". */
struct UpdateCheck {
  bool update = false;
  /** What the update would download (the entries' spans, or the whole file when the server sends no parts). */
  std::uint64_t download_size = 0;
};

/** What a plan costs to fetch: the merged spans' bytes. */
std::uint64_t spans_size(const std::vector<ByteSpan>& spans);

}  // namespace vh::games
