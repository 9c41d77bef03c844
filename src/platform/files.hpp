// Files that must survive a crash: flushing to the disk, replacing a file whole, and a claim that dies with us.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "util/result.hpp"

namespace vh::platform {

/** Waits until the file's content is on the disk, not only in the system's cache. */
Result<void> flush_file(const std::filesystem::path& file);

/**
 * Waits until the folder's entries (names made, renamed or removed in it) are on the disk. Windows keeps a
 * folder's entries in the file system's own journal and has no such call for folders: nothing to do there.
 */
Result<void> flush_folder(const std::filesystem::path& folder);

/**
 * Replaces `file` by `content` so that a crash at any instant leaves either the old file or the new one whole:
 * written beside it under `scratch`, flushed, then renamed over it, the folder flushed last.
 */
Result<void> write_file_whole(const std::filesystem::path& file, const std::filesystem::path& scratch,
                              std::string_view content);

/**
 * Renames `from` over `file` in one step: whoever opens `file` meanwhile finds the old file or the new one whole.
 * A read-only `file` is replaced too. The folder's change is not flushed (flush_folder does it, once for many).
 */
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& file);

/**
 * An exclusive claim on a file, held by this process until the object is destroyed, which also deletes the file.
 * The system drops the claim with the process whatever ends it, so a crash never leaves a claim that blocks.
 */
class FileClaim {
 public:
  virtual ~FileClaim() = default;
};

/**
 * Claims `file` (made when missing; its folder must exist). Nothing when another holder has it, in this process
 * or another; an error when the file cannot be made or opened.
 */
Result<std::unique_ptr<FileClaim>> try_claim_file(const std::filesystem::path& file);

}  // namespace vh::platform
