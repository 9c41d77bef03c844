// The Windows launcher end to end: the test build of the launcher (its page made for this stand-in's port) under
// wine with the WebView2 runtime double, on a private Xvfb display, its page driven over the browser's DevTools
// address with Playwright's connectOverCDP.
//
//   const world = await World.start();           // stand-in (downloads: the tiny Windows game), display, prefix
//   const launcher = await world.launch();       // wine + launcher; resolves once the page is there
//   await launcher.page.click('#login-submit');
//   const user = await launcher.userInput();    // real mouse and key events, Playwright let go meanwhile
//   await user.click('#login-email'); await user.type('a'); await user.close();
//   await launcher.close();                      // closes the window as a user does (WM_CLOSE)
//   await world.setServiceReachable(false);      // the service's port refuses; it keeps its sessions
//   await world.stop();
//
// Needs build-windows/ from scripts/build-windows.sh (windows-e2e/: the double, varnholt-launcher-e2e.exe,
// vh-demo-game.exe, site-origin). WINEPREFIX, when set, names a prefix that is ready (60/61 stages make one).
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from '../../../ui/node_modules/playwright-core/index.mjs';
import playwrightBundle from '../../../ui/node_modules/playwright-core/lib/utilsBundle.js';
import { buildZip } from '../../../tools/standin/lib/zip.mjs';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const ARTIFACTS = path.join(REPO, 'test-artifacts');
const BUILD = path.resolve(REPO, process.env.VH_WINDOWS_BUILD_DIR ?? 'build-windows');
const E2E_DIR = path.join(BUILD, 'windows-e2e');
const WINDOW_PROBE = path.join(BUILD, 'tests/windows/vh-window-probe.exe');
export const PAGE_ORIGIN = 'http://varnholt.localhost';
export const ALICE = ['alice@varnholt.test', 'alice-demo'];
export const BOB = ['bob@varnholt.test', 'bob-demo'];
const WINE = fs.existsSync('/usr/bin/wine64') ? '/usr/bin/wine64' : '/usr/lib/wine/wine64';
const WINESERVER = fs.existsSync('/usr/bin/wineserver') ? '/usr/bin/wineserver' : '/usr/lib/wine/wineserver';

/** Polls `probe` (sync or async) until it gives something truthy; bounded by `seconds`. */
export async function waitFor(probe, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 150));
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** The development CA's key hash, which the double's Chromium trusts (it does not read the host's store). */
let caKeyHash = null;
export function developmentCaKeyHash() {
  if (caKeyHash) return caKeyHash;
  const caDir = execFileSync('bash', [path.join(REPO, 'scripts/test-ca.sh'), 'ensure'], { encoding: 'utf8' }).trim();
  const key = crypto.createPublicKey(fs.readFileSync(path.join(caDir, 'ca.crt')));
  caKeyHash = crypto.createHash('sha256').update(key.export({ type: 'spki', format: 'der' })).digest('base64');
  return caKeyHash;
}

/** `promise`'s value, or `otherwise` after `ms`; no timer is left behind to hold the test process. */
export async function within(promise, ms, otherwise = undefined) {
  let timer;
  try {
    return await Promise.race([promise, new Promise((resolve) => { timer = setTimeout(() => resolve(otherwise), ms); })]);
  } finally {
    clearTimeout(timer);
  }
}

export class World {
  /**
   * options: `games` {title: MiB} serves more of Alice's titles as the tiny Windows game with that much stored
   * noise (Nebula Drift has `noiseMiB`, 8 by default); `ranges` and `logRequests` as the stand-in's --ranges and
   * --log-requests (the requests then in `requests()`); `standinArgs` further options of tests/e2e/standin.mjs.
   */
  static async start(options = {}) {
    const world = new World();
    try {
      await world.#start(options);
    } catch (error) {
      await world.stop();
      throw error;
    }
    return world;
  }

  #processes = [];
  #standinLines = [];

  async #start({ noiseMiB = 8, games = {}, ranges = false, logRequests = false, standinArgs = [] } = {}) {
    for (const file of ['WebView2Loader.dll', 'varnholt-launcher-e2e.exe', 'vh-demo-game.exe', 'site-origin']) {
      if (!fs.existsSync(path.join(E2E_DIR, file))) throw new Error(`${E2E_DIR}/${file} is missing: run scripts/build-windows.sh`);
    }
    this.root = fs.mkdtempSync(path.join(process.env.VH_E2E_TMP ?? os.tmpdir(), 'vh-windows-e2e-'));
    this.siteOrigin = fs.readFileSync(path.join(E2E_DIR, 'site-origin'), 'utf8').trim();
    const port = Number(new URL(this.siteOrigin).port);

    // The tiny Windows game as a ZIP game of the stand-in's "Nebula Drift" (and of the other titles asked for).
    const game = fs.readFileSync(path.join(E2E_DIR, 'vh-demo-game.exe'));
    const gameZip = (title, mib) => {
      const file = path.join(this.root, `${title.toLowerCase().replace(/\W+/g, '-')}-windows.zip`);
      fs.writeFileSync(file, buildZip([
        { name: `${title.replace(/\W+/g, '')}.exe`, data: game, method: 'deflate' },
        { name: 'data/', mode: 0o755 },
        { name: 'data/levels.txt', data: 'orbit-1\norbit-2\nasteroid-belt\n'.repeat(2048), method: 'deflate' },
        // Stored noise: the download lasts a few seconds at the stand-in's rate, long enough to act while it runs.
        { name: 'data/textures.bin', data: crypto.randomBytes(mib << 20), method: 'store' },
      ]));
      return file;
    };
    this.gameZip = gameZip('Nebula Drift', noiseMiB);
    this.archives = { 'Nebula Drift': this.gameZip };
    for (const [title, mib] of Object.entries(games)) this.archives[title] = gameZip(title, mib);

    // The recording link opener: wine's winebrowser hands web addresses to xdg-open.
    this.binDir = path.join(this.root, 'bin');
    this.openedLog = path.join(this.root, 'opened.log');
    fs.mkdirSync(this.binDir);
    fs.writeFileSync(path.join(this.binDir, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >>'${this.openedLog}'\n`, { mode: 0o755 });

    this.display = await this.#startDisplay();
    await this.#startStandin(port, { ranges, logRequests, standinArgs });
    this.prefix = process.env.WINEPREFIX || (await this.#makePrefix());
  }

  async #startDisplay() {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    this.#processes.push(xvfb);
    let number = '';
    await waitFor(() => {
      const chunk = xvfb.stdio[3].read();
      if (chunk) number += chunk.toString();
      return number.includes('\n');
    }, 15, 'Xvfb');
    return `:${number.trim()}`;
  }

  async #startStandin(port, { ranges, logRequests, standinArgs }) {
    const state = path.join(this.root, 'standin');
    fs.mkdirSync(state);
    const served = Object.entries(this.archives).flatMap(([title, file]) => ['--download', `${title}=${file}`]);
    const modes = [...(ranges ? ['--ranges'] : []), ...(logRequests ? ['--log-requests'] : []), ...standinArgs];
    const standin = spawn('node', [path.join(REPO, 'tests/e2e/standin.mjs'), '--port', String(port), '--host', 'localhost',
      '--allow-origin', PAGE_ORIGIN, '--state', state, ...served, '--rate', '2048', ...modes],
    { cwd: REPO, stdio: ['ignore', 'pipe', fs.openSync(path.join(this.root, 'standin.log'), 'a')] });
    this.#processes.push(standin);
    this.standin = standin;
    readline.createInterface({ input: standin.stdout }).on('line', (line) => this.#standinLines.push(line));
    const first = await waitFor(() => {
      if (standin.exitCode !== null) throw new Error(`the stand-in ended; see ${this.root}/standin.log`);
      return this.#standinLines[0];
    }, 60, 'the stand-in');
    const announced = JSON.parse(first).origin;
    if (announced !== this.siteOrigin) throw new Error(`the stand-in announced ${announced}, the page expects ${this.siteOrigin}`);
  }

  /** With `logRequests`: the requests the stand-in got so far, {t, method, path, range, ifRange} each. */
  requests() {
    return this.#standinLines.slice(1).map((line) => JSON.parse(line)).filter((entry) => entry.method);
  }

  /**
   * Takes the service off the network (its port refuses connections, open ones are cut) or puts it back on the
   * same port; it keeps running meanwhile, with its sessions and data.
   */
  async setServiceReachable(reachable) {
    const said = JSON.stringify({ listening: reachable });
    const before = this.#standinLines.filter((line) => line === said).length;
    this.standin.kill(reachable ? 'SIGUSR2' : 'SIGUSR1');
    await waitFor(() => this.#standinLines.filter((line) => line === said).length > before, 30,
      `the stand-in to ${reachable ? 'listen again' : 'close its port'}`);
  }

  async #makePrefix() {
    const prefix = path.join(this.root, 'wine');
    this.ownPrefix = prefix;
    const env = this.wineEnv(prefix);
    spawnSync(WINE, ['wineboot', '--init'], { env, stdio: 'ignore', timeout: 180_000 });
    return prefix;
  }

  wineEnv(prefix = this.prefix) {
    return {
      ...process.env,
      VH_WEBVIEW2_DOUBLE_TRUST: developmentCaKeyHash(),
      WINEPREFIX: prefix,
      WINEARCH: 'win64',
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d',
      DISPLAY: this.display,
      PATH: `${this.binDir}:/usr/bin:/bin`,
    };
  }

  /** The prefix's Windows user folder, e.g. for %LOCALAPPDATA%. */
  get userFolder() {
    const users = path.join(this.prefix, 'drive_c/users');
    const name = fs.readdirSync(users).find((entry) => entry !== 'Public');
    return path.join(users, name);
  }

  get gameLibrary() {
    return path.join(this.prefix, 'drive_c/Games/Varnholt');
  }

  /** Lines the tiny Windows game wrote when it ran. */
  gameRuns() {
    const log = path.join(this.userFolder, 'AppData/Local/varnholt-demo/runs.log');
    return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split(/\r?\n/).filter(Boolean) : [];
  }

  /** Addresses handed to the system's link opener so far. */
  opened() {
    return fs.existsSync(this.openedLog) ? fs.readFileSync(this.openedLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  /**
   * Makes vh-blocking-opener.exe the prefix's handler of http addresses, started for a DDE conversation, so that
   * the shell's open call waits on it until `release()`. `lines()` are what it logged ("started|ended ADDRESS");
   * `restore()` gives http back to wine's own handler.
   */
  blockingOpener() {
    const winePath = (file) => `Z:${file.replaceAll('/', '\\')}`;
    const log = path.join(this.root, 'blocking-opener.log');
    const release = path.join(this.root, 'blocking-opener.release');
    const key = 'HKCR\\http\\shell\\open';
    const reg = (...args) => {
      const done = spawnSync(WINE, ['reg', ...args], { env: this.wineEnv(), encoding: 'utf8', timeout: 60_000 });
      if (done.status !== 0) throw new Error(`reg ${args.join(' ')}: ${done.status} ${done.stdout}${done.stderr}`);
      return done.stdout;
    };
    const original = /REG_SZ\s+(.*\S)/.exec(reg('query', `${key}\\command`, '/ve'))[1];
    const opener = path.join(E2E_DIR, 'vh-blocking-opener.exe');
    reg('add', `${key}\\command`, '/ve', '/d', `"${winePath(opener)}" "${winePath(log)}" "${winePath(release)}" "%1"`, '/f');
    reg('add', `${key}\\ddeexec`, '/ve', '/d', '%1', '/f');
    reg('add', `${key}\\ddeexec\\Application`, '/ve', '/d', 'VhBlockingOpener', '/f');
    reg('add', `${key}\\ddeexec\\Topic`, '/ve', '/d', 'WWW_OpenURL', '/f');
    return {
      lines: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split(/\r?\n/).filter(Boolean) : []),
      release: () => fs.writeFileSync(release, ''),
      hold: () => fs.rmSync(release, { force: true }),
      restore: () => {
        fs.writeFileSync(release, '');
        reg('delete', `${key}\\ddeexec`, '/f');
        reg('add', `${key}\\command`, '/ve', '/d', original, '/f');
      },
    };
  }

  /**
   * Starts the launcher under wine and returns at once, its page not awaited (see `launch`); `extraEnv` adds to
   * its environment (e.g. a failure the runtime double is to play).
   */
  async start(name = 'launcher', extraEnv = {}) {
    const devtoolsPort = await freePort();
    const log = path.join(this.root, `${name}.log`);
    const env = { ...this.wineEnv(), VH_DEVTOOLS_PORT: String(devtoolsPort), VH_WEBVIEW2_DOUBLE_LOG: log, ...extraEnv };
    const process_ = spawn(WINE, [path.join(E2E_DIR, 'varnholt-launcher-e2e.exe')], {
      env, stdio: ['ignore', fs.openSync(log, 'a'), fs.openSync(log, 'a')],
    });
    return new Launcher(this, process_, devtoolsPort, log);
  }

  /** Starts the launcher under wine; resolves with it once its page has loaded. */
  async launch(name = 'launcher') {
    const launcher = await this.start(name);
    const { log } = launcher;
    try {
      await launcher.attach();
    } catch (error) {
      await launcher.kill();
      throw new Error(`${error.message}\n--- ${log}:\n${fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : ''}`);
    }
    return launcher;
  }

  /**
   * Waits for a message box titled `title`, reads its texts and presses its OK button, as a user would:
   * { status: 0 once pressed, 1 when none showed in time; lines: its texts }.
   */
  async answerMessageBox(title, seconds = 60) {
    return runProbe(this, [title, String(seconds)], seconds + 20);
  }

  /**
   * The launcher's main windows on the display (visible, top-level, titled "Varnholt Launcher"), as
   * vh-window-probe.exe sees them: [{ pid, iconic, zoomed, foreground }], pid being the Windows process id.
   */
  async mainWindows() {
    return parseWindowLines((await runProbe(this, ['--windows', 'Varnholt Launcher'], 30)).lines);
  }

  /** Minimizes the launcher's one main window as its title bar's button does; its state afterwards. */
  async minimizeMainWindow(seconds = 30) {
    const { status, lines } = await runProbe(this, ['--minimize', 'Varnholt Launcher', String(seconds)], seconds + 30);
    if (status !== 0) throw new Error(`no single launcher window to minimize (probe status ${status})`);
    return parseWindowLines(lines)[0];
  }

  /**
   * Puts a window of another program in front of the launcher's (vh-window-probe.exe --cover), as a user who
   * went to another program; resolves once it is in front, with a function that ends it.
   */
  async coverWithAnotherWindow(seconds = 120) {
    if (!fs.existsSync(WINDOW_PROBE)) throw new Error(`${WINDOW_PROBE} is missing: run scripts/build-windows.sh`);
    const probe = spawn(WINE, [WINDOW_PROBE, '--cover', String(seconds)], { env: this.wineEnv(), stdio: ['ignore', 'pipe', 'ignore'] });
    this.#processes.push(probe);
    let said = '';
    probe.stdout.on('data', (chunk) => { said += chunk; });
    await waitFor(() => {
      if (probe.exitCode !== null) throw new Error(`the covering window could not be put in front (status ${probe.exitCode})`);
      return said.includes('in front');
    }, 60, 'the covering window');
    return async () => {
      probe.kill();
      await within(new Promise((resolve) => (probe.exitCode !== null ? resolve() : probe.once('exit', resolve))), 10_000);
    };
  }

  async stop() {
    for (const child of this.#processes.reverse()) {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill();
        await within(new Promise((resolve) => child.once('exit', resolve)), 10_000);
      }
    }
    if (this.ownPrefix) {
      spawnSync(WINESERVER, ['-k'], { env: this.wineEnv(this.ownPrefix), timeout: 30_000 });
    }
    if (this.root && !process.env.VH_KEEP_E2E) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

/** Runs vh-window-probe.exe with `args` under the world's prefix and display; its status and output lines. */
async function runProbe(world, args, seconds) {
  if (!fs.existsSync(WINDOW_PROBE)) throw new Error(`${WINDOW_PROBE} is missing: run scripts/build-windows.sh`);
  const probe = spawn(WINE, [WINDOW_PROBE, ...args], { env: world.wineEnv(), stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  probe.stdout.on('data', (chunk) => chunks.push(chunk));
  const status = await within(new Promise((resolve) => probe.once('exit', (code) => resolve(code))), seconds * 1000, 'timeout');
  if (status === 'timeout') probe.kill();
  return { status, lines: Buffer.concat(chunks).toString('utf8').split(/\r?\n/).filter(Boolean) };
}

function parseWindowLines(lines) {
  return lines.map((line) => {
    const fields = Object.fromEntries(line.split(' ').map((field) => field.split('=')));
    return { pid: Number(fields.pid), iconic: fields.iconic === '1', zoomed: fields.zoomed === '1', foreground: fields.foreground === '1' };
  });
}

/** The browser processes started with this DevTools port (the double passes it on the command line). */
function browserProcesses(port) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (args.includes(`--remote-debugging-port=${port}`)) found.push(Number(entry));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

/** The main browser process of those: the one without a --type= (renderers, GPU, zygote have one). */
function mainBrowserProcess(port) {
  return browserProcesses(port).find((pid) => {
    try {
      const args = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return !args.some((arg) => arg.startsWith('--type=')) && path.basename(args[0]) !== 'sh';
    } catch {
      return false;
    }
  });
}

export class Launcher {
  constructor(world, child, devtoolsPort, log) {
    this.world = world;
    this.child = child;
    this.devtoolsPort = devtoolsPort;
    this.log = log;
    this.exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  }

  get address() {
    return `http://127.0.0.1:${this.devtoolsPort}`;
  }

  async attach() {
    const ended = () => this.child.exitCode !== null;
    await waitFor(async () => {
      if (ended()) throw new Error(`the launcher ended with ${this.child.exitCode} before showing its page`);
      try {
        const targets = await (await fetch(`${this.address}/json/list`)).json();
        return targets.some((t) => t.type === 'page' && t.url.startsWith(`${PAGE_ORIGIN}/`));
      } catch {
        return false;
      }
    }, 120, `the launcher's page on ${this.address}`);
    await this.#connect();
  }

  async #connect() {
    this.browser = await chromium.connectOverCDP(this.address);
    const context = this.browser.contexts()[0];
    this.page = await waitFor(() => context.pages().find((p) => p.url().startsWith(`${PAGE_ORIGIN}/`)), 30, 'the page');
    await this.page.waitForLoadState('load');
  }

  /** Every process of the browser the double started for this launcher (main, renderers, helpers). */
  browserProcesses() {
    return browserProcesses(this.devtoolsPort);
  }

  /** The process id of the browser the double started for this launcher, if it runs. */
  browserProcess() {
    return mainBrowserProcess(this.devtoolsPort);
  }

  /**
   * The page driven by mouse and keys as a user drives it, through a DevTools connection to the page alone; see
   * UserInput. Playwright is let go meanwhile (it attaches to every window the page opens and starts it itself,
   * which a user's click never meets); `close()` on the result connects it again.
   */
  async userInput() {
    await this.browser?.close().catch(() => {});
    this.browser = null;
    const target = (await this.pageTargets()).find((t) => t.url.startsWith(`${PAGE_ORIGIN}/`));
    if (!target) throw new Error('no page of the launcher to drive');
    return UserInput.open(target.webSocketDebuggerUrl, () => this.#connect());
  }

  /** A new DevTools connection, for a page that came back in a new renderer (Playwright gives up a crashed one). */
  async reconnect() {
    await this.browser?.close().catch(() => {});
    await this.#connect();
  }

  /**
   * Waits for the visible button labelled `label` in the launcher's window (its native notice), presses it as a
   * user would and resolves with the probe's exit status and the texts it saw in the window.
   */
  async pressWindowButton(label, seconds = 30) {
    const { status, lines } = await runProbe(this.world, ['Varnholt Launcher', String(seconds), label], seconds + 30);
    return { status, texts: lines };
  }

  /** The page targets the launcher's browser shows over DevTools (each window or tab is one). */
  async pageTargets() {
    const targets = await (await fetch(`${this.address}/json/list`)).json();
    return targets.filter((t) => t.type === 'page');
  }

  /** Switches to another window and back, as Alt+Tab twice; resolves with the switch helper's exit status. */
  async switchAwayAndBack(seconds = 30) {
    const done = spawnSync(WINE, [path.join(E2E_DIR, 'vh-window-switch.exe'), 'Varnholt Launcher', String(seconds)],
      { env: this.world.wineEnv(), encoding: 'utf8', timeout: (seconds + 30) * 1000 });
    return { status: done.status, said: done.stdout.trim() };
  }

  /** Closes the window the way a user does (WM_CLOSE), and waits for the program's end. */
  async close() {
    await this.browser?.close().catch(() => {});
    spawnSync(WINE, ['taskkill', '/im', 'varnholt-launcher-e2e.exe'], { env: this.world.wineEnv(), stdio: 'ignore', timeout: 60_000 });
    const code = await within(this.exited, 60_000, 'timeout');
    if (code === 'timeout') {
      await this.kill();
      throw new Error('the launcher did not end within 60 s of its window being closed');
    }
    return code;
  }

  async kill() {
    await this.browser?.close().catch(() => {});
    if (this.child.exitCode === null) {
      spawnSync(WINE, ['taskkill', '/f', '/im', 'varnholt-launcher-e2e.exe'], { env: this.world.wineEnv(), stdio: 'ignore', timeout: 60_000 });
      this.child.kill();
      await within(this.exited, 10_000);
    }
    // Chromium is a Linux process the double started: end ours, found by its DevTools port, if it is left.
    for (const pid of browserProcesses(this.devtoolsPort)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
  }

  async screenshot(name) {
    fs.mkdirSync(ARTIFACTS, { recursive: true });
    await this.page.screenshot({ path: path.join(ARTIFACTS, name) });
  }
}

/**
 * Mouse clicks and key presses sent to the page's own DevTools session (Input domain: real input events, each a
 * user gesture), and scripts run in it. Every call is bounded: a page that takes no more input fails the call
 * with a message instead of holding the test.
 */
class UserInput {
  static async open(address, reconnect) {
    const socket = new playwrightBundle.ws(address);
    await within(new Promise((resolve, reject) => {
      socket.once('open', resolve);
      socket.once('error', reject);
    }), 15_000);
    if (socket.readyState !== socket.OPEN) throw new Error(`cannot open a DevTools connection to ${address}`);
    return new UserInput(socket, reconnect);
  }

  #socket;
  #reconnect;
  #next = 0;
  #waiting = new Map();

  constructor(socket, reconnect) {
    this.#socket = socket;
    this.#reconnect = reconnect;
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      this.#waiting.get(message.id)?.(message);
      this.#waiting.delete(message.id);
    });
  }

  async #call(method, params = {}, seconds = 15) {
    const id = ++this.#next;
    const answered = new Promise((resolve) => this.#waiting.set(id, resolve));
    this.#socket.send(JSON.stringify({ id, method, params }));
    const message = await within(answered, seconds * 1000);
    if (!message) throw new Error(`the page did not answer ${method} within ${seconds} s`);
    if (message.error) throw new Error(`${method}: ${message.error.message}`);
    return message.result;
  }

  /** The value of `expression` (awaited when it is a promise) in the page's top document. */
  async evaluate(expression) {
    const { result, exceptionDetails } = await this.#call('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  }

  /** A left click in the middle of the element's first box (a link broken over two lines: its first line). */
  async click(selector) {
    const point = await waitFor(() => this.evaluate(`(() => {
      const element = document.querySelector(${JSON.stringify(selector)});
      element?.scrollIntoView({ block: 'center' });
      const box = element?.getClientRects()[0];
      if (!box) return null;
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      return element.contains(document.elementFromPoint(x, y)) ? { x, y } : null;
    })()`), 30, `${selector} to be there to click`);
    for (const type of ['mousePressed', 'mouseReleased']) {
      await this.#call('Input.dispatchMouseEvent', { type, ...point, button: 'left', clickCount: 1 });
    }
  }

  /** Key presses of each character of `text`, into the element the page has focused. */
  async type(text) {
    for (const key of text) {
      await this.#call('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key });
      await this.#call('Input.dispatchKeyEvent', { type: 'keyUp', key });
    }
  }

  /** Ends this connection and gives the launcher its Playwright connection back. */
  async close() {
    this.#socket.close();
    await this.#reconnect();
  }
}

/** Signs in through the page's own form and waits for the main shell. */
export async function signIn(page, [email, password], { remember = false } = {}) {
  await page.waitForSelector('#login-form', { timeout: 30_000 });
  await page.fill('#login-email', email);
  await page.fill('#login-password', password);
  if (remember) await page.click('#login-remember');
  await page.click('#login-submit');
  await page.waitForSelector('#content #btn-logout, #btn-logout', { timeout: 30_000 });
}

/** What the library or store card of game `id` offers (its status block's text), or null without that card. */
export const statusOf = (page, id) =>
  page.evaluate((card) => document.getElementById(`game-status-container-${card}`)?.textContent.replace(/\s+/g, ' ').trim() ?? null, id);

/** The ids of the game cards the page shows, in their order. */
export const cardIds = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[id^=game-status-container-]')].map((block) => Number(block.id.split('-').pop())));

/** The host's own answer, through the page's bridge: is the game on disk? */
export const isInstalled = (page, gameName) =>
  page.evaluate((name) => window.__vhBridge.invokeCommand('check_game_installed', { gameName: name }), gameName);
