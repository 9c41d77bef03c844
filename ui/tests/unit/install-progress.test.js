// Coalesced progress display: every event counts, the page is written once per frame, the last event wins.
import { beforeEach, describe, expect, it } from 'vitest';
import { createProgressDisplay, INDETERMINATE_CLASS } from '../../src/install-progress.js';

function box() {
  document.body.innerHTML = `
    <span id="phase">Téléchargement...</span><span id="text">0%</span><div id="bar" style="width: 0%"></div>`;
  return {
    label: document.getElementById('phase'),
    text: document.getElementById('text'),
    bar: document.getElementById('bar'),
  };
}

describe('progress display', () => {
  let frames;
  const schedule = (callback) => frames.push(callback);
  const runFrames = () => {
    const due = frames;
    frames = [];
    for (const callback of due) callback();
  };
  beforeEach(() => {
    frames = [];
  });

  it('asks for one frame for a burst of events and draws the last one', () => {
    const elements = box();
    const display = createProgressDisplay(elements, schedule);
    let writes = 0;
    new MutationObserver((records) => (writes += records.length)).observe(document.body, {
      subtree: true, childList: true, attributes: true, characterData: true,
    });
    for (let i = 1; i <= 100000; i += 1) display.progress({ progress: i, total: 400000 });
    expect(frames).toHaveLength(1);
    runFrames();
    expect(elements.text.textContent).toBe('25%');
    expect(elements.bar.style.width).toBe('25%');
    return Promise.resolve().then(() => expect(writes).toBeLessThanOrEqual(4));
  });

  it('keeps arrival order between progress and status events within a frame', () => {
    const elements = box();
    const display = createProgressDisplay(elements, schedule);
    display.progress({ progress: 50, total: 100 });
    display.status('Installing...');
    runFrames();
    expect([elements.label.textContent, elements.text.textContent, elements.bar.style.width])
      .toEqual(['Installation...', 'Patientez', '50%']);
    // Another install's progress arriving later shows on this card too: the last event wins.
    display.progress({ progress: 1, total: 8 });
    runFrames();
    expect([elements.label.textContent, elements.text.textContent, elements.bar.style.width])
      .toEqual(['Installation...', '13%', '13%']);
  });

  it('shows bytes and an indeterminate bar while the size is unknown, and leaves that mode when it is known', () => {
    const elements = box();
    const display = createProgressDisplay(elements, schedule);
    display.progress({ progress: 12.3 * 1024 * 1024, total: 0 });
    runFrames();
    expect(elements.text.textContent).toBe('12.3 Mo');
    expect(elements.bar.classList.contains(INDETERMINATE_CLASS)).toBe(true);
    expect(elements.bar.style.width).toBe('');
    display.progress({ progress: 3, total: 4 });
    runFrames();
    expect(elements.text.textContent).toBe('75%');
    expect(elements.bar.classList.contains(INDETERMINATE_CLASS)).toBe(false);
    expect(elements.bar.style.width).toBe('75%');
  });

  it('writes nothing once its box has left the page', () => {
    const elements = box();
    const display = createProgressDisplay(elements, schedule);
    document.body.innerHTML = '';
    display.progress({ progress: 1, total: 2 });
    runFrames();
    expect(elements.text.textContent).toBe('0%');
  });
});
