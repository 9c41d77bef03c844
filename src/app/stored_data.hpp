// The data the build stores inside the program: the page files and the window icon's pixels.
#pragma once

#include <cstdint>
#include <span>

#include "shell/stored_page.hpp"

namespace vh::app {

/** The page's files, brotli-compressed, keyed by URL path (generated from ui/dist at build time). */
std::span<const shell::StoredFile> stored_page_files();

/** The 32x32 window icon, straight RGBA, 4096 bytes. */
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace vh::app
