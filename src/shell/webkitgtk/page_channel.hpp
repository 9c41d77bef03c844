// How our page's top frame reaches the host on WebKitGTK, and how the host knows it is our page.
//
// WebKitGTK tells a message handler nothing about the frame that posted, and every frame of the view can reach
// the handlers. So the document-start script, placed into the top frame only and acting only when that frame's
// document is of the page's origin, holds a secret drawn at start-up and adds it to every message; the page
// reaches the host through `window.__vhHost`, which it cannot be given by anyone else. A message without the
// secret, from whatever frame, is not our page's.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/link_opener.hpp"

namespace vh::shell {

class PageChannel {
 public:
  /** The script message handlers: commands (answered through each message's own reply), and taken-over links. */
  static constexpr std::string_view kCommandHandler = "vh";
  static constexpr std::string_view kLinkHandler = kLinkOpenerHandler;

  /** Draws the secret. */
  PageChannel();

  /**
   * The document-start script for the top frame of a document of `origin`: `window.__vhHost` and the link
   * opener, both posting in the bridge's message form with the secret added.
   */
  std::string start_script(const std::string& origin) const;

  /** Whether a handler's message carries the secret (the view must also still show our page: the caller's part). */
  bool carries_secret(const nlohmann::json& message) const;

 private:
  std::string secret_;
};

}  // namespace vh::shell
