// Checking a game's files: the words of what a check found, the menu each kind of title gets, and the check's
// course (its progress events, a cancel, a failure).
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { cardMenuEntries } from '../../src/catalogue/card-menu.js';
import { verificationNoteMarkup } from '../../src/catalogue/verification-markup.js';
import { reportSummary, verificationReport } from '../../src/catalogue/verification-report.js';
import {
  cancelVerification, followVerifications, forgetEndedVerifications, verificationOf, verifyFiles,
} from '../../src/catalogue/verification.js';
import { setHtml } from '../../src/core/dom.js';

const folded = (element) => element.textContent.replace(/\s+/g, ' ').trim();

describe('what a check found, in words', () => {
  const many = Array.from({ length: 7 }, (_, i) => `data/part${i + 1}.pak`);
  // [answer, text of the card's note, sentence read out, whether "Réparer" is offered]
  const cases = [
    [{ checked: 12, missing: [], damaged: [] }, 'Tous les fichiers sont intacts.', 'Tous les fichiers sont intacts.', false],
    [{ checked: 12, missing: ['data/level2.pak'], damaged: [] },
      '1 fichier manquant data/level2.pak Réparer', '1 fichier manquant.', true],
    [{ checked: 12, missing: [], damaged: ['game.exe', 'data/theme.ogg'] },
      '2 fichiers endommagés game.exe data/theme.ogg Réparer', '2 fichiers endommagés.', true],
    [{ checked: 12, missing: ['a.dat'], damaged: ['b.dat', 'c.dat'] },
      '1 fichier manquant a.dat 2 fichiers endommagés b.dat c.dat Réparer', '1 fichier manquant, 2 fichiers endommagés.', true],
    // A long list is cut short and the rest counted.
    [{ checked: 90, missing: many, damaged: many.slice(0, 6) },
      `7 fichiers manquants ${many.slice(0, 5).join(' ')} … et 2 autres 6 fichiers endommagés ${many.slice(0, 5).join(' ')} … et 1 autre Réparer`,
      '7 fichiers manquants, 6 fichiers endommagés.', true],
  ];

  test.each(cases)('%o', (answer, note, sentence, repair) => {
    const report = verificationReport(answer);
    const block = setHtml(document.createElement('div'), verificationNoteMarkup(4, { report }));
    expect(folded(block)).toBe(note);
    expect(reportSummary(report)).toBe(sentence);
    expect(block.querySelector('#btn-repair-4') !== null).toBe(repair);
  });

  test('names are shown as text, and a failure shows the host\'s message', () => {
    const report = verificationReport({ checked: 1, missing: ['<img src=x onerror=alert(1)>.pak'], damaged: [] });
    const block = setHtml(document.createElement('div'), verificationNoteMarkup(4, { report }));
    expect(block.querySelector('img')).toBeNull();
    expect(block.querySelector('li').textContent).toBe('<img src=x onerror=alert(1)>.pak');
    setHtml(block, verificationNoteMarkup(4, { failure: 'Dossier du jeu introuvable.' }));
    expect(folded(block)).toBe('Dossier du jeu introuvable.');
  });
});

describe('the card menu by kind of title', () => {
  test.each([
    ['https://site.test/downloads/nebula-drift.zip', ['verify']],
    ['https://site.test/downloads/NEBULA.ZIP', ['verify']],
    ['https://site.test/downloads/iron-hollow-setup.exe', ['reinstall']],
    ['https://site.test/downloads/tool.msi', ['reinstall']],
    ['https://site.test/downloads/game.zip.exe', ['reinstall']],
    ['https://site.test/downloads/zip', ['reinstall']],
    [null, []],
  ])('%s offers %o', (address, actions) => {
    expect(cardMenuEntries(address).map((entry) => entry.action)).toEqual(actions);
  });
});

describe('the course of a check', () => {
  const listeners = new Map();
  const seen = [];
  followVerifications((name, handler) => listeners.set(name, handler), {
    changed: (check) => seen.push(['changed', check.title, check.running, check.cancelAsked]),
    progressed: (check) => seen.push(['progress', check.title, check.done, check.total]),
  });
  const progress = (payload) => listeners.get('verify-progress')({ payload });

  /** A host whose verify_game_files and cancel_verify the test answers. */
  function host(cancelAnswer) {
    const pending = {};
    const invoke = vi.fn((command) => {
      if (command === 'cancel_verify') return Promise.resolve(cancelAnswer);
      return new Promise((resolve, reject) => { Object.assign(pending, { resolve, reject }); });
    });
    return { invoke, pending };
  }

  beforeEach(() => {
    seen.length = 0;
    forgetEndedVerifications();
  });
  afterEach(() => { vi.restoreAllMocks(); });

  test('progress of its own title only; the findings stay until the next render forgets them', async () => {
    const { invoke, pending } = host(true);
    const done = verifyFiles('Nebula Drift', invoke);
    verifyFiles('Nebula Drift', invoke); // running already: not asked twice
    progress({ gameName: 'Nebula Drift', done: 300, total: 1000 });
    progress({ gameName: 'Iron Hollow', done: 900, total: 1000 });
    progress({ done: 900, total: 1000 });
    pending.resolve({ checked: 3, missing: ['a'], damaged: [] });
    await done;
    expect(invoke.mock.calls).toEqual([['verify_game_files', { gameName: 'Nebula Drift' }]]);
    expect(seen).toEqual([
      ['changed', 'Nebula Drift', true, false],
      ['progress', 'Nebula Drift', 300, 1000],
      ['changed', 'Nebula Drift', false, false],
    ]);
    expect(verificationOf('Nebula Drift').outcome.report.groups[0].heading).toBe('1 fichier manquant');
    forgetEndedVerifications();
    expect(verificationOf('Nebula Drift')).toBeNull();
  });

  test.each([
    ['cancelled', true, 'Vérification annulée.', null],
    ['failed', false, 'Dossier du jeu introuvable.', { failure: 'Dossier du jeu introuvable.' }],
    // The host stopped it on its own (the game was removed meanwhile): no message either.
    ['stopped by the host', false, 'Vérification annulée.', null],
  ])('a check %s', async (_name, cancel, failure, kept) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { invoke, pending } = host(true);
    const done = verifyFiles('Nebula Drift', invoke);
    if (cancel) await cancelVerification('Nebula Drift', invoke);
    pending.reject(failure);
    await done;
    expect(verificationOf('Nebula Drift')?.outcome ?? null).toEqual(kept);
  });

  test('a cancel the host refuses can be asked again', async () => {
    const { invoke, pending } = host(false);
    const done = verifyFiles('Nebula Drift', invoke);
    await cancelVerification('Nebula Drift', invoke);
    expect(seen.map((entry) => entry[3])).toEqual([false, true, false]);
    expect(verificationOf('Nebula Drift').cancelAsked).toBe(false);
    pending.resolve({ checked: 1, missing: [], damaged: [] });
    await done;
    expect(verificationOf('Nebula Drift').outcome.report.intact).toBe(true);
  });
});
