// The web view's profile folder and renderer on WebKitGTK.
#include "shell/webkitgtk/web_profile.hpp"

#include <webkit2/webkit2.h>

#include <system_error>

namespace vh::shell {

void choose_renderer() {
  if (g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") || g_getenv("WEBKIT_FORCE_DMABUF_RENDERER")) return;
  bool render_node = false;
  if (GDir* devices = g_dir_open("/dev/dri", 0, nullptr)) {
    while (const char* name = g_dir_read_name(devices)) render_node = render_node || g_str_has_prefix(name, "renderD");
    g_dir_close(devices);
  }
  if (!render_node) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

WebKitWebsiteDataManager* make_profile_data(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", (folder / "data").c_str(), "base-cache-directory", (folder / "cache").c_str(), nullptr);
  // Tracking prevention blocks the service's cookies outright.
  webkit_website_data_manager_set_itp_enabled(data_manager, FALSE);
  // The data manager alone keeps no cookies between runs; the SQLite store does.
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data_manager);
  webkit_cookie_manager_set_persistent_storage(cookies, (folder / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // The service lives on another origin than the page: its session cookie is "third party" to us.
  webkit_cookie_manager_set_accept_policy(cookies, WEBKIT_COOKIE_POLICY_ACCEPT_ALWAYS);
  return data_manager;
}

}  // namespace vh::shell
