// The page files stored inside the program: brotli-compressed, keyed by URL path, served decompressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace vh::shell {

struct StoredFile {
  std::string_view path;  // URL path, "/index.html"
  const std::uint8_t* data;
  std::size_t size;           // compressed
  std::size_t original_size;  // decompressed
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const StoredFile> files) : files_(files) {}

  /** The file stored under exactly this URL path (case-sensitive, no normalisation), or null. */
  const StoredFile* find(std::string_view path) const;
  std::span<const StoredFile> files() const { return files_; }

 private:
  std::span<const StoredFile> files_;
};

/** The content type served for a path, from its extension; unknown ones are served as octet streams. */
std::string_view content_type_for(std::string_view path);

/** The file's original bytes. Fails when the stored data is not a complete brotli stream of that size. */
Result<std::string> decompress(const StoredFile& file);

}  // namespace vh::shell
