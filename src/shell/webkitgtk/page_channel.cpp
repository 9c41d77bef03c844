// The page's channel on WebKitGTK: the document-start script and its secret.
#include "shell/webkitgtk/page_channel.hpp"

#include <random>

namespace vh::shell {

PageChannel::PageChannel() {
  std::random_device random;
  constexpr char kHex[] = "0123456789abcdef";
  // Thirty-two digits of four bits each make 128 bits. 16 divides the 2^32 values of a 32-bit draw
  // evenly, so the remainder favours no digit: a draw of 29 gives 29 % 16 = 13, which is 'd'.
  for (int i = 0; i < 32; ++i) secret_.push_back(kHex[random() % 16]);
}

std::string PageChannel::start_script(const std::string& origin) const {
  // dump() adds the quotes and escapes, so a quote or backslash in the origin cannot end the
  // JavaScript literal early.
  const std::string origin_literal = nlohmann::json(origin).dump();
  const std::string secret_literal = nlohmann::json(secret_).dump();
  // Each command's answer comes back through the message's own reply: the id only numbers them.
  return "(() => {\n"
         "  if (location.origin !== " + origin_literal + ") return;\n"
         "  const handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  if (!handlers) return;\n"
         "  const commands = handlers." + std::string(kCommandHandler) + ";\n"
         "  const links = handlers." + std::string(kLinkHandler) + ";\n"
         "  const secret = " + secret_literal + ";\n"
         "  let id = 0;\n"
         "  Object.defineProperty(window, '__vhHost', {\n"
         "    value: Object.freeze({ postMessage: (message) => commands.postMessage(\n"
         "      { secret, id: ++id, command: message.command, args: message.args }) }),\n"
         "    configurable: false, writable: false, enumerable: false });\n"
         "  (" + std::string(link_opener_function()) + ")((url) => links.postMessage({ secret, openLink: url }));\n"
         "})();\n";
}

bool PageChannel::carries_secret(const nlohmann::json& message) const {
  // Text that message_of() could not parse arrives as a discarded value and is turned away here,
  // like an array or a number.
  if (!message.is_object()) return false;
  const auto given = message.find("secret");
  // The type is tested before get_ref(), which throws on anything but a string.
  return given != message.end() && given->is_string() && given->get_ref<const std::string&>() == secret_;
}

}  // namespace vh::shell
