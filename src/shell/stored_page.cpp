// Looking up and decompressing the stored page files.
#include "shell/stored_page.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vh::shell {

const StoredFile* AssetTable::find(std::string_view path) const {
  const auto it = std::find_if(files_.begin(), files_.end(), [&](const StoredFile& file) { return file.path == path; });
  // The pointer leads into the array behind the span, not into the table, so it stays usable only
  // as long as that array does.
  return it == files_.end() ? nullptr : &*it;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  const auto slash = path.rfind('/');
  // Only the last segment is searched for a dot: "/v1.2/readme" has no extension, where searching
  // the whole path would yield ".2/readme".
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // The dot is kept and the last one counts, so "/app.min.js" gives ".js". The comparison is
    // case-sensitive: "/a.PNG" ends up as an octet stream.
    const auto extension = name.substr(dot);
    for (const auto& [known, type] : types) {
      if (known == extension) return type;
    }
  }
  return "application/octet-stream";
}

Result<std::string> decompress(const StoredFile& file) {
  std::string out(file.original_size, '\0');
  // Goes in as the room available in the buffer and comes back as the number of bytes written.
  std::size_t decoded_size = out.size();
  // One extra byte of room would let a longer stream show itself; the exact size check below catches it too.
  const auto status = BrotliDecoderDecompress(file.size, file.data, &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream shorter than recorded decodes successfully but would leave zero bytes at the end of
  // the buffer; only the size comparison notices it.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != file.original_size) {
    return make_error("stored file " + std::string(file.path) + " is damaged");
  }
  return out;
}

}  // namespace vh::shell
