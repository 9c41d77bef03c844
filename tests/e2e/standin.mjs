// The service stand-in as the end-to-end tests and benchmarks run it: its own HTTPS server around the stand-in's
// request handler, which can also serve local archives as games' downloads, at a limited rate when asked (so a
// test can watch an install's progress on screen).
// Usage: node tests/e2e/standin.mjs --port N --state DIR [--download TITLE=FILE]... [--rate KIB_PER_S] [--ranges]
//        [--drop-after TITLE=BYTES]... [--log-requests]
// --ranges: downloads announce ranges and validators and honour Range/If-Range; --drop-after: the first request
// of that title's download is cut after BYTES bytes of its body.
// First stdout line: {"port", "origin"} once it listens.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createStandin } from '../../tools/standin/lib/app.mjs';
import { createDropCounter, fileSource, sendDownload } from '../../tools/standin/lib/downloads.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const options = { port: 0, allowOrigins: [] };
const downloads = new Map(); // site path -> file
const titles = [];
let rate = 0; // KiB/s; 0 = as fast as possible
let ranges = false;
const dropAfter = new Map(); // title -> bytes
let logRequests = false; // one JSON line per request on stdout: {"t": epoch ms, "method", "path", "range", "ifRange"}
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const value = () => argv[++i];
  if (argv[i] === '--port') options.port = Number(value());
  else if (argv[i] === '--state') options.stateDir = path.resolve(value());
  else if (argv[i] === '--rate') rate = Number(value());
  else if (argv[i] === '--log-requests') logRequests = true;
  else if (argv[i] === '--ranges') ranges = true;
  else if (argv[i] === '--drop-after') {
    const [title, bytes] = value().split(/=(?=[^=]*$)/);
    dropAfter.set(title, Number(bytes));
  }
  else if (argv[i] === '--download') {
    const [title, file] = value().split(/=(.*)/s);
    titles.push({ title, file });
  } else {
    console.error(`e2e standin: unknown option ${argv[i]}`);
    process.exit(2);
  }
}
if (!options.stateDir) {
  console.error('e2e standin: --state DIR is required');
  process.exit(2);
}

const certDir = path.join(options.stateDir, 'tls');
execFileSync('bash', [path.join(REPO, 'scripts/test-ca.sh'), 'ensure'], { stdio: 'ignore' });
execFileSync('bash', [path.join(REPO, 'scripts/test-ca.sh'), 'server-cert', certDir], { stdio: 'ignore' });
const standin = await createStandin(options);
for (const { title, file } of titles) {
  const game = standin.services.store.games.find((g) => g.title === title);
  if (!game) {
    console.error(`e2e standin: no game titled ${title}`);
    process.exit(2);
  }
  // A path of its own, so the demo file of the same game stays reachable.
  const sitePath = `/downloads/e2e/${path.basename(file)}`;
  downloads.set(sitePath, { file, dropAfter: dropAfter.get(title) ?? 0 });
  game.exeFile = sitePath;
}

const drops = createDropCounter();

/** Streams a local archive in the network modes asked for: pace, ranges, a first request cut short. */
function serveDownload(req, res, { file, dropAfter: cut }) {
  const modes = { ranges, rate, dropAfter: cut, drops: 1 };
  sendDownload(req, res, fileSource(file, 'application/zip'), modes, drops, file);
}

const server = https.createServer(
  { key: fs.readFileSync(path.join(certDir, 'server.key')), cert: fs.readFileSync(path.join(certDir, 'server.crt')) },
  (req, res) => {
    if (logRequests) {
      console.log(JSON.stringify({
        t: Date.now(), method: req.method, path: req.url, range: req.headers.range ?? null, ifRange: req.headers['if-range'] ?? null,
      }));
    }
    const download = req.method === 'GET' && downloads.get(new URL(req.url, 'https://x').pathname);
    if (download) return serveDownload(req, res, download);
    standin.handle(req, res).catch((error) => {
      console.error('standin:', error);
      res.destroy();
    });
  });
await new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(options.port, '127.0.0.1', resolve);
});
const { port } = server.address();
standin.services.config.origin = `https://127.0.0.1:${port}`;
console.log(JSON.stringify({ port, origin: standin.services.config.origin }));
const stop = () => {
  server.close(() => process.exit(0));
  server.closeAllConnections();
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
