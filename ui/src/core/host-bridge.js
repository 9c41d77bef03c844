// The page's side of the UI bridge: host commands and host events. The only module that talks to the host.
//
// Transport, whichever the web view has:
// - WebKitGTK: commands through `window.__vhHost.postMessage` (answers with a promise), which the host's own
//   document-start script gives to its page alone, over the message handler "vh"; a bare handler "vh" stands
//   in where a test plays the host.
// - WebView2: commands as {id, document, command, args} through window.chrome.webview.postMessage; the host
//   answers each with a message {id, document, ok, value | error} carrying the same id and document key. Ids
//   start at 1 in every document; the key, drawn when this module starts, tells this document's answers from
//   those still on their way to a document that was replaced (a reload while a command ran).
// Either way, events arrive in batches through window.__vhBridge.receive([[name, payload], ...]).

const handlers = new Map(); // subscription id -> { event, handler }
let nextSubscriptionId = 1;

const pendingCommands = new Map(); // request id -> { resolve, reject } (WebView2)
let nextRequestId = 1;
let answeredBy = null; // the chrome.webview whose answers we listen to
const documentKey = drawDocumentKey();

function drawDocumentKey() {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

function answerFromHost(event) {
  const answer = event.data;
  if (!answer || typeof answer !== 'object' || answer.document !== documentKey) return;
  if (!pendingCommands.has(answer.id)) return;
  const { resolve, reject } = pendingCommands.get(answer.id);
  pendingCommands.delete(answer.id);
  if (answer.ok) resolve(answer.value ?? null);
  else reject(answer.error);
}

function invokeThroughWebView(webview, command, args) {
  if (answeredBy !== webview) {
    webview.addEventListener('message', answerFromHost);
    answeredBy = webview;
  }
  const id = nextRequestId++;
  return new Promise((resolve, reject) => {
    pendingCommands.set(id, { resolve, reject });
    try {
      webview.postMessage({ id, document: documentKey, command, args });
    } catch (error) {
      pendingCommands.delete(id);
      reject(error instanceof Error ? error.message : error);
    }
  });
}

/** Calls a host command; resolves with its value, rejects with its error text. */
export async function invokeCommand(command, args = {}) {
  const webkit = globalThis.__vhHost ?? globalThis.webkit?.messageHandlers?.vh;
  if (webkit) {
    try {
      return await webkit.postMessage({ command, args });
    } catch (error) {
      // WebKit rejects with an Error wrapping the host's text; callers get the text itself.
      throw error instanceof Error ? error.message : error;
    }
  }
  const webview = globalThis.chrome?.webview;
  if (webview) return invokeThroughWebView(webview, command, args);
  throw 'Host bridge unavailable';
}

/** Shows the host's diagnostics log folder in the system's file manager; the host knows where it is. */
export function openLogFolder() {
  return invokeCommand('open_log_folder');
}

/** Subscribes a handler to a host event; resolves with the unsubscribe operation. */
export async function listenHostEvent(event, handler) {
  const id = nextSubscriptionId++;
  handlers.set(id, { event, handler });
  return () => unlistenHostEvent(event, id);
}

/** Drops a subscription; its handler is not called again. */
export async function unlistenHostEvent(event, id) {
  const entry = handlers.get(id);
  if (entry && entry.event === event) handlers.delete(id);
}

/** Delivers a batch of host events, each to every handler subscribed at that moment, in order. */
function receive(batch) {
  for (const [event, payload] of batch) {
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== event || !handlers.has(id)) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error('Erreur dans un gestionnaire d\'événement:', error);
      }
    }
  }
}

// The host calls `receive`; the three operations sit beside it for code that cannot import this module
// (the window tests' scripts).
Object.defineProperty(globalThis, '__vhBridge', {
  value: Object.freeze({ receive, invokeCommand, listenHostEvent, unlistenHostEvent }),
  configurable: false,
  writable: false,
});
