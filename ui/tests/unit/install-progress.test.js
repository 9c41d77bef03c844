// Coalesced progress display: every event counts, the page is written once per frame at most and not more often
// than the interval, the last event wins.
import { beforeEach, describe, expect, it } from 'vitest';
import {
  createProgressDisplay, INDETERMINATE_CLASS, PROGRESS_INTERVAL_MS, RESUMING_LABEL,
} from '../../src/catalogue/install-progress.js';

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

  it('leaves the interval between two writes, and writes the first one at the next frame', () => {
    const elements = box();
    const delays = [];
    let time = 5000;
    const display = createProgressDisplay(elements, (callback, delayMs) => {
      delays.push(delayMs);
      schedule(callback);
    }, () => time);
    display.progress({ progress: 1, total: 100 });
    runFrames();
    time += 30;
    display.progress({ progress: 2, total: 100 });
    display.progress({ progress: 3, total: 100 });
    runFrames();
    time += PROGRESS_INTERVAL_MS + 1;
    display.progress({ progress: 4, total: 100 });
    expect(delays).toEqual([0, PROGRESS_INTERVAL_MS - 30, 0]);
    expect(elements.text.textContent).toBe('3%');
  });

  it('writes the completed download at once, so the unpacking label cannot hide it', () => {
    const elements = box();
    const texts = [];
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) texts.push(node.textContent);
    }).observe(elements.text, { childList: true });
    const display = createProgressDisplay(elements, schedule, () => 0);
    display.progress({ progress: 50, total: 100 });
    runFrames();
    display.progress({ progress: 100, total: 100 });
    expect([elements.text.textContent, elements.bar.style.width]).toEqual(['100%', '100%']);
    display.status('Extracting...');
    return Promise.resolve().then(() => expect(texts).toEqual(['50%', '100%', 'Patientez']));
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

describe('speed, time left and the wait before another try', () => {
  let frames;
  let time;
  const schedule = (callback) => frames.push(callback);
  const runFrames = () => {
    const due = frames;
    frames = [];
    for (const callback of due) callback();
  };
  function boxWithRate() {
    document.body.innerHTML = `
      <span id="phase">Téléchargement...</span><span id="text">0%</span><div id="bar"></div><span id="rate"></span>`;
    return {
      label: document.getElementById('phase'),
      text: document.getElementById('text'),
      bar: document.getElementById('bar'),
      rate: document.getElementById('rate'),
    };
  }
  beforeEach(() => {
    frames = [];
    time = 0;
  });

  // 1 MiB/s for 3 s, one event every 10 ms, of 10 MiB in all.
  function feed(display, { from = 0, total, seconds = 3, perSecond = 1024 * 1024 }) {
    let received = from;
    for (let i = 0; i < seconds * 100; i += 1) {
      time += 10;
      received += perSecond / 100;
      display.progress({ progress: received, total });
    }
    return received;
  }

  it('shows the smoothed speed and the time left, or the speed alone when the size is unknown', () => {
    const cases = [
      { total: 10 * 1024 * 1024, rate: '1.0 Mo/s · 7 s restantes' },
      { total: 0, rate: '1.0 Mo/s', text: '3.0 Mo' },
    ];
    for (const test of cases) {
      const elements = boxWithRate();
      const display = createProgressDisplay(elements, schedule, () => time);
      feed(display, { total: test.total });
      runFrames();
      expect(elements.rate.textContent).toBe(test.rate);
      if (test.text) expect(elements.text.textContent).toBe(test.text);
    }
  });

  it('says nothing of the speed during the first second', () => {
    const elements = boxWithRate();
    const display = createProgressDisplay(elements, schedule, () => time);
    feed(display, { total: 100 * 1024 * 1024, seconds: 0.5 });
    runFrames();
    expect(elements.rate.textContent).toBe('');
  });

  it('shows the resuming label while the host waits, and the download label once bytes flow again', () => {
    const elements = boxWithRate();
    const display = createProgressDisplay(elements, schedule, () => time);
    const received = feed(display, { total: 10 * 1024 * 1024 });
    display.retry({ attempt: 1, attempts: 3, delayMs: 5000 });
    runFrames();
    expect([elements.label.textContent, elements.rate.textContent]).toEqual([RESUMING_LABEL, '']);
    expect(RESUMING_LABEL).toBe('Reprise du téléchargement...');
    time += 5000;
    // The new try continues the file: the speed is measured afresh, not across the pause.
    feed(display, { from: received, total: 10 * 1024 * 1024, seconds: 2, perSecond: 2 * 1024 * 1024 });
    runFrames();
    expect(elements.label.textContent).toBe('Téléchargement...');
    expect(elements.rate.textContent).toBe('2.0 Mo/s · 2 s restantes');
  });

  it('clears the speed when the unpacking starts', () => {
    const elements = boxWithRate();
    const display = createProgressDisplay(elements, schedule, () => time);
    feed(display, { total: 10 * 1024 * 1024 });
    display.status('Extracting...');
    runFrames();
    expect([elements.label.textContent, elements.text.textContent, elements.rate.textContent])
      .toEqual(['Extraction...', 'Patientez', '']);
  });

  it('writes a phase change at once, so an answer that redraws the card before the next frame cannot hide it', () => {
    const elements = boxWithRate();
    const display = createProgressDisplay(elements, schedule, () => time);
    display.progress({ progress: 30, total: 100 });
    display.retry({ attempt: 1, attempts: 3, delayMs: 5000 });
    expect([elements.label.textContent, elements.bar.style.width]).toEqual([RESUMING_LABEL, '30%']);
    display.progress({ progress: 90, total: 100 });
    display.status('Extracting...');
    expect([elements.label.textContent, elements.text.textContent, elements.bar.style.width])
      .toEqual(['Extraction...', 'Patientez', '90%']);
  });
});
