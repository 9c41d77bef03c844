// The record of what was installed, as JSON in the launcher's data folder.
#include "games/installed_record.hpp"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "archive/entry_name.hpp"
#include "games/discovery.hpp"
#include "games/text.hpp"
#include "platform/files.hpp"
#include "util/log.hpp"

namespace vh::games {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

json file_json(const RecordedFile& file) {
  return {{"path", file.path},         {"folder", file.folder}, {"size", file.size},
          {"compressedSize", file.compressed_size}, {"crc32", file.crc32}, {"method", file.method},
          {"offset", file.offset}};
}

// A missing key makes at() throw, and a value of the wrong type makes get() throw, so one bad
// entry makes read_installed_record give up the whole record instead of returning a shortened
// list.
RecordedFile file_of(const json& item) {
  RecordedFile file;
  file.path = item.at("path").get<std::string>();
  file.folder = item.at("folder").get<bool>();
  file.size = item.at("size").get<std::uint64_t>();
  file.compressed_size = item.at("compressedSize").get<std::uint64_t>();
  file.crc32 = item.at("crc32").get<std::uint32_t>();
  file.method = item.at("method").get<std::uint16_t>();
  file.offset = item.at("offset").get<std::uint64_t>();
  return file;
}

}  // namespace

fs::path installed_record_path(std::string_view title, const platform::Folders& folders) {
  // Without a data folder (a test's folders) nothing is kept: never a path relative to wherever we run.
  if (folders.launcher_data.empty()) return {};
  return folders.launcher_data / "installed" / path_from_utf8(folder_name(title) + ".json");
}

std::optional<InstalledRecord> read_installed_record(std::string_view title, const platform::Folders& folders) {
  const fs::path path = installed_record_path(title, folders);
  std::error_code error;
  // A title without a record is an ordinary case and returns nothing silently; what fails inside
  // the try block is logged as well.
  if (path.empty() || !fs::exists(path, error)) return std::nullopt;
  try {
    std::ifstream file(path, std::ios::binary);
    // Throws on empty or malformed text, which the catch below turns into "no record".
    const json content = json::parse(file);
    InstalledRecord record;
    record.url = content.at("downloadUrl").get<std::string>();
    // Any other kind reads as an installer; only a missing or non-text kind makes the record
    // unreadable.
    record.archive = content.at("kind").get<std::string>() == "archive";
    record.validator = content.at("validator").get<std::string>();
    record.size = content.at("size").get<std::uint64_t>();
    for (const json& item : content.at("files")) record.files.push_back(file_of(item));
    return record;
  } catch (const std::exception& problem) {
    log::line("installed record of " + utf8_of(path) + " unreadable: " + problem.what());
    return std::nullopt;
  }
}

Result<void> write_installed_record(std::string_view title, const platform::Folders& folders,
                                    const InstalledRecord& record) {
  // Made an array from the start, so that a record without files is written as [] and not as null.
  json files = json::array();
  for (const RecordedFile& file : record.files) files.push_back(file_json(file));
  const json content = {{"downloadUrl", record.url},
                        {"kind", record.archive ? "archive" : "installer"},
                        {"validator", record.validator},
                        {"size", record.size},
                        {"files", files}};
  const fs::path path = installed_record_path(title, folders);
  // Without a data folder this succeeds with nothing written, so success does not prove that a
  // record exists.
  if (path.empty()) return success();
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return make_error("cannot create " + utf8_of(path.parent_path()) + ": " + error.message());
  // += extends the file name without adding a path component: "Game.json" gives "Game.json.new" in
  // the same folder.
  fs::path scratch = path;
  scratch += ".new";
  // With the replace handler, bytes that are not valid UTF-8 are written as U+FFFD; the default
  // handler would throw here, outside any try block.
  return platform::write_file_whole(path, scratch, content.dump(1, ' ', false, json::error_handler_t::replace));
}

void remove_installed_record(std::string_view title, const platform::Folders& folders) {
  const fs::path path = installed_record_path(title, folders);
  std::error_code error;
  // The error is dropped: removing a record that does not exist counts as done.
  if (!path.empty()) fs::remove(path, error);
}

std::optional<std::string> unpacked_path(const archive::ZipEntry& entry) {
  const archive::SafeName name = archive::safe_name(entry.name);
  if (name.verdict != archive::SafeName::Verdict::kUse) return std::nullopt;
  std::string path;
  // The separator goes in front of each part but the first, so "data" and "maps" give "data/maps"
  // with no slash at either end.
  for (const std::string& part : name.parts) {
    if (!path.empty()) path += '/';
    path += part;
  }
  return path;
}

std::vector<RecordedFile> recorded_files(const std::vector<archive::ZipEntry>& entries, std::uint64_t bias) {
  std::vector<RecordedFile> files;
  for (const archive::ZipEntry& entry : entries) {
    std::optional<std::string> path = unpacked_path(entry);
    // Skipped names leave no gap, so a position in the result need not match the position in
    // `entries`.
    if (!path) continue;
    // The bias turns the index's offset into one in the file itself: a header listed at 100 with a
    // bias of 512 is recorded at 612.
    files.push_back({std::move(*path), archive::safe_name(entry.name).folder, entry.uncompressed_size,
                     entry.compressed_size, entry.crc32, entry.method, entry.local_header_offset + bias});
  }
  return files;
}

}  // namespace vh::games
