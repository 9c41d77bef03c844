// Rules of the store and library cards: price, badge, action, filter, percentage, sizes, error wording.
import { describe, expect, it } from 'vitest';
import {
  categoryBadge,
  downloadAddress,
  failureText,
  filterByCategory,
  createRateMeter,
  transferRateText,
  installPhaseLabel,
  libraryNeedsSignIn,
  loadErrorText,
  priceText,
  progressPercent,
  storeAction,
  storeNeedsSignIn,
} from '../../src/catalogue/catalog-rules.js';
import { formatBytes, formatDuration } from '../../src/core/format.js';

describe('store card rules', () => {
  it.each([
    ['free wins over a prepared price', { isFree: true, displayPrice: '9,99 €', price: 9.99 }, 'GRATUIT'],
    ['prepared price as given', { isFree: false, displayPrice: '19,99 €', price: 19.99 }, '19,99 €'],
    ['empty prepared price: number glued to the euro sign', { isFree: false, displayPrice: '', price: 20 }, '20€'],
    ['numeric text price kept unformatted', { isFree: false, displayPrice: '', price: '4.50' }, '4.50€'],
  ])('price text: %s', (_, item, expected) => {
    expect(priceText(item)).toBe(expected);
  });

  it.each([
    ['app', 'Application'],
    ['game', 'Jeu'],
    ['tool', 'Jeu'],
    [undefined, 'Jeu'],
  ])('badge of category %s is %s', (category, expected) => {
    expect(categoryBadge(category)).toBe(expected);
  });

  it.each([
    ['owned free item', { isOwned: true, isAvailable: true, isFree: true }, 'owned', 'Déjà possédé'],
    ['owned unavailable item', { isOwned: true, isAvailable: false, isFree: false }, 'owned', 'Déjà possédé'],
    ['available free item', { isOwned: false, isAvailable: true, isFree: true }, 'buy', 'Ajouter à la bibliothèque'],
    ['available paid item', { isOwned: false, isAvailable: true, isFree: false }, 'buy', 'Acheter maintenant'],
    ['neither owned nor available', { isOwned: false, isAvailable: false, isFree: true }, 'unavailable', 'Indisponible'],
  ])('action of an %s', (_, item, kind, label) => {
    expect(storeAction(item)).toEqual({ kind, label });
  });
});

describe('category filter', () => {
  const items = [
    { id: 1, category: 'game' },
    { id: 2, category: 'app' },
    { id: 3, category: 'tool' },
  ];
  it.each([
    ['all', [1, 2, 3]],
    ['game', [1]],
    ['app', [2]],
  ])('filter %s keeps %j', (filter, ids) => {
    expect(filterByCategory(items, filter).map((item) => item.id)).toEqual(ids);
  });
});

describe('download progress', () => {
  it.each([
    [1048576, 4194304, 25],
    [1, 8, 13],
    [29, 200, 15], // 14.5 exactly; floating point alone would give 14.4999... and round down
    [3, 8, 38], // 37.5
    [1, 3, 33],
    [2, 3, 67],
    [0, 100, 0],
    [100, 100, 100],
    [150, 100, 100], // more than announced never overflows the bar
    [2 ** 40, 2 ** 42, 25], // sizes past the 32-bit range
  ])('%i of %i bytes is %i%%', (progress, total, expected) => {
    expect(progressPercent(progress, total)).toBe(expected);
  });

  it('has no percentage when the size is unknown', () => {
    expect(progressPercent(5000, 0)).toBeNull();
  });

  it.each([
    [0, '0 o'],
    [1023, '1023 o'],
    [1024, '1.0 Ko'],
    [1536, '1.5 Ko'],
    [12.3 * 1024 * 1024, '12.3 Mo'],
    [1048575, '1.0 Mo'], // 1023.999 Ko reads as the next unit, not "1024.0 Ko"
    [5 * 1024 ** 3, '5.0 Go'],
  ])('%d bytes read %s', (bytes, expected) => {
    expect(formatBytes(bytes)).toBe(expected);
  });

  it.each([
    ['Installing...', 'Installation...'],
    ['installing', 'Installation...'],
    ['Extracting...', 'Extraction...'],
    ['extracting', 'Extraction...'],
    ['anything else', 'Extraction...'],
  ])('install status %s shows %s', (payload, expected) => {
    expect(installPhaseLabel(payload)).toBe(expected);
  });
});

describe('failures', () => {
  it('reads the message of an error and takes a host text as it is', () => {
    expect(failureText(new Error('Le serveur a retourné une erreur (500).'))).toBe('Le serveur a retourné une erreur (500).');
    expect(failureText('Command launch_gam not found')).toBe('Command launch_gam not found');
  });

  it('explains a malformed JSON reply and leaves other texts alone', () => {
    expect(loadErrorText('Unexpected token < in JSON at position 0')).toBe('Réponse invalide du serveur (JSON attendu)');
    expect(loadErrorText('Base indisponible')).toBe('Base indisponible');
  });

  it.each([
    ['Le serveur a retourné une erreur (401).', true, true],
    ['Vous devez vous connecter', false, true],
    ['Le serveur a retourné une erreur (500).', false, false],
  ])('%s: store sign-in %s, library sign-in %s', (message, store, library) => {
    expect(storeNeedsSignIn(message)).toBe(store);
    expect(libraryNeedsSignIn(message)).toBe(library);
  });

  it('builds the download address only from a file path', () => {
    expect(downloadAddress({ exeFile: '/files/a.zip' }, 'https://site.test')).toBe('https://site.test/files/a.zip');
    expect(downloadAddress({ exeFile: '' }, 'https://site.test')).toBeNull();
    expect(downloadAddress({}, 'https://site.test')).toBeNull();
  });
});

describe('speed and time left', () => {
  it('writes a time left in French units', () => {
    const cases = [[0, '1 s'], [0.4, '1 s'], [42.4, '42 s'], [59.4, '59 s'], [59.6, '1 min 00 s'], [65, '1 min 05 s'],
      [3599, '59 min 59 s'], [3600, '1 h 00 min'], [4320, '1 h 12 min'], [NaN, '1 s']];
    for (const [seconds, text] of cases) expect(formatDuration(seconds), String(seconds)).toBe(text);
  });

  it('writes the speed with the time left, the speed alone without a size, nothing without a speed', () => {
    const cases = [
      [2 * 1024 * 1024, 10 * 1024 * 1024, 30 * 1024 * 1024, '2.0 Mo/s · 10 s restantes'],
      [512, 0, 1024, '512 o/s · 2 s restantes'],
      [1.5 * 1024, 5000, 0, '1.5 Ko/s'],
      [0, 10, 100, ''],
      [1024, 200, 100, '1.0 Ko/s · 1 s restantes'], // more than announced: no negative time
    ];
    for (const [speed, received, total, text] of cases) expect(transferRateText(speed, received, total)).toBe(text);
  });

  it('measures over the last seconds and starts afresh when the count goes back', () => {
    const meter = createRateMeter({ windowMs: 5000, sampleMs: 250, minimumMs: 1000 });
    // 10 s at 1000 B/s, then 2 s at 4000 B/s: the window sees mostly the recent speed.
    let bytes = 0;
    let time = 0;
    for (; time < 10000; time += 50) meter.add((bytes += 50), time);
    expect(meter.bytesPerSecond()).toBeCloseTo(1000, 0);
    for (; time < 15000; time += 50) meter.add((bytes += 200), time);
    expect(meter.bytesPerSecond()).toBeGreaterThan(3500);
    expect(meter.bytesPerSecond()).toBeLessThanOrEqual(4000);
    meter.add(10, time);
    expect(meter.bytesPerSecond()).toBe(0);
  });
});
