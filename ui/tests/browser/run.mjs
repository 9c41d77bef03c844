// Runs the page's browser tests: the service stand-in on a free port, the page built against it and served
// over https://127.0.0.1 (same site as the stand-in: Chromium drops the service's SameSite=None cookies in
// a cross-site context, and an http page is cross-site to an https service), then every *.test.mjs here
// under node's test runner (one Chromium per file).
// Usage: node tests/browser/run.mjs [test files...]   (from ui/). Exits non-zero when a test fails.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const UI = path.resolve(HERE, '..', '..');
const REPO = path.resolve(UI, '..');
const STARTUP_LIMIT_MS = 60_000;

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

/** Serves the built page; the origin must exist before the stand-in starts, the files only before the tests. */
function servePage(root, tlsDir) {
  const tls = { key: fs.readFileSync(path.join(tlsDir, 'server.key')), cert: fs.readFileSync(path.join(tlsDir, 'server.crt')) };
  const server = https.createServer(tls, (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.resolve(root, `.${pathname === '/' ? '/index.html' : pathname}`);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end('not found');
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

/** Starts the stand-in CLI on port 0 and reads its first line ({port, origin, ca}). */
function startStandin(stateDir, pageOrigin) {
  const child = spawn(process.execPath, [
    path.join(REPO, 'tools', 'standin', 'server.mjs'),
    '--port', '0', '--state', stateDir, '--allow-origin', pageOrigin, '--test-control',
  ], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('stand-in did not start in time')), STARTUP_LIMIT_MS);
    child.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
    readline.createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer);
      resolve({ child, ...JSON.parse(line) });
    });
  });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'vh-ui-browser-'));
  const dist = path.join(work, 'dist');
  fs.mkdirSync(dist);
  // The stand-in finds this certificate in its state folder and serves with it too.
  const tlsDir = path.join(work, 'standin', 'tls');
  execFileSync('bash', [path.join(REPO, 'scripts', 'test-ca.sh'), 'server-cert', tlsDir], { stdio: 'ignore' });
  const pageServer = await servePage(dist, tlsDir);
  const pageOrigin = `https://127.0.0.1:${pageServer.address().port}`;
  let standin;
  let status = 1;
  try {
    standin = await startStandin(path.join(work, 'standin'), pageOrigin);
    const build = spawnSync(path.join(UI, 'node_modules', '.bin', 'vite'), ['build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
      cwd: UI,
      env: { ...process.env, VH_SITE_ORIGIN: standin.origin },
      stdio: 'inherit',
    });
    if (build.status !== 0) throw new Error('page build failed');

    const requested = process.argv.slice(2).map((file) => path.resolve(file));
    const files = requested.length
      ? requested
      : fs.readdirSync(HERE).filter((name) => name.endsWith('.test.mjs')).sort().map((name) => path.join(HERE, name));
    const tests = spawn(process.execPath, ['--test', '--test-concurrency=1', ...files], {
      cwd: UI,
      stdio: 'inherit',
      env: {
        ...process.env,
        VH_TEST_PAGE_ORIGIN: pageOrigin,
        VH_TEST_STANDIN_ORIGIN: standin.origin,
        VH_TEST_STANDIN_CA: standin.ca,
      },
    });
    status = await new Promise((resolve) => tests.on('exit', (code) => resolve(code ?? 1)));
  } catch (error) {
    console.error(`browser tests: ${error.message}`);
    status = 1;
  } finally {
    standin?.child.kill('SIGTERM');
    pageServer.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(status);
}

main();
