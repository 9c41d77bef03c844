// The category filter is one value shared by the store and the library: a choice in one view holds in the other.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const items = [
  { id: 1, title: 'Nebula', category: 'game', isAvailable: true },
  { id: 2, title: 'Forge', category: 'app', isAvailable: true },
  { id: 3, title: 'Outil', category: 'tool', isAvailable: true },
];

vi.mock('../../src/core/service-client.js', async (importOriginal) => ({
  ...(await importOriginal()),
  getGames: vi.fn(async () => items),
  getLibrary: vi.fn(async () => items),
  claimFreeGame: vi.fn(),
  createStripeCheckout: vi.fn(),
}));
vi.mock('../../src/core/host-bridge.js', () => ({
  invokeCommand: vi.fn(async () => false),
  listenHostEvent: vi.fn(async () => () => {}),
}));

const { renderStore } = await import('../../src/catalogue/store-view.js');
const { renderLibrary } = await import('../../src/catalogue/library-view.js');
const { state } = await import('../../src/core/page-state.js');
const { registerNavigation } = await import('../../src/core/navigation.js');
const { ServiceUnreachableError, getGames, getLibrary } = await import('../../src/core/service-client.js');
const { leaveOfflineMode } = await import('../../src/core/offline-mode.js');

const shownIds = (prefix) => [...document.querySelectorAll(`[id^="${prefix}"]`)].map((e) => e.id.slice(prefix.length));
const highlighted = (prefix) => ['all', 'game', 'app'].filter((v) => document.getElementById(`${prefix}${v}`).className.includes('bg-vh-cyan text-vh-dark'));

describe('shared category filter', () => {
  beforeEach(() => {
    state.currentFilter = 'all';
    document.body.innerHTML = '<main><div id="content"></div></main>';
  });

  it('keeps a choice made in the store for the library, and back', async () => {
    await renderStore();
    expect(shownIds('btn-view-')).toEqual(['1', '2', '3']);

    document.getElementById('store-filter-app').click();
    await vi.waitFor(() => expect(shownIds('btn-view-')).toEqual(['2']));
    expect(state.currentFilter).toBe('app');
    expect(highlighted('store-filter-')).toEqual(['app']);

    await renderLibrary();
    expect(highlighted('filter-')).toEqual(['app']);
    expect(shownIds('game-status-container-')).toEqual(['2']);

    document.getElementById('filter-game').click();
    await vi.waitFor(() => expect(shownIds('game-status-container-')).toEqual(['1']));
    await renderStore();
    expect(highlighted('store-filter-')).toEqual(['game']);
    // An item of another category appears under "Tout" only.
    expect(shownIds('btn-view-')).toEqual(['1']);
  });
});

// The catalogue views leave through the navigation the root registers, never by drawing the shell or the
// sign-in page themselves.
describe('leaving a catalogue view', () => {
  const moves = { showView: vi.fn(), showSignIn: vi.fn() };
  beforeEach(() => {
    moves.showView.mockClear();
    moves.showSignIn.mockClear();
    registerNavigation(moves);
    state.currentView = 'library';
    document.body.innerHTML = '<main><div id="content"></div></main>';
  });

  it.each([
    ['store', 'Erreur 401: non autorisé', true],
    ['library', 'Erreur 401: non autorisé', true],
    ['library', 'Vous devez vous connecter', true],
    ['store', 'Vous devez vous connecter', false],
    ['library', 'Erreur 500', false],
  ])('%s failing with "%s" goes back to sign-in: %s', async (view, message, signIn) => {
    const [load, render] = view === 'store' ? [getGames, renderStore] : [getLibrary, renderLibrary];
    load.mockRejectedValueOnce(new Error(message));
    await render();
    expect(moves.showSignIn).toHaveBeenCalledTimes(signIn ? 1 : 0);
    expect(moves.showView).not.toHaveBeenCalled();
  });

  it.each(['store', 'library'])('%s that cannot reach the service turns the page offline and draws the shell again', async (view) => {
    const [load, render] = view === 'store' ? [getGames, renderStore] : [getLibrary, renderLibrary];
    load.mockRejectedValueOnce(new ServiceUnreachableError('Failed to fetch'));
    await render();
    expect(state.offline).toBe(true);
    expect(moves.showView).toHaveBeenCalledWith('library');
    expect(moves.showSignIn).not.toHaveBeenCalled();
    leaveOfflineMode();
  });

  it('an empty library offers the store, through navigation', async () => {
    getLibrary.mockResolvedValueOnce([]);
    await renderLibrary();
    document.getElementById('go-to-store').click();
    expect(state.currentView).toBe('store');
    expect(moves.showView).toHaveBeenCalledWith('store');
  });
});
