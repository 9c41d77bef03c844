// Unpacking a game archive into its folder, with the entry-name rules that keep every file inside it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace vh::archive {

class ByteSource;
class ZipReader;

/** What an install adds to a plain unpacking: a way to stop it, a last check before writing, a record. */
struct ExtractOptions {
  /** Polled before every entry and every unpacked chunk; true stops the unpacking with the text "cancelled". */
  std::function<bool()> cancelled;
  /** Runs once the archive's index is read, before anything is written; its error stops the unpacking. */
  std::function<Result<void>(const ZipReader&)> before_writing;
  /** When set, receives every file and folder the unpacking created (not those it replaced), in creation order. */
  std::vector<std::filesystem::path>* created = nullptr;
  /**
   * When set, receives every file and folder of the archive as it is unpacked (made, replaced or already there),
   * on the calling thread.
   */
  std::vector<std::filesystem::path>* unpacked = nullptr;
  /** Runs on the calling thread before each entry is looked at, with its index. */
  std::function<void(std::size_t index)> before_entry;
  /** When set, only the files of the entries it says yes to are written (folders are all made). */
  std::function<bool(std::size_t index)> only;
  /**
   * When not empty, each file is written beside its final name, under that name plus this ending, and left there
   * for the caller to rename into place (`staged` lists them): the file of that name stays as it was meanwhile.
   */
  std::string staged_ending;
  /** With `staged_ending`: receives each file written beside its final name, and that final name. */
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>>* staged = nullptr;
  /** Threads unpacking entries side by side; 0: one per processor, at most four. */
  std::size_t workers = 0;
  /** Runs first on each of those threads. */
  std::function<void()> worker_start;
};

/**
 * Unpacks every entry of the ZIP archive at `archive_path` into `target_folder`: files and folders are made in
 * index order, contents are unpacked a few entries side by side. A failure is the earliest failing entry's.
 */
Result<void> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target_folder);
Result<void> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target_folder,
                         const ExtractOptions& options);
/**
 * The same from any byte source (an archive still arriving): `archive_path` names it in error texts and is the
 * file no entry may overwrite.
 */
Result<void> extract_zip(std::unique_ptr<ByteSource> source, const std::filesystem::path& archive_path,
                         const std::filesystem::path& target_folder, const ExtractOptions& options);
/** The same from a reader already open (an archive whose index was read first). */
Result<void> extract_zip(ZipReader& reader, const std::filesystem::path& archive_path,
                         const std::filesystem::path& target_folder, const ExtractOptions& options);

}  // namespace vh::archive
