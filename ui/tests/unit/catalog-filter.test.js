// The category filter is one value shared by the store and the library: a choice in one view holds in the other.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const items = [
  { id: 1, title: 'Nebula', category: 'game', isAvailable: true },
  { id: 2, title: 'Forge', category: 'app', isAvailable: true },
  { id: 3, title: 'Outil', category: 'tool', isAvailable: true },
];

vi.mock('../../src/core/service-client.js', () => ({
  getGames: vi.fn(async () => items),
  getLibrary: vi.fn(async () => items),
  claimFreeGame: vi.fn(),
  createStripeCheckout: vi.fn(),
}));
vi.mock('../../src/core/host-bridge.js', () => ({
  invokeCommand: vi.fn(async () => false),
  listenHostEvent: vi.fn(async () => () => {}),
}));
// The shell and sign-in page are not under test here.
vi.mock('../../src/app.js', () => ({ renderLogin: vi.fn() }));
vi.mock('../../src/shell/main-shell.js', () => ({ renderMainInterface: vi.fn() }));

const { renderStore } = await import('../../src/catalogue/store-view.js');
const { renderLibrary } = await import('../../src/catalogue/library-view.js');
const { state } = await import('../../src/core/page-state.js');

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
