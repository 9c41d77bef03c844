// The game side of the fake host for the store and library tests: installation state by title, downloads that
// stream real progress events, installs the test finishes by hand, and a log of every game command.
import { PAGE_ORIGIN, openPage } from './harness.mjs';

/**
 * Wraps the harness's fake host (installed just before) for the game commands.
 * plan:
 *   installed: { [title]: outcome | [outcome, ...] }  answers of check_game_installed, consumed in order (the
 *     last one stays); outcome: true | false | { value, delayMs } | { error, delayMs }, and with `held: true`
 *     the answer waits for window.__catalogHost.release(title). Default false.
 *   installs: { [title]: spec | [spec, ...] }  behaviour of download_and_install_game, consumed in order:
 *     { mode: 'download' }  fetch downloadUrl from the service, one download-progress per chunk read (the first
 *       one sent before the command has even started to wait), then install-status, then success;
 *     { mode: 'pending', announce? }  sends the `announce` progress payload at once (before the command could
 *       be awaited), then nothing until window.__catalogHost.finish(title, { value } | { error });
 *     { mode: 'error', error }  fails at once with that text.
 *     A successful install marks the title installed; a successful uninstall marks it not installed.
 * window.__catalogHost.log holds { kind: 'call'|'answer', command, args, at } in order.
 */
function installCatalogHost(plan) {
  const fake = window.__fakeHost;
  const channel = window.webkit.messageHandlers.vh;
  const original = channel.postMessage.bind(channel);
  const log = [];
  const waiting = new Map(); // title -> { resolve, reject }
  const held = new Map(); // title -> [release, ...]
  const installed = new Map(Object.entries(plan.installed ?? {}).map(([t, o]) => [t, Array.isArray(o) ? [...o] : [o]]));
  const installs = new Map(Object.entries(plan.installs ?? {}).map(([t, s]) => [t, Array.isArray(s) ? [...s] : [s]]));
  const now = () => performance.now();
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const emit = (batch) => window.__vhBridge.receive(batch);
  const next = (queue) => (queue.length > 1 ? queue.shift() : queue[0]);

  async function check(title) {
    const queue = installed.get(title);
    const outcome = queue ? next(queue) : false;
    const planned = typeof outcome === 'object' && outcome !== null ? outcome : { value: outcome };
    if (planned.delayMs) await sleep(planned.delayMs);
    if (planned.held) {
      await new Promise((resolve) => {
        if (!held.has(title)) held.set(title, []);
        held.get(title).push(resolve);
      });
    }
    if ('error' in planned) throw planned.error;
    return planned.value === true;
  }

  async function streamDownload(url) {
    const response = await fetch(url);
    if (!response.ok) throw `Échec du téléchargement: HTTP ${response.status}`;
    const total = Number(response.headers.get('content-length') ?? 0);
    const reader = response.body.getReader();
    let progress = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      progress += value.length;
      emit([['download-progress', { progress, total }]]);
    }
  }

  async function install({ gameName, downloadUrl }) {
    const queue = installs.get(gameName);
    const spec = queue ? next(queue) : { mode: 'download' };
    if (spec.mode === 'error') throw spec.error;
    if (spec.mode === 'pending') {
      if (spec.announce) emit([['download-progress', spec.announce]]);
      await new Promise((resolve, reject) => waiting.set(gameName, { resolve, reject }));
    } else {
      // A real host announces the start straight away: a page that subscribes late misses this event.
      emit([['download-progress', { progress: 0, total: 1 }]]);
      await streamDownload(downloadUrl);
      emit([['install-status', downloadUrl.endsWith('.zip') ? 'Extracting...' : 'Installing...']]);
      await sleep(20);
    }
    installed.set(gameName, [true]);
    return null;
  }

  async function handle(command, args) {
    switch (command) {
      case 'check_game_installed':
        return check(args.gameName);
      case 'download_and_install_game':
        return install(args);
      case 'uninstall_game': {
        const planned = fake.answers.uninstall_game;
        if (planned && 'error' in planned) throw planned.error;
        installed.set(args.gameName, [false]);
        return null;
      }
      default:
        return undefined;
    }
  }

  channel.postMessage = (message) => {
    const { command, args = {} } = message;
    if (!['check_game_installed', 'download_and_install_game', 'uninstall_game'].includes(command)) {
      log.push({ kind: 'call', command, args, at: now() });
      return original(message);
    }
    fake.calls.push(JSON.parse(JSON.stringify(message)));
    log.push({ kind: 'call', command, args, at: now() });
    const answer = handle(command, args);
    answer.then(
      (value) => log.push({ kind: 'answer', command, args, value, at: now() }),
      (error) => log.push({ kind: 'answer', command, args, error, at: now() }),
    );
    return answer;
  };

  window.__catalogHost = {
    log,
    emit,
    setInstalled(title, outcome) {
      installed.set(title, Array.isArray(outcome) ? [...outcome] : [outcome]);
    },
    finish(title, outcome) {
      const entry = waiting.get(title);
      if (!entry) return false;
      waiting.delete(title);
      if ('error' in outcome) entry.reject(outcome.error);
      else entry.resolve(outcome.value ?? null);
      return true;
    },
    pending: () => [...waiting.keys()],
    /** Lets the held checks of a title answer. */
    release(title) {
      const releases = held.get(title) ?? [];
      held.delete(title);
      for (const release of releases) release();
      return releases.length;
    },
  };
}

/** A signed-in page (alice by default) with the catalogue host; the shell opens on the library. */
export async function openCatalogPage(browser, { as = 'alice', host = {}, plan = {}, clock = false, before } = {}) {
  const page = await openPage(browser, { as, host, goto: false, clock });
  await page.addInitScript(installCatalogHost, plan);
  if (before) await before(page);
  await page.goto(PAGE_ORIGIN);
  return page;
}

/** The game commands logged so far, optionally of one command. */
export function hostLog(page, command) {
  return page.evaluate((name) => window.__catalogHost.log.filter((entry) => !name || entry.command === name), command);
}

export function statusText(page, id) {
  return page.textContent(`#game-status-container-${id}`).then((text) => text.replace(/\s+/g, ' ').trim());
}

/** Waits until a card's status block reads `text` (whitespace folded). */
export async function waitForStatus(page, id, text, timeout = 30_000) {
  await page.waitForFunction(
    ([selector, expected]) => document.querySelector(selector)?.textContent.replace(/\s+/g, ' ').trim() === expected,
    [`#game-status-container-${id}`, text],
    { timeout },
  );
}

/** Waits (bounded) until the page has logged `count` lines beginning with `prefix`; returns them. */
export async function waitForConsole(page, prefix, count = 1, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const lines = page.consoleLines.filter((line) => line.text.startsWith(prefix));
    if (lines.length >= count) return lines;
    if (Date.now() > deadline) throw new Error(`no console line starting with "${prefix}"`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Console lines of the page that begin with `prefix`. */
export function consoleLinesStarting(page, prefix) {
  return page.consoleLines.filter((line) => line.text.startsWith(prefix));
}
