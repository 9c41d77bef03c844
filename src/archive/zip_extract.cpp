// Unpacking an archive into a folder: name rules, folders made on the way, files replaced, nothing written outside.
#include "archive/zip_extract.hpp"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "archive/entry_name.hpp"
#include "archive/zip_reader.hpp"
#include "util/job_pool.hpp"
#include "util/text.hpp"

namespace vh::archive {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string errno_text(int error, const char* fallback) { return error ? vh::errno_text(error) : fallback; }

bool within(const fs::path& base, const fs::path& path) {
  auto step = path.begin();
  for (const auto& base_step : base) {
    if (step == path.end() || *step != base_step) return false;
    ++step;
  }
  return true;
}

// The failure of the earliest entry that failed: what unpacking one entry after the other would have reported.
class FirstFailure {
 public:
  void note(std::size_t index, Error error) {
    std::lock_guard lock(mutex_);
    if (index >= first_.load()) return;
    error_ = std::move(error);
    first_.store(index);
  }
  /** An entry before `index` failed: the work on `index` is of no use. */
  bool before(std::size_t index) const { return first_.load() < index; }
  Result<void> result() const {
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return success();
  }

 private:
  mutable std::mutex mutex_;
  std::atomic<std::size_t> first_{std::numeric_limits<std::size_t>::max()};
  std::optional<Error> error_;
};

// Entries are looked at, and their files and folders made, one after the other in index order, on the calling
// thread; their contents are unpacked by a few threads side by side. The outcome is the one of unpacking in
// order: the earliest failing entry's error, and no entry begun after a failure is seen.
class Extractor {
 public:
  Extractor(ZipReader& reader, fs::path root, fs::path archive, const ExtractOptions& options)
      : reader_(reader), root_(std::move(root)), archive_(std::move(archive)), options_(options) {}

  Result<void> run() {
    if (options_.before_writing) {
      if (auto allowed = options_.before_writing(reader_); !allowed) return allowed;
    }
    {
      JobPool writers(options_.workers ? options_.workers : worker_count(kMostWorkers), options_.worker_start);
      std::unordered_set<std::string> given;  // files handed to the writers, by folded relative name
      for (std::size_t index = 0; index < reader_.size() && !failures_.before(index); ++index) {
        if (options_.before_entry) options_.before_entry(index);
        if (cancelled()) {
          failures_.note(index, make_error("cancelled"));
          break;
        }
        const SafeName name = safe_name(reader_.entry(index).name);
        if (name.verdict != SafeName::Verdict::kUse) continue;
        if (name.folder) {
          auto made = folder(name.parts, name.parts.size());
          if (!made) {
            failures_.note(index, made.error());
            break;
          }
          continue;
        }
        if (options_.only && !options_.only(index)) continue;
        // The same file twice: the later one replaces the earlier, which must be written and closed first.
        if (!given.insert(fold_ascii(join(name.parts))).second) writers.wait_idle();
        auto job = open_file(index, name);
        if (!job) {
          failures_.note(index, job.error());
          break;
        }
        writers.submit([this, file = std::make_shared<OpenFile>(std::move(*job))] { write(*file); });
      }
    }
    return failures_.result();
  }

 private:
  struct Folder {
    fs::path path;  // as written, under the target folder
    fs::path real;  // with links resolved, for comparing with the archive's own path
  };

  // Walks the first `count` steps from the target folder, creating what is missing. Steps that already exist are
  // resolved once per run: a link (or junction) leading outside the target folder stops the unpacking.
  Result<Folder> folder(const std::vector<std::string>& parts, std::size_t count) {
    Folder current{root_, root_};
    std::string relative;
    for (std::size_t i = 0; i < count; ++i) {
      relative += parts[i];
      relative += '/';
      current.path /= from_utf8(parts[i]);
      if (auto known = known_.find(relative); known != known_.end()) {
        current.real = known->second;
        continue;
      }
      if (options_.unpacked) options_.unpacked->push_back(current.path);
      std::error_code error;
      const auto status = fs::symlink_status(current.path, error);
      if (status.type() == fs::file_type::not_found) {
        if (fs::create_directory(current.path, error)) {
          if (options_.created) options_.created->push_back(current.path);
          current.real /= from_utf8(parts[i]);
          known_.emplace(relative, current.real);
          continue;
        }
        if (error) return make_error("cannot create folder '" + utf8(current.path) + "': " + error.message());
      } else if (error) {
        return make_error("cannot examine '" + utf8(current.path) + "': " + error.message());
      }
      const fs::path real = fs::canonical(current.path, error);
      if (error) return make_error("cannot examine '" + utf8(current.path) + "': " + error.message());
      if (!within(root_, real)) {
        return make_error("refusing to write through '" + utf8(current.path) + "': it leads outside '" + utf8(root_) + "'");
      }
      if (!fs::is_directory(real, error)) {
        return make_error("cannot create folder '" + utf8(current.path) + "': " +
                          std::make_error_code(std::errc::file_exists).message());
      }
      current.real = real;
      known_.emplace(relative, real);
    }
    return current;
  }

  struct OpenFile {
    std::size_t index;
    fs::path path;
    std::ofstream out;
  };

  Result<OpenFile> open_file(std::size_t index, const SafeName& name) {
    const ZipEntry& entry = reader_.entry(index);
    auto readable = reader_.check_readable(index);
    if (!readable) return readable.error();
    auto parent = folder(name.parts, name.parts.size() - 1);
    if (!parent) return parent.error();
    const fs::path leaf = from_utf8(name.parts.back() + options_.staged_ending);
    const fs::path path = parent->path / leaf;
    std::error_code error;
    if (!archive_.empty() && equal_ignoring_ascii_case(utf8(leaf), utf8(archive_.filename())) &&
        fs::equivalent(parent->real / leaf, archive_, error)) {
      return make_error("entry '" + display_name(entry) + "' would overwrite the archive being unpacked");
    }

    // Replace rather than write through: an old file may be a link to somewhere else, or share its data with
    // another name (a hard link), or be a running program.
    const auto status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::directory) {
      return make_error("cannot create file '" + utf8(path) + "': " +
                        std::make_error_code(std::errc::is_a_directory).message());
    }
    if (status.type() != fs::file_type::not_found && !error && !fs::remove(path, error) && error) {
      // Windows refuses to delete a read-only file; an update of the game must still replace it.
      std::error_code ignored;
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ignored);
      if (!fs::remove(path, error) && error) return make_error("cannot replace '" + utf8(path) + "': " + error.message());
    }

    const bool replacing = status.type() != fs::file_type::not_found;
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return make_error("cannot create file '" + utf8(path) + "': " + errno_text(errno, "open failed"));
    if (options_.created && !replacing) options_.created->push_back(path);
    if (options_.unpacked) options_.unpacked->push_back(path);
    if (options_.staged && !options_.staged_ending.empty())
      options_.staged->emplace_back(path, parent->path / from_utf8(name.parts.back()));
    return OpenFile{index, path, std::move(out)};
  }

  // On a writer thread.
  void write(OpenFile& file) {
    auto written = copy(file);
    if (!written) failures_.note(file.index, written.error());
  }

  Result<void> copy(OpenFile& file) {
    std::ofstream& out = file.out;
    const fs::path& path = file.path;
    auto copied = reader_.read(file.index, [&](std::span<const std::uint8_t> bytes) -> Result<void> {
      if (cancelled()) return make_error("cancelled");
      if (failures_.before(file.index)) return make_error("an earlier entry failed");
      errno = 0;
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!out) return make_error("cannot write '" + utf8(path) + "': " + errno_text(errno, "write failed"));
      return success();
    });
    errno = 0;
    out.close();
    if (copied && out.fail()) copied = make_error("cannot write '" + utf8(path) + "': " + errno_text(errno, "close failed"));
    if (!copied) {
      // A damaged entry must not look installed.
      std::error_code error;
      fs::remove(path, error);
      return copied;
    }
    return keep_executable(reader_.entry(file.index), path);
  }

  // Programs packed on Unix keep their exec bits; the new file's read bits (already shaped by the umask) say for whom.
  static Result<void> keep_executable(const ZipEntry& entry, const fs::path& path) {
    const auto mode = entry.unix_mode();
    if (!mode || (*mode & 0111) == 0) return success();
    const std::uint32_t type = *mode & 0170000;
    if (type != 0 && type != 0100000) return success();
    std::error_code error;
    const fs::perms current = fs::status(path, error).permissions();
    if (error) return make_error("cannot examine '" + utf8(path) + "': " + error.message());
    const auto readable = static_cast<unsigned>(current & (fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read));
    fs::permissions(path, static_cast<fs::perms>(readable >> 2), fs::perm_options::add, error);
    if (error) return make_error("cannot make '" + utf8(path) + "' executable: " + error.message());
    return success();
  }

  bool cancelled() const { return options_.cancelled && options_.cancelled(); }

  static std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const auto& part : parts) joined.append(part).push_back('/');
    return joined;
  }

  // Side by side, a few entries already keep a small machine busy; more would only hold more buffers.
  static constexpr std::size_t kMostWorkers = 4;

  ZipReader& reader_;
  const fs::path root_;
  const fs::path archive_;
  const ExtractOptions& options_;
  std::unordered_map<std::string, fs::path> known_;  // folders created or checked in this run, by relative path
  FirstFailure failures_;
};

Result<void> extract_with(ZipReader& reader, const fs::path& archive_path, const fs::path& target_folder,
                          const ExtractOptions& options);

}  // namespace

Result<void> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target_folder) {
  return extract_zip(archive_path, target_folder, ExtractOptions{});
}

Result<void> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target_folder,
                         const ExtractOptions& options) {
  auto reader = ZipReader::open(archive_path);
  if (!reader) return reader.error();
  return extract_with(*reader, archive_path, target_folder, options);
}

Result<void> extract_zip(std::unique_ptr<ByteSource> source, const std::filesystem::path& archive_path,
                         const std::filesystem::path& target_folder, const ExtractOptions& options) {
  auto reader = ZipReader::open_source(std::move(source), utf8(archive_path));
  if (!reader) return reader.error();
  return extract_with(*reader, archive_path, target_folder, options);
}

Result<void> extract_zip(ZipReader& reader, const std::filesystem::path& archive_path,
                         const std::filesystem::path& target_folder, const ExtractOptions& options) {
  return extract_with(reader, archive_path, target_folder, options);
}

namespace {

Result<void> extract_with(ZipReader& reader, const fs::path& archive_path, const fs::path& target_folder,
                          const ExtractOptions& options) {
  std::error_code error;
  fs::create_directories(target_folder, error);
  if (error) return make_error("cannot create folder '" + utf8(target_folder) + "': " + error.message());
  const fs::path root = fs::canonical(target_folder, error);
  if (error) return make_error("cannot examine '" + utf8(target_folder) + "': " + error.message());
  // An archive still arriving may not be on disk yet: its folder is.
  fs::path archive = fs::weakly_canonical(archive_path, error);
  if (error) archive.clear();
  return Extractor(reader, root, archive, options).run();
}

}  // namespace

}  // namespace vh::archive
