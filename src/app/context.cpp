// The launcher's application context.
#include "app/context.hpp"

#include "app/identity.hpp"
#include "app/stored_data.hpp"
#include "platform/folders.hpp"

namespace vh::app {

// Fills the launcher's context from the identity constants, the stored page files and icon, and
// the user's folders. Each stored or looked-up part is checked as it is added, and the first one
// that fails ends the build with an error instead of a partial context.
Result<shell::ApplicationContext> build_context(bool automation_allowed) {
  shell::ApplicationContext context;
  context.product_name = kProductName;
  context.version = kVersion;
  context.identifier = kIdentifier;
  context.origin_scheme = kOriginScheme;
  context.origin_host = kOriginHost;

  context.window.label = kMainWindowLabel;
  context.window.title = kProductName;
  context.window.width = 1280;
  context.window.height = 720;
  context.window.maximized = true;
  context.window.resizable = true;
  context.window.decorations = true;
  context.window.page = kPageDocument;

  context.assets = shell::AssetTable(stored_page_files());
  // The table must be filled before this lookup, which uses the path the window will open.
  if (!context.assets.find(context.window.page)) {
    return make_error("the page document " + context.window.page + " is not stored in the program");
  }

  context.icon = {32, 32, window_icon_rgba()};
  // Four bytes per pixel: exactly 4096 bytes are accepted.
  if (context.icon.rgba.size() != 32 * 32 * 4) return make_error("the stored window icon is not 32x32 RGBA");

  context.web_profile = platform::Folders::from_environment().web_profile;
  if (context.web_profile.empty()) return make_error("no folder for the web profile");
  context.automation_allowed = automation_allowed;
  return context;
}

}  // namespace vh::app
