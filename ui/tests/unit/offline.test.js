// The offline library's rules: what is kept on this machine and for whom, which failures mean the service cannot
// be reached, how the page asks again, and what the start shows when the service does not answer.
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { keepInstalled } from '../../src/catalogue/catalog-rules.js';
import { init, trySessionAgain } from '../../src/auth/sign-in.js';
import { configureSignOut, confirmSignOut } from '../../src/auth/sign-out.js';
import { registerNavigation } from '../../src/core/navigation.js';
import {
  LONGEST_RETRY_MS, configureOfflineMode, enterOfflineMode, leaveOfflineMode, retryDelay,
} from '../../src/core/offline-mode.js';
import {
  forgetAccount, keepLibrary, keptLibrary, rememberAccount, rememberedAccount,
} from '../../src/core/offline-store.js';
import { setCurrentUser, state } from '../../src/core/page-state.js';
import { SERVICE_ANSWER_LIMIT_MS, getAuthStatus, getLibrary, isServiceUnreachable } from '../../src/core/service-client.js';

const ALICE = { id: 1, username: 'Alice', email: 'alice@varnholt.test', avatar: '/uploads/a.png', bio: 'x', status: 'online' };
const BOB = { id: 2, username: 'Bob', email: 'bob@varnholt.test' };
const NEBULA = { id: 1, title: 'Nebula Drift', genre: 'Course', category: 'game', image: '/c/n.png', exeFile: '/dl/n.zip', price: 9, isOwned: true };
const FORGE = { id: 3, title: 'Forge', genre: 'Outil', category: 'app' };

const reply = (status, body) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

beforeEach(() => {
  localStorage.clear();
  leaveOfflineMode();
  setCurrentUser(null);
});
afterEach(() => {
  leaveOfflineMode();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('what this machine keeps', () => {
  test('a card\'s fields of the library, per account; a user\'s id and names, nothing else', () => {
    rememberAccount(ALICE);
    keepLibrary(ALICE, [NEBULA, FORGE, { id: 'x', title: 'Sans id' }, { id: 4 }]);
    keepLibrary(BOB, [FORGE]);
    expect(rememberedAccount()).toEqual({ id: 1, username: 'Alice', email: 'alice@varnholt.test' });
    expect(keptLibrary(ALICE)).toEqual([
      { id: 1, title: 'Nebula Drift', genre: 'Course', category: 'game', image: '/c/n.png' },
      { id: 3, title: 'Forge', genre: 'Outil', category: 'app' },
    ]);
    expect(keptLibrary(BOB).map((item) => item.title)).toEqual(['Forge']);
    // Nothing of the download address, the price or the profile reaches the storage.
    const stored = Object.values({ ...localStorage }).join('\n');
    for (const absent of ['/dl/n.zip', 'price', 'avatar', 'bio']) expect(stored).not.toContain(absent);
  });

  test.each([
    ['not JSON', '{oops'],
    ['not a list', '{"id":1}'],
    ['records without ids', '[{"title":"x"},null,3]'],
  ])('a stored list that is %s gives no item', (_name, text) => {
    localStorage.setItem('vh.offline.library.1', text);
    expect(keptLibrary(ALICE)).toEqual([]);
  });

  test('signing out forgets the account\'s list and the remembered account, not another account\'s list', () => {
    rememberAccount(ALICE);
    keepLibrary(ALICE, [NEBULA]);
    keepLibrary(BOB, [FORGE]);
    forgetAccount(ALICE);
    expect(keptLibrary(ALICE)).toEqual([]);
    expect(rememberedAccount()).toBeNull();
    expect(keptLibrary(BOB)).toHaveLength(1);
  });

  test('a storage that refuses to write costs only the offline list', () => {
    const spy = vi.spyOn(localStorage, 'setItem').mockImplementation(() => { throw new Error('QuotaExceededError'); });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(() => keepLibrary(ALICE, [NEBULA])).not.toThrow();
    expect(keptLibrary(ALICE)).toEqual([]);
    spy.mockRestore();
    warn.mockRestore();
  });
});

describe('which titles appear offline', () => {
  test('only those the host says are installed, in the list\'s order; a failed check leaves a title out', async () => {
    const answers = { A: true, B: false, C: 'yes', D: true, E: new Error('refusé') };
    const check = vi.fn(async (title) => {
      if (answers[title] instanceof Error) throw answers[title];
      return answers[title];
    });
    const items = ['A', 'B', 'C', 'D', 'E'].map((title, index) => ({ id: index + 1, title }));
    expect((await keepInstalled(items, check)).map((item) => item.title)).toEqual(['A', 'D']);
    expect(check).toHaveBeenCalledTimes(5);
  });
});

describe('a service that cannot be reached', () => {
  test.each([
    ['no connection', true, () => { throw new TypeError('Failed to fetch'); }],
    ['another engine\'s network error', true, () => { throw new TypeError('Could not connect to server'); }],
    ['an answer, even a 500', false, () => reply(500, { error: 'x' })],
  ])('the library load with %s: unreachable %s', async (_name, unreachable, answer) => {
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    const error = await getLibrary().catch((caught) => caught);
    expect(isServiceUnreachable(error)).toBe(unreachable);
  });

  test('no answer within the limit counts as unreachable', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('fetch', vi.fn((_url, { signal }) => new Promise((_resolve, reject) => {
      signal.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
    })));
    const outcome = getAuthStatus().catch((caught) => caught);
    await vi.advanceTimersByTimeAsync(SERVICE_ANSWER_LIMIT_MS);
    const error = await outcome;
    expect(isServiceUnreachable(error)).toBe(true);
    expect(error.message).toBe('Le service n\'a pas répondu à temps.');
  });

  test('a 401 is an answer: no session, not offline', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => reply(401, { message: 'non' })));
    await expect(getAuthStatus()).resolves.toEqual({ isAuthenticated: false });
  });
});

describe('asking again', () => {
  test.each([[0, 2000], [1, 4000], [2, 8000], [4, 32_000], [5, LONGEST_RETRY_MS], [40, LONGEST_RETRY_MS]])(
    'retry %i waits %i ms', (attempt, delay) => expect(retryDelay(attempt)).toBe(delay),
  );

  test('backs off while unreachable, asks at once when the network is back, stops once answered', async () => {
    vi.useFakeTimers();
    let reachable = false;
    const tryService = vi.fn(async () => reachable);
    configureOfflineMode({ tryService });
    enterOfflineMode();
    enterOfflineMode(); // a second failure while offline starts no second loop
    await vi.advanceTimersByTimeAsync(1999);
    expect(tryService).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(tryService).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(3999);
    expect(tryService).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(tryService).toHaveBeenCalledTimes(2);

    reachable = true;
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(tryService).toHaveBeenCalledTimes(3);
    expect(state.offline).toBe(false);
    await vi.advanceTimersByTimeAsync(10 * LONGEST_RETRY_MS);
    window.dispatchEvent(new Event('online'));
    expect(tryService).toHaveBeenCalledTimes(3);
  });
});

describe('start and sign-out', () => {
  const moves = { showView: vi.fn(), showSignIn: vi.fn() };
  beforeEach(() => {
    moves.showView.mockClear();
    moves.showSignIn.mockClear();
    registerNavigation(moves);
    configureOfflineMode({ tryService: trySessionAgain });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    document.body.innerHTML = '<div id="app"></div>';
  });
  afterEach(() => vi.restoreAllMocks());
  const signInShown = () => document.getElementById('login-form') !== null;

  test.each([
    ['unreachable, an account signed in here before', 'offline', true, () => { throw new TypeError('Failed to fetch'); }],
    ['unreachable, nobody signed in here', 'sign-in', false, () => { throw new TypeError('Failed to fetch'); }],
    ['answering 401', 'sign-in', true, () => reply(401, {})],
    ['answering with a session', 'shell', true, () => reply(200, { isAuthenticated: true, user: ALICE })],
  ])('a start with the service %s shows the %s', async (_name, shown, signedInBefore, answer) => {
    if (signedInBefore) rememberAccount(ALICE);
    vi.stubGlobal('fetch', vi.fn(async () => answer()));
    await init();
    const outcome = signInShown() ? 'sign-in' : (state.offline ? 'offline' : 'shell');
    expect(outcome).toBe(shown);
    if (shown !== 'sign-in') {
      expect(moves.showView).toHaveBeenCalledTimes(1);
      expect(state.currentUser.id).toBe(1);
    }
  });

  test('offline, the first answer brings the session back; a 401 instead goes to sign-in', async () => {
    rememberAccount(ALICE);
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    await init();
    expect(state.offline).toBe(true);
    expect(await trySessionAgain()).toBe(false);
    expect(state.offline).toBe(true);

    vi.stubGlobal('fetch', vi.fn(async () => reply(200, { isAuthenticated: true, user: ALICE })));
    expect(await trySessionAgain()).toBe(true);
    expect(state.offline).toBe(false);
    expect(moves.showView).toHaveBeenCalledTimes(2);
    expect(state.presence).toBe('online');

    enterOfflineMode();
    vi.stubGlobal('fetch', vi.fn(async () => reply(401, {})));
    expect(await trySessionAgain()).toBe(true);
    expect(state.offline).toBe(false);
    expect(signInShown()).toBe(true);
  });

  test('signing out, even offline, removes the kept list: the next unreachable start shows the sign-in page', async () => {
    rememberAccount(ALICE);
    keepLibrary(ALICE, [NEBULA]);
    setCurrentUser(ALICE);
    configureSignOut({ onSignedOut() {} });
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    confirmSignOut();
    document.getElementById('modal-confirm').click();
    await vi.waitFor(() => expect(moves.showSignIn).toHaveBeenCalledTimes(1));
    expect(keptLibrary(ALICE)).toEqual([]);
    expect(localStorage.length).toBe(0);
    await init();
    expect(signInShown()).toBe(true);
    expect(state.offline).toBe(false);
  });
});
