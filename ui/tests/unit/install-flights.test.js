// Installs in flight per title: one install per title at a time, and every progress box drawn for it (even
// after the library was drawn again) shows the same install's latest values.
import { describe, expect, test, vi } from 'vitest';
import { beginFlight, flightOf, titlesInFlight } from '../../src/catalogue/install-flights.js';
import { createProgressDisplay } from '../../src/catalogue/install-progress.js';

// A box as the library draws it; frames run at once so the test reads what the page would show.
function box() {
  const root = document.createElement('div');
  root.innerHTML = '<span data-role="phase">Téléchargement...</span><span class="text">0%</span><div class="bar" style="width: 0%"></div>';
  document.body.appendChild(root);
  const parts = { label: root.querySelector('[data-role="phase"]'), text: root.querySelector('.text'), bar: root.querySelector('.bar') };
  const shown = () => [parts.label.textContent, parts.text.textContent, parts.bar.style.width];
  return { root, parts, shown };
}
const immediate = (parts) => createProgressDisplay(parts, (flush) => flush());

describe('installs in flight', () => {
  test('one flight per title until it ends', () => {
    const first = beginFlight('Nebula Drift', immediate);
    expect(first).not.toBeNull();
    expect(beginFlight('Nebula Drift', immediate)).toBeNull();
    expect(flightOf('Nebula Drift')).toBe(first);
    const other = beginFlight('Iron Hollow', immediate);
    expect(other.run).not.toBe(first.run);
    expect(titlesInFlight().sort()).toEqual(['Iron Hollow', 'Nebula Drift']);
    first.end();
    other.end();
    other.end();
    expect(flightOf('Nebula Drift')).toBeNull();
    expect(titlesInFlight()).toEqual([]);
    const again = beginFlight('Nebula Drift', immediate);
    expect(again).not.toBeNull();
    again.end();
  });

  test('a box drawn later starts from the latest values, in the order they came', () => {
    // [events before the second box, what the second box shows at once]
    const cases = [
      [[], ['Téléchargement...', '0%', '0%']],
      [[['progress', { progress: 1, total: 4 }]], ['Téléchargement...', '25%', '25%']],
      [[['progress', { progress: 1, total: 4 }], ['status', 'Extracting...']], ['Extraction...', 'Patientez', '25%']],
      [[['status', 'Installing...'], ['progress', { progress: 3, total: 4 }]], ['Installation...', '75%', '75%']],
      [[['progress', { progress: 1, total: 4 }], ['status', 'Extracting...'], ['progress', { progress: 2, total: 4 }]], ['Extraction...', '50%', '50%']],
    ];
    for (const [events, expected] of cases) {
      const flight = beginFlight('Void Courier', immediate);
      const first = box();
      flight.attach(first.parts);
      for (const [kind, payload] of events) flight[kind](payload);
      const second = box();
      flight.attach(second.parts);
      expect(second.shown()).toEqual(expected);
      expect(first.shown()).toEqual(expected);
      flight.end();
    }
  });

  test('every attached box follows the events; a box no longer in the page is dropped', () => {
    const flight = beginFlight('Pixel Forge', immediate);
    const old = box();
    flight.attach(old.parts);
    old.root.remove();
    const current = box();
    flight.attach(current.parts);
    flight.progress({ progress: 1, total: 2 });
    expect(current.shown()).toEqual(['Téléchargement...', '50%', '50%']);
    expect(old.shown()).toEqual(['Téléchargement...', '0%', '0%']);
    flight.end();
  });
});

// The router of the install events: one subscription for the page, each event to its title's flight alone.
describe('install event router', () => {
  // A fresh copy of the module for each test: the router keeps what the host said for the page's life.
  async function freshRouter() {
    vi.resetModules();
    const flights = await import('../../src/catalogue/install-flights.js');
    const subscriptions = new Map(); // event name -> handlers
    const observed = [];
    const observer = {
      changed: (flight) => observed.push(['changed', flight.title, flight.job?.state]),
      found: (flight) => observed.push(['found', flight.title, flight.job?.state]),
      ended: (flight, outcome) => observed.push(['ended', flight.title, outcome]),
    };
    const listen = (name, handler) => {
      if (!subscriptions.has(name)) subscriptions.set(name, []);
      subscriptions.get(name).push(handler);
    };
    flights.followInstallEvents(listen, observer);
    const send = (batch) => {
      for (const [name, payload] of batch) for (const handler of subscriptions.get(name) ?? []) handler({ payload });
    };
    return { flights, subscriptions, observed, listen, observer, send };
  }

  test('subscribes once however often it is asked to follow', async () => {
    const { flights, subscriptions, listen, observer } = await freshRouter();
    flights.followInstallEvents(listen, observer);
    flights.followInstallEvents(listen, observer);
    expect([...subscriptions].map(([name, handlers]) => [name, handlers.length]).sort()).toEqual([
      ['download-progress', 1], ['download-retry', 1], ['install-job', 1], ['install-status', 1],
    ]);
  });

  test('two downloads interleaved: each box shows only the numbers of its own title', async () => {
    const { flights, send } = await freshRouter();
    const nebula = flights.beginFlight('Nebula Drift', immediate);
    const iron = flights.beginFlight('Iron Hollow', immediate);
    const nebulaBox = box();
    const ironBox = box();
    nebula.attach(nebulaBox.parts);
    iron.attach(ironBox.parts);
    const seen = { nebula: [], iron: [] };
    const note = () => {
      seen.nebula.push(nebulaBox.parts.text.textContent);
      seen.iron.push(ironBox.parts.text.textContent);
    };
    for (let step = 1; step <= 4; step += 1) {
      send([['download-progress', { progress: step, total: 4, gameName: 'Nebula Drift' }]]);
      note();
      send([['download-progress', { progress: step * 10, total: 1000, gameName: 'Iron Hollow' }]]);
      note();
    }
    send([['download-retry', { attempt: 1, attempts: 3, delayMs: 1000, gameName: 'Iron Hollow' }]]);
    send([['install-job', { gameName: 'Nebula Drift', state: 'extracting', place: 0, progress: 4, total: 4, held: false }]]);
    // A title the page does not follow, and a finished one: nobody's numbers move.
    send([['download-progress', { progress: 999, total: 1000, gameName: 'Void Courier' }]]);
    expect([...new Set(seen.nebula)]).toEqual(['25%', '50%', '75%', '100%']);
    expect([...new Set(seen.iron)]).toEqual(['0%', '1%', '2%', '3%', '4%']);
    expect(nebulaBox.shown()).toEqual(['Extraction...', 'Patientez', '100%']);
    expect(ironBox.shown()).toEqual(['Reprise du téléchargement...', '4%', '4%']);
  });

  test('an event without a title goes to the only flight, and nowhere when there are several', async () => {
    const { flights, send } = await freshRouter();
    const only = flights.beginFlight('Nebula Drift', immediate);
    const onlyBox = box();
    only.attach(onlyBox.parts);
    send([['download-progress', { progress: 1, total: 2 }], ['install-status', 'Installing...']]);
    expect(onlyBox.shown()).toEqual(['Installation...', 'Patientez', '50%']);
    expect(only.installerRunning).toBe(true);

    const other = flights.beginFlight('Iron Hollow', immediate);
    const otherBox = box();
    other.attach(otherBox.parts);
    send([['download-progress', { progress: 2, total: 2 }], ['install-status', 'Extracting...']]);
    expect(onlyBox.shown()).toEqual(['Installation...', 'Patientez', '50%']);
    expect(otherBox.shown()).toEqual(['Téléchargement...', '0%', '0%']);
  });

  test('once the host speaks of jobs, the title-less install-status no longer moves a phase', async () => {
    const { flights, send } = await freshRouter();
    const flight = flights.beginFlight('Nebula Drift', immediate);
    const shown = box();
    flight.attach(shown.parts);
    send([['install-job', { gameName: 'Nebula Drift', state: 'downloading', place: 0, progress: 1, total: 4, held: false }]]);
    send([['install-status', 'Installing...']]);
    expect(shown.shown()).toEqual(['Téléchargement...', '25%', '25%']);
    expect(flight.installerRunning).toBe(false);
    send([['install-job', { gameName: 'Nebula Drift', state: 'installing', place: 0, progress: 4, total: 4, held: false }]]);
    expect(flight.installerRunning).toBe(true);
  });

  test('job states: kept and told, a new title found, an ending ends the flight once', async () => {
    const { flights, send, observed } = await freshRouter();
    const flight = flights.beginFlight('Nebula Drift', immediate);
    send([
      ['install-job', { gameName: 'Nebula Drift', state: 'waiting', place: 2, progress: 0, total: 0, held: false }],
      ['install-job', { gameName: 'Iron Hollow', state: 'paused', place: 0, progress: 5, total: 10, held: false }],
      ['install-job', { gameName: 'Void Courier', state: 'done', place: 0, progress: 0, total: 0, held: false }],
      ['install-job', { gameName: 'Pixel Forge', state: 'exploding', place: 0, progress: 0, total: 0, held: false }],
      ['install-job', { state: 'waiting', place: 1 }],
      ['install-job', { gameName: 'Nebula Drift', state: 'failed', error: 'Archive corrompue' }],
    ]);
    expect(flight.end({ state: 'done' })).toBe(false);
    expect(observed).toEqual([
      ['changed', 'Nebula Drift', 'waiting'],
      ['changed', 'Iron Hollow', 'paused'],
      ['found', 'Iron Hollow', 'paused'],
      ['ended', 'Nebula Drift', { state: 'failed', error: 'Archive corrompue' }],
    ]);
    expect(flights.titlesInFlight()).toEqual(['Iron Hollow']);
    expect(flights.flightOf('Iron Hollow').job).toEqual({ state: 'paused', place: 0, progress: 5, total: 10, held: false });
  });

  test('a job\'s kind: as started, or as the host names it; an older host\'s jobs are installs', async () => {
    const { flights, send } = await freshRouter();
    const started = flights.beginFlight('Nebula Drift', immediate, 'update');
    send([
      ['install-job', { gameName: 'Nebula Drift', state: 'downloading', place: 0, progress: 1, total: 10, held: false }],
      ['install-job', { gameName: 'Iron Hollow', state: 'waiting', kind: 'repair', place: 1, progress: 0, total: 0, held: false }],
      ['install-job', { gameName: 'Void Courier', state: 'waiting', place: 2, progress: 0, total: 0, held: false }],
      ['install-job', { gameName: 'Pixel Forge', state: 'waiting', kind: 'explode', place: 3, progress: 0, total: 0, held: false }],
    ]);
    flights.restoreJobs([{ gameName: 'Rune Keeper', state: 'paused', kind: 'update', place: 0, progress: 0, total: 0, held: true }], flights.jobEventMark());
    expect(started.kind).toBe('update');
    expect(['Iron Hollow', 'Void Courier', 'Pixel Forge', 'Rune Keeper'].map((title) => flights.flightOf(title).kind))
      .toEqual(['repair', 'install', 'install', 'update']);
  });

  test('a job list follows the jobs the page did not know, unless an event about them came since it was asked', async () => {
    const { flights, send } = await freshRouter();
    const mark = flights.jobEventMark();
    // Between the question and the answer: one job ended, another moved on.
    send([
      ['install-job', { gameName: 'Iron Hollow', state: 'done', place: 0, progress: 10, total: 10, held: false }],
      ['install-job', { gameName: 'Void Courier', state: 'downloading', place: 0, progress: 3, total: 10, held: false }],
    ]);
    flights.restoreJobs([
      { gameName: 'Iron Hollow', state: 'downloading', place: 0, progress: 9, total: 10, held: false },
      { gameName: 'Void Courier', state: 'waiting', place: 1, progress: 0, total: 10, held: false },
      { gameName: 'Nebula Drift', state: 'paused', place: 0, progress: 0, total: 0, held: true },
      { gameName: 'Pixel Forge', state: 'waiting', place: 2, progress: 0, total: 0, held: false },
      { gameName: 'Rune Keeper', state: 'cancelled' },
      null,
    ], mark);
    expect(flights.titlesInFlight().sort()).toEqual(['Nebula Drift', 'Pixel Forge', 'Void Courier']);
    expect(['Nebula Drift', 'Pixel Forge', 'Void Courier'].map((title) => flights.flightOf(title).job.state))
      .toEqual(['paused', 'waiting', 'downloading']);
    expect(flights.flightOf('Nebula Drift').job.held).toBe(true);
  });
});
