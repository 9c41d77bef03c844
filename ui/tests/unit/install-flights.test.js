// Installs in flight per title: one install per title at a time, and every progress box drawn for it (even
// after the library was drawn again) shows the same install's latest values.
import { describe, expect, test } from 'vitest';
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
