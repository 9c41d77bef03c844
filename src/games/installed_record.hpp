// What the launcher installed for a title, kept in its own data folder: the address, the server's name for the file
// (validator) and, for an archive, its index of files. Updates, checks and repairs start from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip_reader.hpp"
#include "platform/folders.hpp"
#include "util/result.hpp"

namespace vh::games {

/** One entry of the installed archive, as its central directory described it. */
struct RecordedFile {
  /** Where it was unpacked, relative to the game folder: "/"-separated UTF-8, as the unpacking named it. */
  std::string path;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t compressed_size = 0;
  std::uint32_t crc32 = 0;
  std::uint16_t method = 0;
  /** Of its local header in the archive file (bytes in front of the archive included). */
  std::uint64_t offset = 0;

  bool operator==(const RecordedFile&) const = default;
};

struct InstalledRecord {
  std::string url;
  bool archive = true;  // false: an installer, of which only the address and validator are kept
  /** A strong ETag (quotes kept) or a Last-Modified date; empty when the server sent neither. */
  std::string validator;
  std::uint64_t size = 0;
  std::vector<RecordedFile> files;  // in the archive's order; empty for an installer

  bool operator==(const InstalledRecord&) const = default;
};

/** "<launcher data>/installed/<folder name>.json"; empty without a launcher data folder (nothing is kept). */
std::filesystem::path installed_record_path(std::string_view title, const platform::Folders& folders);

/** Nothing when the title has no record, or an unreadable one (it is then made again at the next check). */
std::optional<InstalledRecord> read_installed_record(std::string_view title, const platform::Folders& folders);

/** Replaces the record whole (a crash leaves the old one or the new one). */
Result<void> write_installed_record(std::string_view title, const platform::Folders& folders,
                                    const InstalledRecord& record);

void remove_installed_record(std::string_view title, const platform::Folders& folders);

/**
 * Where the unpacking puts `entry`, relative to the game folder ("/"-separated UTF-8); nothing for a name it skips
 * (rooted, climbing out, holding a NUL byte, the folder itself).
 */
std::optional<std::string> unpacked_path(const archive::ZipEntry& entry);

/** The files and folders of an archive's index as the record keeps them; `bias` is added to every offset. */
std::vector<RecordedFile> recorded_files(const std::vector<archive::ZipEntry>& entries, std::uint64_t bias);

}  // namespace vh::games
