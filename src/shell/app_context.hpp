// The application context: everything the shell needs to open the main window, built before the event loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "shell/stored_page.hpp"

namespace vh::shell {

struct WindowDefinition {
  std::string label;
  std::string title;
  int width = 0;  // the size the window takes when restored from maximized
  int height = 0;
  bool maximized = false;
  bool resizable = true;
  bool decorations = true;
  std::string page;  // URL path of the page document in the asset table
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string origin_scheme;  // the page's own origin is origin_scheme://origin_host
  std::string origin_host;
  WindowDefinition window;
  AssetTable assets;
  WindowIcon icon;
  std::filesystem::path web_profile;  // cookies and storage that persist between runs
  bool automation_allowed = false;    // only the test build sets this

  std::string origin() const { return origin_scheme + "://" + origin_host; }
  std::string page_url() const { return origin() + window.page; }
};

}  // namespace vh::shell
