// The questions about updates: a few at a time, each title once, a failure costs only its title, none offline,
// and a title asked again once a job changed its files.
import { describe, expect, test, vi } from 'vitest';
import { UPDATE_CHECK_LIMIT, createUpdateChecks } from '../../src/catalogue/update-checks.js';

/** A host whose answers the test gives one by one; it counts the questions under way. */
function fakeHost() {
  const open = new Map(); // title -> [{ resolve, reject }, ...]
  const host = {
    asked: [],
    now: 0,
    most: 0,
    ask: vi.fn((title, address) => {
      host.asked.push([title, address]);
      host.now += 1;
      host.most = Math.max(host.most, host.now);
      return new Promise((resolve, reject) => {
        if (!open.has(title)) open.set(title, []);
        open.get(title).push({ resolve, reject });
      });
    }),
    async settle(title, outcome) {
      const { resolve, reject } = open.get(title).shift();
      host.now -= 1;
      if ('error' in outcome) reject(outcome.error);
      else resolve(outcome.value);
      await new Promise((done) => { setTimeout(done, 0); }); // lets the scheduler go on
    },
    waiting: () => [...open].filter(([, list]) => list.length > 0).map(([title]) => title),
  };
  return host;
}

const TITLES = Array.from({ length: 10 }, (_, i) => `Jeu ${i + 1}`);
const address = (title) => `https://site.test/downloads/${title}.zip`;

describe('update checks', () => {
  test(`at most ${UPDATE_CHECK_LIMIT} at a time, every title asked once, in order, a failure stopping nothing`, async () => {
    const host = fakeHost();
    const answers = [];
    const failures = [];
    const checks = createUpdateChecks({
      ask: host.ask,
      onAnswer: (title, offer) => answers.push([title, offer]),
      onFailure: (title, failure) => failures.push([title, failure]),
    });
    for (const title of TITLES) checks.request(title, address(title));
    for (const title of TITLES) checks.request(title, address(title)); // asked already or in line: nothing more
    expect(host.waiting()).toEqual(TITLES.slice(0, 4));

    // Every answer lets the next title in line go; the second one fails.
    for (const [index, title] of TITLES.entries()) {
      await host.settle(title, index === 1 ? { error: 'Service injoignable.' } : { value: { update: index % 3 === 0, downloadSize: 1000 * index } });
    }
    expect(host.most).toBe(UPDATE_CHECK_LIMIT);
    expect(host.asked).toEqual(TITLES.map((title) => [title, address(title)]));
    expect(failures).toEqual([['Jeu 2', 'Service injoignable.']]);
    expect(answers.map(([title]) => title)).toEqual(TITLES);
    expect(checks.offerOf('Jeu 1')).toEqual({ update: true, downloadSize: 0 });
    expect(checks.offerOf('Jeu 2')).toBeNull();
    expect(checks.offerOf('Jeu 3')).toEqual({ update: false, downloadSize: 0 });
    expect(checks.offerOf('Jeu 4')).toEqual({ update: true, downloadSize: 3000 });

    // Answered titles, the failed one included, are not asked again by a later render.
    for (const title of TITLES) checks.request(title, address(title));
    expect(host.asked).toHaveLength(TITLES.length);
  });

  test('nothing is asked offline, and a title in line when the service is lost stays unasked', async () => {
    const host = fakeHost();
    let online = false;
    const checks = createUpdateChecks({ ask: host.ask, allowed: () => online });
    checks.request('Jeu 1', address('Jeu 1'));
    expect(host.asked).toEqual([]);

    online = true;
    for (const title of TITLES.slice(0, 6)) checks.request(title, address(title));
    online = false;
    for (const title of TITLES.slice(0, 4)) await host.settle(title, { value: { update: false } });
    expect(host.asked.map(([title]) => title)).toEqual(TITLES.slice(0, 4));

    // Back online, a new request asks the titles that were left in line.
    online = true;
    checks.request('Jeu 5', address('Jeu 5'));
    expect(host.waiting()).toEqual(['Jeu 5']);
  });

  test('a title is asked again after a job; an answer overtaken by the job, or by an uninstall, is dropped', async () => {
    const host = fakeHost();
    const answers = [];
    const checks = createUpdateChecks({ ask: host.ask, onAnswer: (title, offer) => answers.push([title, offer?.update]) });
    checks.request('Jeu 1', address('Jeu 1'));
    await host.settle('Jeu 1', { value: { update: true, downloadSize: 5 } });
    checks.askAgain('Jeu 1', address('Jeu 1'));
    expect(checks.offerOf('Jeu 1')).toBeNull();
    expect(host.waiting()).toEqual(['Jeu 1']);

    // The job ends while the question is under way: its answer may be older than the files; it is asked anew.
    checks.askAgain('Jeu 1', address('Jeu 1'));
    await host.settle('Jeu 1', { value: { update: true, downloadSize: 5 } });
    expect(checks.offerOf('Jeu 1')).toBeNull();
    await host.settle('Jeu 1', { value: { update: false } });
    expect(checks.offerOf('Jeu 1')).toEqual({ update: false, downloadSize: 0 });

    // Uninstalled while asked: the answer is dropped, and nothing is asked again.
    checks.request('Jeu 2', address('Jeu 2'));
    checks.forget('Jeu 2');
    await host.settle('Jeu 2', { value: { update: true, downloadSize: 5 } });
    expect(checks.offerOf('Jeu 2')).toBeNull();
    expect(answers).toEqual([['Jeu 1', true], ['Jeu 1', false]]);
    expect(host.asked.map(([title]) => title)).toEqual(['Jeu 1', 'Jeu 1', 'Jeu 1', 'Jeu 2']);
  });
});
