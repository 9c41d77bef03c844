// The page's side of the UI bridge: host commands and host events. The only module that talks to the host.
//
// Transport: commands go through `window.__vhHost.postMessage` (answers with a promise), which the host's own
// document-start script gives to its page alone; a bare message handler "vh" stands in where a test plays the
// host. Events arrive in batches through window.__vhBridge.receive([[name, payload], ...]).

const handlers = new Map(); // subscription id -> { event, handler }
let nextSubscriptionId = 1;

function hostChannel() {
  const channel = globalThis.__vhHost ?? globalThis.webkit?.messageHandlers?.vh;
  if (!channel) throw 'Host bridge unavailable';
  return channel;
}

/** Calls a host command; resolves with its value, rejects with its error text. */
export async function invokeCommand(command, args = {}) {
  const channel = hostChannel();
  try {
    return await channel.postMessage({ command, args });
  } catch (error) {
    // WebKit rejects with an Error wrapping the host's text; callers get the text itself.
    throw error instanceof Error ? error.message : error;
  }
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
