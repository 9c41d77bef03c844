/*
 * Translates between the DevTools protocol's values and WebView2's. The functions keep no changing
 * state and don't call each other, so they need no order of calls. The web view uses the resource
 * context to match a paused request against its filters, and at the top document's load event it
 * passes in the error-page flag and handler status gathered since the navigation began.
 */
#include "protocol_mapping.hpp"

#include <utility>

namespace vh::webview2_double {

COREWEBVIEW2_WEB_RESOURCE_CONTEXT resource_context(const std::string& type) {
  static const std::pair<const char*, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> kTypes[] = {
      {"Document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
      {"Stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
      {"Image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
      {"Media", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA},
      {"Font", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT},
      {"Script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
      {"XHR", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST},
      {"Fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH},
      {"EventSource", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE},
      {"WebSocket", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET},
      {"Manifest", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST},
      {"Ping", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING},
  };
  for (const auto& [name, context] : kTypes) {
    if (type == name) return context;
  }
  return COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

NavigationResult navigation_result(bool error_page, int handler_status) {
  const bool http_error = handler_status >= 400;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  // This is decided apart from success, so an error page with status 401 also reports this status.
  if (handler_status == 401) status = COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED;
  return {!error_page && !http_error, status};
}

nlohmann::json header_list(const std::string& headers) {
  nlohmann::json list = nlohmann::json::array();
  std::size_t start = 0;
  while (start < headers.size()) {
    // Stopping at either character leaves an empty line between CR and LF, which the colon test
    // drops.
    std::size_t end = headers.find_first_of("\r\n", start);
    if (end == std::string::npos) end = headers.size();
    const std::string line = headers.substr(start, end - start);
    if (const auto colon = line.find(':'); colon != std::string::npos && colon > 0) {
      std::string value = line.substr(colon + 1);
      // For a blank value the search gives npos, and the erase then empties it.
      value.erase(0, value.find_first_not_of(" \t"));
      list.push_back({{"name", line.substr(0, colon)}, {"value", value}});
    }
    start = end + 1;
  }
  return list;
}

}  // namespace vh::webview2_double
