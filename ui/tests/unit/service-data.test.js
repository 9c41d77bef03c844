// Values from the service that become addresses or ids: only clean site paths follow the site origin, only
// positive whole numbers are ids, and records with any other id are left out with a warning.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { downloadAddress } from '../../src/catalogue/catalog-rules.js';
import { SITE_ORIGIN } from '../../src/core/config.js';
import { resolveAvatarUrl } from '../../src/core/avatar.js';
import {
  ID_PATHS, hasValidIds, imageAddress, isCleanSitePath, isRecordId, keepValidRecords,
} from '../../src/core/service-data.js';

const ORIGIN = 'https://site.test';

// [value, clean site path?]
const PATHS = [
  ['/downloads/game.zip', true],
  ['/uploads/avatars/1.png', true],
  ['/a//b.png', true],
  ['/%2F%2Fother.test/x', true],
  ['/', true],
  ['//other.test/x.exe', false],
  ['///other.test/x.exe', false],
  ['/\\other.test/x.exe', false],
  ['\\\\other.test\\x.exe', false],
  ['/files\\..\\x', false],
  ['/user@other.test/x', false],
  ['@other.test/x', false],
  ['/\t/other.test/x', false],
  ['/\n/other.test/x', false],
  ['/x\u0000y', false],
  ['/x\u007fy', false],
  ['/x\u0085y', false],
  ['downloads/game.zip', false],
  ['.other.test/x', false],
  [':8080/x', false],
  ['', false],
  [null, false],
  [undefined, false],
  [42, false],
  [['/a'], false],
];

describe('site paths', () => {
  test.each(PATHS)('%j is a clean site path: %s', (value, clean) => {
    expect(isCleanSitePath(value)).toBe(clean);
  });

  test.each(PATHS)('download address of exeFile %j', (value, clean) => {
    expect(downloadAddress({ exeFile: value }, ORIGIN)).toBe(clean ? ORIGIN + value : null);
    if (clean) expect(new URL(downloadAddress({ exeFile: value }, ORIGIN)).origin).toBe(ORIGIN);
  });

  test('an item without exeFile has no download address', () => {
    expect(downloadAddress({}, ORIGIN)).toBeNull();
    expect(downloadAddress(null, ORIGIN)).toBeNull();
  });
});

describe('image addresses (covers, avatars, icons, attachments)', () => {
  test.each(PATHS.filter(([value]) => typeof value === 'string' && value !== ''))('%j', (value, clean) => {
    expect(imageAddress(ORIGIN, value)).toBe(clean ? ORIGIN + value : null);
    expect(resolveAvatarUrl(value)).toBe(clean ? SITE_ORIGIN + value : null);
  });

  test.each([
    ['https://cdn.example/a.png', 'https://cdn.example/a.png'],
    ['http://cdn.example/a.png', 'http://cdn.example/a.png'],
    ['', null],
    [null, null],
    [undefined, null],
    [7, null],
    [{ url: '/a.png' }, null],
  ])('%j gives %j', (value, expected) => {
    expect(imageAddress(ORIGIN, value)).toBe(expected);
  });
});

describe('record ids', () => {
  test.each([
    [1, true], [42, true], ['7', true], ['123456', true], [Number.MAX_SAFE_INTEGER, true],
    [0, false], [-1, false], [1.5, false], [NaN, false], [Infinity, false], [2 ** 53, false],
    ['', false], ['0', false], ['abc', false], ['1.5', false], ['01', false], [' 1', false], ['1e3', false], ['-3', false],
    [null, false], [undefined, false], [true, false], [{}, false], [[1], false],
  ])('%j is an id: %s', (value, expected) => {
    expect(isRecordId(value)).toBe(expected);
  });

  test('nested ids are checked along their path', () => {
    expect(hasValidIds({ id: 3, author: { id: 4 } }, ID_PATHS.message)).toBe(true);
    expect(hasValidIds({ id: 3, author: null }, ID_PATHS.message)).toBe(false);
    expect(hasValidIds({ id: 3 }, ID_PATHS.message)).toBe(false);
    expect(hasValidIds({ user: { id: '9' } }, ID_PATHS.member)).toBe(true);
    expect(hasValidIds(null, ID_PATHS.item)).toBe(false);
  });
});

describe('lists of records', () => {
  afterEach(() => vi.restoreAllMocks());

  test('records with an invalid id are left out, each with a warning, never turned into 0', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const list = [
      { id: 1, title: 'A' },
      { id: null, title: 'null' },
      { id: '', title: 'vide' },
      { id: 'abc', title: 'texte' },
      { id: 1.5, title: 'décimal' },
      { title: 'absent' },
      { id: '4', title: 'B' },
      null,
    ];
    expect(keepValidRecords(list, ID_PATHS.item, 'bibliothèque')).toEqual([{ id: 1, title: 'A' }, { id: '4', title: 'B' }]);
    expect(warn).toHaveBeenCalledTimes(6);
    expect(warn.mock.calls.map((call) => call[0])).toEqual(Array(6).fill('Enregistrement ignoré (bibliothèque) : identifiant invalide'));
    expect(warn.mock.calls[3][1]).toEqual({ id: 1.5, title: 'décimal' });
  });

  test('a value that is not a list passes unchanged, and a clean list logs nothing', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const reply = { error: 'x' };
    expect(keepValidRecords(reply, ID_PATHS.item, 'boutique')).toBe(reply);
    expect(keepValidRecords([{ id: 2 }], ID_PATHS.item, 'boutique')).toEqual([{ id: 2 }]);
    expect(warn).not.toHaveBeenCalled();
  });
});
