// Build-time side of the stored page: compressing the page files and writing them out as C++ source.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vh::app {

/** Brotli at its strongest setting: this runs once per build, the program reads the result on every start. */
Result<std::vector<std::uint8_t>> compress_brotli(std::string_view data);

struct PackedFile {
  std::string url_path;
  std::string content;  // original bytes
};

/** C++ source defining vh::app::stored_page_files() and vh::app::window_icon_rgba() over these bytes. */
Result<std::string> render_stored_data_source(const std::vector<PackedFile>& files, std::string_view icon_rgba);

}  // namespace vh::app
