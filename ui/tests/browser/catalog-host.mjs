// The game side of the fake host for the store and library tests: installation state by title, downloads that
// stream real progress events, installs the test finishes by hand, a queue of install, update and repair jobs
// played as the host plays it, update checks, checks of a game's files, and a log of every game command.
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
 *     { mode: 'error', error }  fails at once with that text;
 *     { mode: 'job', total?, step?, intervalMs?, holdAt?, error? }  (the default with `jobs`) a job of the queue
 *       below: it waits for a free slot, then downloads `step` bytes of `total` every `intervalMs` (one
 *       download-progress each), stops at `holdAt` bytes until window.__catalogHost.proceed(title), then
 *       extracts, installs and ends done (or failed with `error`); the command answers at the job's end.
 *     A successful install marks the title installed; a successful uninstall marks it not installed.
 *   jobs: { limit?, listed? }  plays the host's install queue: every job state goes out as an install-job event
 *     with the title and the job's kind ("install", "update", "repair"), and the host knows list_install_jobs,
 *     pause_install, resume_install, cancel_install, move_install_to_front, update_game, repair_game, and
 *     (unless `limit` is null) get_install_limit and set_install_limit. `limit`: downloads at once (default 1; a
 *     job keeps its slot until it ends). `listed`: jobs the host holds when the page opens ({gameName, state,
 *     kind?, progress?, total?, held?}; waiting ones in line in that order), as after a reload; they answer no
 *     command. update_game and repair_game run as jobs (planned in `installs`, mode aside); a finished
 *     update leaves no update to offer, a finished repair leaves every file intact.
 *   updates: { [title]: outcome | [outcome, ...] }  answers of check_game_update, consumed in order (the last one
 *     stays): { update, downloadSize } | { error }, either with `delayMs`. Default { update: false, downloadSize: 0 }.
 *   verify: { [title]: plan | [plan, ...] }  behaviour of verify_game_files, consumed in order: { result | error,
 *     total?, step?, intervalMs?, holdAt? } sends verify-progress {gameName, done, total} every `intervalMs`
 *     (`step` bytes more each), stops at `holdAt` until window.__catalogHost.proceedVerify(title), then answers
 *     `result` ({checked, missing, damaged}) or fails with `error`. cancel_verify stops it: it then fails with
 *     "Vérification annulée.". Default: every file intact, read in ten steps.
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
  const updates = new Map(Object.entries(plan.updates ?? {}).map(([t, o]) => [t, Array.isArray(o) ? [...o] : [o]]));
  const verifies = new Map(Object.entries(plan.verify ?? {}).map(([t, s]) => [t, Array.isArray(s) ? [...s] : [s]]));
  const now = () => performance.now();
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // Events sent before the page's script set up the bridge are lost, as a job listed at start may send them.
  const emit = (batch) => window.__vhBridge?.receive(batch);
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

  async function streamDownload(url, gameName) {
    const response = await fetch(url);
    if (!response.ok) throw `Échec du téléchargement: HTTP ${response.status}`;
    const total = Number(response.headers.get('content-length') ?? 0);
    const reader = response.body.getReader();
    let progress = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      progress += value.length;
      emit([['download-progress', { progress, total, gameName }]]);
    }
  }

  async function install({ gameName, downloadUrl }) {
    const planned = installs.get(gameName);
    const spec = planned ? next(planned) : { mode: queue ? 'job' : 'download' };
    if (spec.mode === 'job') return queueInstall(gameName, spec);
    if (spec.mode === 'error') throw spec.error;
    if (spec.mode === 'pending') {
      if (spec.announce) emit([['download-progress', spec.announce]]);
      await new Promise((resolve, reject) => waiting.set(gameName, { resolve, reject }));
    } else {
      // A real host announces the start straight away: a page that subscribes late misses this event.
      emit([['download-progress', { progress: 0, total: 1, gameName }]]);
      await streamDownload(downloadUrl, gameName);
      emit([['install-status', downloadUrl.endsWith('.zip') ? 'Extracting...' : 'Installing...']]);
      await sleep(20);
    }
    installed.set(gameName, [true]);
    return null;
  }

  // The install queue (plan.jobs): jobs in the order they came, the waiting ones in line.
  const queue = plan.jobs ? { limit: plan.jobs.limit ?? 1, jobs: [], line: [] } : null;
  const JOB_SPEC = { total: 1000, step: 50, intervalMs: 25 };
  const QUEUE_COMMANDS = ['list_install_jobs', 'pause_install', 'resume_install', 'cancel_install', 'move_install_to_front',
    'update_game', 'repair_game', ...(plan.jobs?.limit === null ? [] : ['get_install_limit', 'set_install_limit'])];
  const jobNamed = (title) => queue.jobs.find((job) => job.gameName === title);
  const payloadOf = ({ gameName, state, kind, place, progress, total, held }) => ({ gameName, state, kind, place, progress, total, held });
  const CANCELLED = { install: 'Installation annulée.', update: 'Mise à jour annulée.', repair: 'Réparation annulée.' };
  const tell = (job, extra = {}) => emit([['install-job', { ...payloadOf(job), ...extra }]]);
  const slotsTaken = () => queue.jobs.filter((job) => ['downloading', 'extracting', 'installing'].includes(job.state)).length;

  function renumber() {
    queue.line.forEach((job, index) => {
      if (job.place === index + 1) return;
      job.place = index + 1;
      tell(job);
    });
  }

  function tick(job) {
    clearTimeout(job.timer);
    job.timer = setTimeout(() => {
      if (job.state !== 'downloading') return;
      if (job.spec.holdAt !== undefined && job.progress >= job.spec.holdAt && !job.released) return;
      job.progress = Math.min(job.total, job.progress + job.spec.step);
      emit([['download-progress', { progress: job.progress, total: job.total, gameName: job.gameName }]]);
      if (job.progress >= job.total) unpack(job);
      else tick(job);
    }, job.spec.intervalMs);
  }

  function startDownload(job) {
    job.state = 'downloading';
    job.place = 0;
    job.held = false;
    tell(job);
    tick(job);
  }

  function schedule() {
    while (queue.line.length && slotsTaken() < queue.limit) startDownload(queue.line.shift());
    renumber();
  }

  function endJob(job, state, error) {
    clearTimeout(job.timer);
    queue.jobs = queue.jobs.filter((other) => other !== job);
    queue.line = queue.line.filter((other) => other !== job);
    job.state = state;
    job.place = 0;
    tell(job, error === undefined ? {} : { error });
    if (state === 'done') job.answer?.resolve(null);
    else job.answer?.reject(state === 'cancelled' ? CANCELLED[job.kind] : error);
    schedule();
  }

  async function unpack(job) {
    for (const state of ['extracting', 'installing']) {
      job.state = state;
      tell(job);
      await sleep(20);
      if (job.state !== state) return; // taken back meanwhile
    }
    if (job.spec.error) {
      endJob(job, 'failed', job.spec.error);
      return;
    }
    installed.set(job.gameName, [true]);
    if (job.kind === 'update') updates.set(job.gameName, [{ update: false, downloadSize: 0 }]);
    if (job.kind === 'repair') verifies.set(job.gameName, [{ result: { checked: 1, missing: [], damaged: [] } }]);
    endJob(job, 'done');
  }

  /** A job in line, or downloading at once when a slot is free. */
  function enqueue(job) {
    queue.line.push(job);
    job.state = 'waiting';
    job.place = queue.line.length;
    if (slotsTaken() < queue.limit) schedule();
    else tell(job);
  }

  function addJob(gameName, spec, answer, kind = 'install') {
    const job = { gameName, state: 'waiting', kind, place: 0, progress: 0, total: spec.total, held: false, spec, answer, timer: 0, released: false };
    queue.jobs.push(job);
    return job;
  }

  const jobSpecOf = (spec) => ({ ...JOB_SPEC, ...(spec ?? {}) });

  function queueInstall(gameName, spec, kind = 'install') {
    if (jobNamed(gameName)) return Promise.reject(`Une installation de ${gameName} est déjà en cours.`);
    return new Promise((resolve, reject) => enqueue(addJob(gameName, jobSpecOf(spec), { resolve, reject }, kind)));
  }

  for (const listed of plan.jobs?.listed ?? []) {
    const planned = installs.get(listed.gameName);
    const job = addJob(listed.gameName, jobSpecOf(planned ? next(planned) : null), null, listed.kind ?? 'install');
    Object.assign(job, { progress: 0, held: false, ...listed, place: 0 });
    if (listed.state === 'waiting') queue.line.push(job);
    else if (listed.state === 'downloading') tick(job);
  }
  if (queue) queue.line.forEach((job, index) => { job.place = index + 1; });

  function queueCommand(command, args) {
    const job = args.gameName === undefined ? null : jobNamed(args.gameName);
    switch (command) {
      case 'list_install_jobs': {
        const order = ['downloading', 'extracting', 'installing'];
        return [
          ...queue.jobs.filter((other) => order.includes(other.state)),
          ...queue.line,
          ...queue.jobs.filter((other) => other.state === 'paused'),
        ].map(payloadOf);
      }
      case 'pause_install':
        if (job?.state !== 'downloading') return false;
        clearTimeout(job.timer);
        job.state = 'paused';
        tell(job);
        schedule();
        return true;
      case 'resume_install':
        if (job?.state !== 'paused') return false;
        enqueue(job);
        return true;
      case 'cancel_install':
        if (!job || !['waiting', 'downloading', 'extracting', 'paused'].includes(job.state)) return false;
        endJob(job, 'cancelled');
        return true;
      case 'move_install_to_front': {
        const index = queue.line.indexOf(job);
        if (index < 1) return false;
        queue.line.splice(index, 1);
        queue.line.unshift(job);
        renumber();
        return true;
      }
      case 'update_game':
      case 'repair_game': {
        const planned = installs.get(args.gameName);
        return queueInstall(args.gameName, planned ? next(planned) : null, command === 'update_game' ? 'update' : 'repair');
      }
      case 'get_install_limit':
        return queue.limit;
      case 'set_install_limit':
        if (!Number.isInteger(args.limit) || args.limit < 1 || args.limit > 3) {
          throw 'La limite de téléchargements simultanés va de 1 à 3.';
        }
        queue.limit = args.limit;
        schedule();
        return queue.limit;
      default:
        return undefined;
    }
  }

  async function checkUpdate(title) {
    const queued = updates.get(title);
    const planned = queued ? next(queued) : { update: false, downloadSize: 0 };
    if (planned.delayMs) await sleep(planned.delayMs);
    if ('error' in planned) throw planned.error;
    return { update: planned.update === true, downloadSize: planned.downloadSize ?? 0 };
  }

  // Checks of a game's files under way, by title: { plan, done, timer, released, resolve, reject }.
  const verifying = new Map();
  const VERIFY_DEFAULTS = { total: 1000, step: 100, intervalMs: 20, result: { checked: 1, missing: [], damaged: [] } };

  function stepVerify(title) {
    const run = verifying.get(title);
    if (!run) return;
    clearTimeout(run.timer);
    run.timer = setTimeout(() => {
      if (run.plan.holdAt !== undefined && run.done >= run.plan.holdAt && !run.released) return;
      run.done = Math.min(run.plan.total, run.done + run.plan.step);
      emit([['verify-progress', { gameName: title, done: run.done, total: run.plan.total }]]);
      if (run.done < run.plan.total) {
        stepVerify(title);
        return;
      }
      verifying.delete(title);
      if ('error' in run.plan) run.reject(run.plan.error);
      else run.resolve(run.plan.result);
    }, run.plan.intervalMs);
  }

  function verify(title) {
    if (verifying.has(title)) return Promise.reject(`Une vérification de ${title} est déjà en cours.`);
    const queued = verifies.get(title);
    const planned = { ...VERIFY_DEFAULTS, ...(queued ? next(queued) : {}) };
    return new Promise((resolve, reject) => {
      verifying.set(title, { plan: planned, done: 0, timer: 0, released: false, resolve, reject });
      stepVerify(title);
    });
  }

  function cancelVerify(title) {
    const run = verifying.get(title);
    if (!run) return false;
    clearTimeout(run.timer);
    verifying.delete(title);
    run.reject('Vérification annulée.');
    return true;
  }

  async function handle(command, args) {
    if (queue && QUEUE_COMMANDS.includes(command)) return queueCommand(command, args);
    switch (command) {
      case 'check_game_installed':
        return check(args.gameName);
      case 'download_and_install_game':
        return install(args);
      case 'check_game_update':
        return checkUpdate(args.gameName);
      case 'verify_game_files':
        return verify(args.gameName);
      case 'cancel_verify':
        return cancelVerify(args.gameName);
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

  const GAME_COMMANDS = ['check_game_installed', 'download_and_install_game', 'uninstall_game', 'check_game_update',
    'verify_game_files', 'cancel_verify'];
  channel.postMessage = (message) => {
    const { command, args = {} } = message;
    if (!GAME_COMMANDS.includes(command)
      && !(queue && QUEUE_COMMANDS.includes(command))) {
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
    /** Lets a queued job that stopped at its `holdAt` download the rest. */
    proceed(title) {
      const job = queue && jobNamed(title);
      if (!job) return false;
      job.released = true;
      if (job.state === 'downloading') tick(job);
      return true;
    },
    /** The queue's jobs as list_install_jobs would tell them. */
    jobs: () => (queue ? queueCommand('list_install_jobs', {}) : []),
    /** Lets a check of a title's files that stopped at its `holdAt` read the rest. */
    proceedVerify(title) {
      const run = verifying.get(title);
      if (!run) return false;
      run.released = true;
      stepVerify(title);
      return true;
    },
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
