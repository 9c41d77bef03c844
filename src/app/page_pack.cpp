// Compressing the page files and rendering the generated source that embeds them.
#include "app/page_pack.hpp"

#include <brotli/encode.h>

#include <cstdio>

namespace vh::app {

namespace {

void append_bytes(std::string& out, const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out.append(i % 24 == 0 ? "\n   " : "");
    out.append(" 0x");
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
    out.push_back(',');
  }
  out.append("\n");
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

Result<std::vector<std::uint8_t>> compress_brotli(std::string_view data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 1);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data())) {
    return make_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

Result<std::string> render_stored_data_source(const std::vector<PackedFile>& files, std::string_view icon_rgba) {
  std::string out =
      "// Generated at build time from the built page and the window icon: do not edit.\n"
      "#include \"app/stored_data.hpp\"\n\nnamespace {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto packed = compress_brotli(files[i].content);
    if (!packed) return packed.error();
    out += "alignas(16) const std::uint8_t file" + std::to_string(i) + "[] = {";
    append_bytes(out, packed->data(), packed->size());
    out += "};\nconstexpr std::size_t file" + std::to_string(i) + "_size = " + std::to_string(files[i].content.size()) +
           ";\n";
  }
  out += "const std::uint8_t icon[] = {";
  append_bytes(out, reinterpret_cast<const std::uint8_t*>(icon_rgba.data()), icon_rgba.size());
  out += "};\n}  // namespace\n\nnamespace vh::app {\n\n";
  out += "std::span<const shell::StoredFile> stored_page_files() {\n  static const shell::StoredFile files[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string n = std::to_string(i);
    out += "      {" + quoted(files[i].url_path) + ", file" + n + ", sizeof file" + n + ", file" + n + "_size},\n";
  }
  out += "  };\n  return files;\n}\n\n";
  out += "std::span<const std::uint8_t> window_icon_rgba() { return icon; }\n\n}  // namespace vh::app\n";
  return out;
}

}  // namespace vh::app
