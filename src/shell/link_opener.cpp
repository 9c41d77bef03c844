// The click watcher that sends outside links to the system's handlers instead of navigating the web view.
#include "shell/link_opener.hpp"

#include <string>

namespace vh::shell {

std::string_view link_opener_function() {
  // Only these clicks are taken over: not handled by the page, main button, no Meta/Alt, a link with an
  // address in the click path, opening elsewhere ("_blank", or Ctrl/Shift held), to a scheme the desktop
  // handles. Everything else behaves as usual. The decision waits for the bubble phase on window, after the
  // page's own handlers on the way, so a preventDefault of theirs is seen. A page handler that stops the
  // click's propagation hides it from us; its default action then meets the shell's navigation rule.
  static constexpr std::string_view source = R"JS(((openLink) => {
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find(
      (node) => (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.hasAttribute('href'));
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    openLink(url.href);
  });
}))JS";
  return source;
}

std::string_view link_opener_script() {
  static const std::string source = std::string(R"JS((() => {
  // WebKit's message handler, or WebView2's message port: whichever this web view has.
  const webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vhOpenLink;
  const webview = window.chrome && window.chrome.webview;
  const send = webkitChannel ? (address) => webkitChannel.postMessage(address)
    : webview ? (address) => webview.postMessage({ openLink: address }) : null;
  if (!send) return;
  ()JS") + std::string(link_opener_function()) + ")(send);\n})();\n";
  return source;
}

}  // namespace vh::shell
