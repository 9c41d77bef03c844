// The page's announcements: a burst of new messages is read as its first message, then one line counting the
// rest at the end of the quiet interval; what a message announcement says.
import { describe, expect, test } from 'vitest';
import { announce, createThrottledAnnouncer, prepareLiveRegions } from '../../src/core/announcer.js';
import { burstAnnouncement, messageAnnouncement } from '../../src/social/message-announcer.js';

/** A scheduler the test runs by hand: `advance(ms)` fires what falls due, in order. */
function manualClock() {
  let now = 0;
  let timers = [];
  return {
    schedule(callback, ms) {
      timers.push({ at: now + ms, callback });
      return timers.length;
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > end) break;
        timers = timers.slice(1);
        now = next.at;
        next.callback();
      }
      now = end;
    },
  };
}

describe('throttled announcer', () => {
  const setup = () => {
    const said = [];
    const clock = manualClock();
    const say = createThrottledAnnouncer({
      intervalMs: 5000, first: (item) => `first ${item}`, many: (count) => `${count} more`, say: (text) => said.push(text), schedule: clock.schedule,
    });
    return { said, clock, say };
  };

  test('a burst: the first at once, the rest counted in one line when the interval ends, then quiet', () => {
    const { said, clock, say } = setup();
    say('a');
    say('b');
    clock.advance(1000);
    say('c');
    say('d');
    expect(said).toEqual(['first a']);
    clock.advance(4000);
    expect(said).toEqual(['first a', '3 more']);
    // What comes in the next interval is counted again, not read at once.
    clock.advance(2000);
    say('e');
    expect(said).toEqual(['first a', '3 more']);
    clock.advance(3000);
    expect(said).toEqual(['first a', '3 more', '1 more']);
    // A quiet interval passes with nothing to say: the next message is read at once.
    clock.advance(5000);
    say('f');
    expect(said).toEqual(['first a', '3 more', '1 more', 'first f']);
  });

  test('messages spaced wider than the interval are each read with their text', () => {
    const { said, clock, say } = setup();
    for (const item of ['a', 'b', 'c']) {
      say(item);
      clock.advance(5000);
    }
    expect(said).toEqual(['first a', 'first b', 'first c']);
  });
});

describe('what is read', () => {
  test.each([
    [{ author: { username: 'Bob' }, content: 'Salut' }, 'Nouveau message de Bob : Salut'],
    [{ author: { username: 'Bob' }, content: '  deux\n lignes ' }, 'Nouveau message de Bob : deux lignes'],
    [{ author: {}, content: '', attachment: '/uploads/a.png' }, 'Nouveau message de Utilisateur : pièce jointe'],
    [{ author: { username: 'Bob' }, content: 'x'.repeat(200) }, `Nouveau message de Bob : ${'x'.repeat(140)}…`],
    [{ author: { username: 'Bob' }, content: '' }, 'Nouveau message de Bob'],
  ])('%j', (message, expected) => {
    expect(messageAnnouncement(message)).toBe(expected);
  });

  test('the count line', () => {
    expect([1, 4].map(burstAnnouncement)).toEqual(['1 autre nouveau message', '4 autres nouveaux messages']);
  });

  test('the regions are polite, made once, and the same text said twice is a new node each time', () => {
    prepareLiveRegions();
    prepareLiveRegions();
    expect(document.querySelectorAll('#page-announcer').length).toBe(1);
    expect(document.getElementById('notification-container').getAttribute('aria-live')).toBe('polite');
    announce('Bonjour');
    const firstNode = document.querySelector('#page-announcer p');
    announce('Bonjour');
    const region = document.getElementById('page-announcer');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.textContent).toBe('Bonjour');
    expect(region.querySelector('p')).not.toBe(firstNode);
  });
});
