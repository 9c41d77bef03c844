// The click watcher that sends outside links to the system's handlers instead of navigating the web view.
#include "shell/link_opener.hpp"

namespace vh::shell {

std::string_view link_opener_script() {
  // Capture phase on window: we see the click before any page handler. Only these clicks are taken over:
  // unhandled, main button, no Meta/Alt, a link with an address in the click path, opening elsewhere
  // ("_blank", or Ctrl/Shift held), to a scheme the desktop handles. Everything else behaves as usual.
  static constexpr std::string_view source = R"JS((() => {
  // WebKit's message handler, or WebView2's message port: whichever this web view has.
  const webkitChannel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vhOpenLink;
  const webview = window.chrome && window.chrome.webview;
  const send = webkitChannel ? (address) => webkitChannel.postMessage(address)
    : webview ? (address) => webview.postMessage({ openLink: address }) : null;
  if (!send) return;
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
    send(url.href);
  }, true);
})();
)JS";
  return source;
}

}  // namespace vh::shell
