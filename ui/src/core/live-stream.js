// One subscription to the real-time hub that stays open until the page closes it. The browser's event source
// gives up for good on an HTTP error status (401, 502, 503 ...) and retries other faults at its own pace, so
// every end of the stream is handled here the same way: the source is closed and a new one is opened after a
// back-off (about 1 s doubling up to 30 s, with jitter), asking the hub for what followed the last event seen.

export const RECONNECT_FIRST_MS = 1000;
export const RECONNECT_MAX_MS = 30_000;

/** Delay before reconnection number `attempt` (0 first): doubling from 1 s, capped at 30 s, ±20 % jitter. */
export function reconnectDelay(attempt, random = Math.random) {
  const base = Math.min(RECONNECT_MAX_MS, RECONNECT_FIRST_MS * 2 ** Math.min(attempt, 16));
  return Math.min(RECONNECT_MAX_MS, Math.round(base * (0.8 + 0.4 * random())));
}

/**
 * The hub address with the last event id seen, as the query parameter the hub reads. A query parameter
 * rather than the Last-Event-ID header: a header of our own would make the cross-origin request need a
 * preflight, and the event source cannot send one on a first connection anyway.
 */
export function addressAfter(url, lastEventId) {
  if (!lastEventId) return url;
  return `${url}${url.includes('?') ? '&' : '?'}lastEventID=${encodeURIComponent(lastEventId)}`;
}

/**
 * Opens the stream. Options:
 * - onMessage(event): every event, in order;
 * - onOpen({ again, awaited }): each time the hub accepted the subscription; `again` after the first time,
 *   `awaited` when a `whenOpen` waiter was released by this opening;
 * - onError(event): each end or failure of the stream, before the reconnection is planned;
 * - mayReconnect(): asked before each reconnection; false ends the stream (e.g. the user signed out);
 * - createSource(url), schedule(fn, ms), cancel(timer), random(): the platform (tests pass their own).
 */
export function openLiveStream(url, options = {}) {
  const {
    onMessage = () => {},
    onOpen = () => {},
    onError = () => {},
    mayReconnect = () => true,
    createSource = (address) => new EventSource(address, { withCredentials: true }),
    schedule = (fn, ms) => setTimeout(fn, ms),
    cancel = (timer) => clearTimeout(timer),
    random = Math.random,
  } = options;

  let source = null;
  let timer = null;
  let attempt = 0;
  let opens = 0;
  let open = false;
  let closed = false;
  let lastEventId = '';
  let waiters = [];

  const release = (value) => {
    const pending = waiters;
    waiters = [];
    for (const resolve of pending) resolve(value);
    return pending.length > 0;
  };

  function connect() {
    timer = null;
    if (closed) return;
    const current = createSource(addressAfter(url, lastEventId));
    source = current;
    current.onopen = () => {
      if (source !== current || closed) return;
      open = true;
      attempt = 0;
      opens += 1;
      const awaited = release(true);
      onOpen({ again: opens > 1, awaited });
    };
    current.onmessage = (event) => {
      if (source !== current || closed) return;
      if (event.lastEventId) lastEventId = event.lastEventId;
      onMessage(event);
    };
    current.onerror = (event) => {
      if (source !== current || closed) return;
      open = false;
      onError(event);
      current.close();
      source = null;
      release(false);
      if (closed || !mayReconnect()) {
        stream.close();
        return;
      }
      timer = schedule(connect, reconnectDelay(attempt, random));
      attempt += 1;
    };
  }

  const stream = {
    url,
    get source() {
      return source;
    },
    get lastEventId() {
      return lastEventId;
    },
    get isOpen() {
      return open;
    },
    get closed() {
      return closed;
    },
    /**
     * Resolves true once the hub has accepted the subscription (at once when it already has), false when the
     * attempt fails, the stream is closed or `timeoutMs` passes first.
     */
    whenOpen(timeoutMs) {
      if (open) return Promise.resolve(true);
      if (closed) return Promise.resolve(false);
      return new Promise((resolve) => {
        let done = false;
        const finish = (value) => {
          if (done) return;
          done = true;
          resolve(value);
        };
        waiters.push(finish);
        if (timeoutMs != null) schedule(() => finish(false), timeoutMs);
      });
    },
    close() {
      if (closed) return;
      closed = true;
      open = false;
      if (timer !== null) cancel(timer);
      timer = null;
      source?.close();
      source = null;
      release(false);
    },
  };
  connect();
  return stream;
}
