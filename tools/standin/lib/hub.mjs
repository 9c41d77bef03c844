// The stand-in's Mercure hub, as a subscriber sees it: server-sent events per topic, heartbeats, replay of
// missed updates after Last-Event-ID, and subscriptions authorized by the site's session cookie.

export const DEFAULT_HEARTBEAT_MS = 15_000;
export const DEFAULT_HISTORY = 1000;

/** One server-sent event: the id line, then one data line per line of the JSON text. */
export function formatEvent(id, data) {
  const text = typeof data === 'string' ? data : JSON.stringify(data);
  return `id: ${id}\n${text.split(/\r\n|\r|\n/).map((line) => `data: ${line}\n`).join('')}\n`;
}

export class Hub {
  #history = []; // { id, topic (full IRI), path, data }, oldest first
  #subscribers = new Set();

  /**
   * options:
   * - topicBase: prefix of every topic the hub serves;
   * - userIdOf(req): the session's user id, or null;
   * - maySubscribe(userId, topicPath): the authorization rule, path relative to the topic base;
   * - heartbeatMs(), historySize: how often idle streams get a comment line, how many updates are kept.
   */
  constructor({ topicBase, userIdOf, maySubscribe, heartbeatMs = () => DEFAULT_HEARTBEAT_MS, historySize = DEFAULT_HISTORY }) {
    this.topicBase = topicBase.replace(/\/+$/, '');
    this.userIdOf = userIdOf;
    this.maySubscribe = maySubscribe;
    this.heartbeatMs = heartbeatMs;
    this.historySize = historySize;
  }

  get subscriberCount() {
    return this.#subscribers.size;
  }

  /** The topic path under the base, or null for a topic the hub does not serve. */
  #pathOf(topic) {
    const prefix = `${this.topicBase}/`;
    return topic.startsWith(prefix) ? topic.slice(this.topicBase.length) : null;
  }

  #allowed(userId, topic) {
    const path = this.#pathOf(topic);
    return path !== null && this.maySubscribe(userId, path);
  }

  /** Takes an update from the event bus: { id, topic (path under the base), data }. */
  publish({ id, topic, data }) {
    const entry = { id, topic: this.topicBase + topic, data };
    this.#history.push(entry);
    if (this.#history.length > this.historySize) this.#history.splice(0, this.#history.length - this.historySize);
    for (const subscriber of this.#subscribers) this.#deliver(subscriber, entry);
  }

  #deliver(subscriber, entry) {
    if (!subscriber.topics.has(entry.topic)) return;
    // The session and the membership are checked again for every update: a signed-out user or a member
    // who left a guild stops receiving even on a stream opened earlier.
    if (!this.#stillSignedIn(subscriber)) return;
    if (!this.#allowed(subscriber.userId, entry.topic)) return;
    subscriber.res.write(formatEvent(entry.id, entry.data));
  }

  #stillSignedIn(subscriber) {
    if (this.userIdOf(subscriber.req) === subscriber.userId) return true;
    this.#end(subscriber);
    return false;
  }

  #end(subscriber) {
    clearInterval(subscriber.timer);
    this.#subscribers.delete(subscriber);
    if (!subscriber.res.writableEnded) subscriber.res.end();
  }

  /** The updates after `lastEventId` ("earliest": everything kept); none when the id is no longer known. */
  #missed(lastEventId) {
    if (lastEventId === 'earliest') return this.#history;
    const index = this.#history.findIndex((entry) => entry.id === lastEventId);
    return index === -1 ? [] : this.#history.slice(index + 1);
  }

  /**
   * Answers GET on the hub address. Returns { status, error } when the subscription is refused (the
   * caller writes the JSON reply); otherwise the stream is open when it returns.
   */
  subscribe(req, res, url) {
    const requested = url.searchParams.getAll('topic');
    if (requested.length === 0) return { status: 400, error: 'Paramètre topic manquant' };
    const userId = this.userIdOf(req);
    if (userId == null) return { status: 401, error: 'Non authentifié (401)' };
    if (!requested.every((topic) => this.#allowed(userId, topic))) return { status: 401, error: 'Abonnement non autorisé (401)' };

    const lastEventId = req.headers['last-event-id'] ?? url.searchParams.get('lastEventID');
    const latest = this.#history.at(-1)?.id ?? 'earliest';
    const head = {
      'Content-Type': 'text/event-stream',
      'Cache-Control': 'private, no-cache, no-store, must-revalidate, max-age=0',
      Connection: 'keep-alive',
      'X-Accel-Buffering': 'no',
      // Tells the subscriber where the stream starts, so its next reconnection can ask for what followed.
      'Last-Event-ID': latest,
    };
    if (req.method === 'HEAD') {
      res.writeHead(200, head);
      res.end();
      return null;
    }
    res.writeHead(200, head);
    res.write(':\n\n');

    const subscriber = { req, res, userId, topics: new Set(requested), timer: null };
    if (lastEventId) for (const entry of this.#missed(String(lastEventId))) this.#deliver(subscriber, entry);
    if (res.writableEnded) return null;

    this.#subscribers.add(subscriber);
    subscriber.timer = setInterval(() => {
      if (this.#stillSignedIn(subscriber)) res.write(':\n\n');
    }, Math.max(10, this.heartbeatMs()));
    const stop = () => {
      clearInterval(subscriber.timer);
      this.#subscribers.delete(subscriber);
    };
    req.on('close', stop);
    res.on('close', stop);
    return null;
  }

  /** Forgets the kept updates (the control route's reset). */
  clearHistory() {
    this.#history = [];
  }

  /** Ends every open stream. */
  closeAll() {
    for (const subscriber of [...this.#subscribers]) this.#end(subscriber);
  }
}
