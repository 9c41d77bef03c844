// Unpacking a game archive into its folder, with the entry-name rules that keep every file inside it.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace vh::archive {

/** Unpacks every entry of the ZIP archive at `archive_path` into `target_folder`, in index order. */
Result<void> extract_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target_folder);

}  // namespace vh::archive
