// The page side of the UI bridge: command calls over WebKit's message handler, and batched host events.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { invokeCommand, listenHostEvent, unlistenHostEvent } from '../../src/core/host-bridge.js';

const receive = (batch) => globalThis.__vhBridge.receive(batch);

function installHost(postMessage) {
  globalThis.webkit = { messageHandlers: { vh: { postMessage } } };
}

afterEach(() => {
  delete globalThis.webkit;
  delete globalThis.__vhHost;
  vi.restoreAllMocks();
});

describe('invokeCommand', () => {
  it('posts the command with its arguments (empty object by default) and resolves with the value', async () => {
    const postMessage = vi.fn(async (message) => (message.command === 'check_game_installed' ? true : null));
    installHost(postMessage);
    await expect(invokeCommand('check_game_installed', { gameName: 'Zoë' })).resolves.toBe(true);
    await expect(invokeCommand('uninstall_game')).resolves.toBeNull();
    expect(postMessage.mock.calls).toEqual([
      [{ command: 'check_game_installed', args: { gameName: 'Zoë' } }],
      [{ command: 'uninstall_game', args: {} }],
    ]);
  });

  it('rejects with the host text itself, not the Error WebKit wraps it in', async () => {
    installHost(async () => {
      throw new Error('Command Greet not found');
    });
    const rejection = await invokeCommand('Greet').catch((error) => error);
    expect(rejection).toBe('Command Greet not found');
  });

  it('passes a rejection that is already a value through unchanged', async () => {
    installHost(() => Promise.reject('Impossible de lancer le jeu'));
    await expect(invokeCommand('launch_game', { gameName: 'G' })).rejects.toBe('Impossible de lancer le jeu');
  });

  it('goes through the channel the host gave its page, not the bare message handler, when both exist', async () => {
    const bare = vi.fn(async () => 'bare');
    const given = vi.fn(async () => 'given');
    installHost(bare);
    globalThis.__vhHost = { postMessage: given };
    await expect(invokeCommand('greet', { name: 'x' })).resolves.toBe('given');
    expect(given.mock.calls).toEqual([[{ command: 'greet', args: { name: 'x' } }]]);
    expect(bare).not.toHaveBeenCalled();
  });

  it('rejects with a text when there is no host', async () => {
    await expect(invokeCommand('greet', { name: 'x' })).rejects.toBe('Host bridge unavailable');
  });
});

describe('host events', () => {
  it('delivers every event of a batch, in order, to the handlers of that name only', async () => {
    const progress = [];
    const status = [];
    const stopProgress = await listenHostEvent('download-progress', (event) => progress.push(event));
    const stopStatus = await listenHostEvent('install-status', (event) => status.push(event.payload));
    receive([
      ['download-progress', { progress: 1, total: 3 }],
      ['install-status', 'Extracting...'],
      ['download-progress', { progress: 3, total: 3 }],
      ['other-event', 1],
    ]);
    expect(progress.map((event) => event.payload)).toEqual([
      { progress: 1, total: 3 },
      { progress: 3, total: 3 },
    ]);
    expect(progress[0].event).toBe('download-progress');
    expect(typeof progress[0].id).toBe('number');
    expect(status).toEqual(['Extracting...']);
    await stopProgress();
    await stopStatus();
  });

  it('gives each subscription every event, and stops one as soon as it unsubscribes', async () => {
    const first = [];
    const second = [];
    let stopSecond;
    const stopFirst = await listenHostEvent('download-progress', (event) => first.push(event.payload));
    stopSecond = await listenHostEvent('download-progress', (event) => {
      second.push(event.payload);
      if (event.payload === 2) stopSecond(); // mid-batch: the rest of this batch must not reach it
    });
    receive([
      ['download-progress', 1],
      ['download-progress', 2],
      ['download-progress', 3],
    ]);
    receive([['download-progress', 4]]);
    expect(first).toEqual([1, 2, 3, 4]);
    expect(second).toEqual([1, 2]);
    await stopFirst();
    receive([['download-progress', 5]]);
    expect(first).toEqual([1, 2, 3, 4]);
  });

  it('unlistenHostEvent drops the subscription by name and id', async () => {
    const seen = [];
    let id;
    await listenHostEvent('install-status', (event) => {
      id = event.id;
      seen.push(event.payload);
    });
    receive([['install-status', 'Installing...']]);
    await unlistenHostEvent('download-progress', id); // wrong name: still subscribed
    receive([['install-status', 'again']]);
    await unlistenHostEvent('install-status', id);
    receive([['install-status', 'gone']]);
    expect(seen).toEqual(['Installing...', 'again']);
  });

  it('keeps delivering when one handler throws', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen = [];
    const stopBad = await listenHostEvent('download-progress', () => {
      throw new Error('handler bug');
    });
    const stopGood = await listenHostEvent('download-progress', (event) => seen.push(event.payload));
    receive([
      ['download-progress', 1],
      ['download-progress', 2],
    ]);
    expect(seen).toEqual([1, 2]);
    expect(console.error).toHaveBeenCalledTimes(2);
    await stopBad();
    await stopGood();
  });

  it('keeps the receiver the host calls out of the page code\'s reach to replace', () => {
    const descriptor = Object.getOwnPropertyDescriptor(globalThis, '__vhBridge');
    expect(descriptor.writable).toBe(false);
    expect(descriptor.configurable).toBe(false);
    expect(Object.isFrozen(globalThis.__vhBridge)).toBe(true);
  });
});
