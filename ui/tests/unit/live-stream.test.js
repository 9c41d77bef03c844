// A hub subscription that survives every kind of end: back-off figures, reconnection after the last event
// seen, reset after a good connection, waiting for the connection, and closing for good.
import { describe, expect, test } from 'vitest';
import { addressAfter, openLiveStream, reconnectDelay } from '../../src/core/live-stream.js';

/** A scripted platform: sources that the test opens, fails and feeds, and timers that it runs by hand. */
function platform() {
  const sources = [];
  const timers = [];
  let now = 0;
  return {
    sources,
    timers,
    createSource(url) {
      const source = { url, closed: false, close() { this.closed = true; } };
      sources.push(source);
      return source;
    },
    schedule(fn, ms) {
      const timer = { fn, at: now + ms, ms, done: false };
      timers.push(timer);
      return timer;
    },
    cancel(timer) {
      timer.done = true;
    },
    /** Runs every timer due within `ms`, in time order. */
    advance(ms) {
      const until = now + ms;
      for (;;) {
        const due = timers.filter((t) => !t.done && t.at <= until).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        now = due.at;
        due.done = true;
        due.fn();
      }
      now = until;
    },
    random: () => 0.5, // no jitter: delays are exactly the base
  };
}

const fail = (source) => source.onerror({ type: 'error' });
const open = (source) => source.onopen({ type: 'open' });
const event = (source, data, lastEventId = '') => source.onmessage({ data, lastEventId });

describe('back-off', () => {
  test.each([
    // [attempt, random, delay]
    [0, 0.5, 1000], [1, 0.5, 2000], [2, 0.5, 4000], [3, 0.5, 8000], [4, 0.5, 16000], [5, 0.5, 30000], [9, 0.5, 30000], [400, 0.5, 30000],
    [0, 0, 800], [0, 1, 1200], [3, 0, 6400], [3, 1, 9600], [5, 0, 24000], [5, 1, 30000],
  ])('attempt %i with random %f waits %i ms', (attempt, random, delay) => {
    expect(reconnectDelay(attempt, () => random)).toBe(delay);
  });

  test.each([
    ['https://hub.test/m?topic=a', '', 'https://hub.test/m?topic=a'],
    ['https://hub.test/m?topic=a', 'urn:uuid:1', 'https://hub.test/m?topic=a&lastEventID=urn%3Auuid%3A1'],
    ['https://hub.test/m', 'a&b=c', 'https://hub.test/m?lastEventID=a%26b%3Dc'],
  ])('%s after %j', (url, id, expected) => {
    expect(addressAfter(url, id)).toBe(expected);
  });
});

describe('reconnection', () => {
  test('every end reopens after a doubling delay, from the last event seen; a good connection starts over', () => {
    const p = platform();
    const seen = [];
    const opens = [];
    const stream = openLiveStream('https://hub.test/m?topic=a', { ...p, onMessage: (e) => seen.push(e.data), onOpen: (info) => opens.push(info) });
    expect(p.sources).toHaveLength(1);
    open(p.sources[0]);
    event(p.sources[0], 'un', 'id-1');
    event(p.sources[0], 'deux'); // an event without id keeps the last one
    fail(p.sources[0]);
    expect(p.sources[0].closed).toBe(true);
    expect(stream.isOpen).toBe(false);

    // Three failed attempts in a row: 1 s, 2 s, 4 s.
    const delays = [];
    for (let attempt = 0; attempt < 3; attempt += 1) {
      const count = p.sources.length;
      p.advance(p.timers.at(-1).ms - 1);
      expect(p.sources).toHaveLength(count);
      p.advance(1);
      expect(p.sources).toHaveLength(count + 1);
      delays.push(p.timers.at(-1).ms);
      expect(p.sources.at(-1).url).toBe('https://hub.test/m?topic=a&lastEventID=id-1');
      fail(p.sources.at(-1));
    }
    expect(delays).toEqual([1000, 2000, 4000]);
    expect(p.timers.at(-1).ms).toBe(8000);
    p.advance(8000);
    open(p.sources.at(-1));
    event(p.sources.at(-1), 'trois', 'id-3');
    fail(p.sources.at(-1));
    expect(p.timers.at(-1).ms).toBe(1000); // back to the first delay after a good connection
    p.advance(1000);
    expect(p.sources.at(-1).url).toBe('https://hub.test/m?topic=a&lastEventID=id-3');
    expect(seen).toEqual(['un', 'deux', 'trois']);
    expect(opens).toEqual([{ again: false, awaited: false }, { again: true, awaited: false }]);
    stream.close();
  });

  test('a replaced source is deaf, and closing cancels the planned reconnection', () => {
    const p = platform();
    const seen = [];
    const stream = openLiveStream('https://hub.test/m?topic=a', { ...p, onMessage: (e) => seen.push(e.data) });
    const old = p.sources[0];
    fail(old);
    event(old, 'tard');
    fail(old); // a second error of the same source plans nothing more
    expect(p.timers.filter((t) => !t.done)).toHaveLength(1);
    stream.close();
    p.advance(60_000);
    expect(p.sources).toHaveLength(1);
    expect(seen).toEqual([]);
    expect(stream.closed).toBe(true);
  });

  test('mayReconnect false ends the stream at its next fault', () => {
    const p = platform();
    let signedIn = true;
    const stream = openLiveStream('https://hub.test/m', { ...p, mayReconnect: () => signedIn });
    fail(p.sources[0]);
    p.advance(1000);
    signedIn = false;
    fail(p.sources[1]);
    p.advance(60_000);
    expect(p.sources).toHaveLength(2);
    expect(stream.closed).toBe(true);
  });
});

describe('waiting for the connection', () => {
  test('whenOpen: true once open (at once when already open), false on a failure, a timeout or close', async () => {
    const p = platform();
    const opens = [];
    const stream = openLiveStream('https://hub.test/m', { ...p, onOpen: (info) => opens.push(info) });
    const first = stream.whenOpen(5000);
    open(p.sources[0]);
    expect(await first).toBe(true);
    expect(await stream.whenOpen(5000)).toBe(true);
    expect(opens).toEqual([{ again: false, awaited: true }]);

    fail(p.sources[0]);
    const failed = stream.whenOpen(5000);
    p.advance(1000);
    fail(p.sources[1]);
    expect(await failed).toBe(false);

    const slow = stream.whenOpen(3000);
    p.advance(3000);
    expect(await slow).toBe(false);

    const closing = stream.whenOpen();
    stream.close();
    expect(await closing).toBe(false);
    expect(await stream.whenOpen(10)).toBe(false);
  });
});
