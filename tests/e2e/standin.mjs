// The service stand-in as the end-to-end tests and benchmarks run it: its own HTTPS server around the stand-in's
// request handler, which can also serve local archives as games' downloads, at a limited rate when asked (so a
// test can watch an install's progress on screen).
// Usage: node tests/e2e/standin.mjs --port N --state DIR [--download TITLE=FILE]... [--rate KIB_PER_S] [--ranges]
//        [--drop-after TITLE=BYTES]... [--log-requests]
// --ranges: downloads announce ranges and validators and honour Range/If-Range; --drop-after: the first request
// of that title's download is cut after BYTES bytes of its body.
//        [--bench-messages CHANNEL=COUNT]... [--bench-catalogue COUNT] [--test-control]
// The two bench options fill the demo data for the responsiveness benchmark: COUNT messages in the demo channel
// named CHANNEL (the conversation answer then holds them all), and a catalogue grown to COUNT items; the
// control routes' reset brings them back with the demo data. --test-control: the control routes (reset,
// scripted faults, the update demo's version). --update-demo-mib N: the size of Frostline Relay's two archives.
// named CHANNEL (the conversation answer then holds them all), and a catalogue grown to COUNT items.
// --host NAME: the origin it announces (and builds download addresses with) names NAME instead of 127.0.0.1;
// --allow-origin ORIGIN: one more page origin its CORS answers allow (the Windows page's http://varnholt.localhost).
// First stdout line: {"port", "origin"} once it listens. SIGUSR1 and SIGUSR2 take it off the network and back
// (below).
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
let logRequests = false;
let host = '127.0.0.1'; // the name in the announced origin (wine's WinHTTP checks certificates by DNS name only) // one JSON line per request on stdout: {"t": epoch ms, "method", "path", "range", "ifRange"}
const benchMessages = []; // { channel, count }
let benchCatalogue = 0;
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const value = () => argv[++i];
  if (argv[i] === '--port') options.port = Number(value());
  else if (argv[i] === '--state') options.stateDir = path.resolve(value());
  else if (argv[i] === '--rate') rate = Number(value());
  else if (argv[i] === '--log-requests') logRequests = true;
  else if (argv[i] === '--host') host = value();
  else if (argv[i] === '--allow-origin') options.allowOrigins.push(value().replace(/\/+$/, ''));
  else if (argv[i] === '--ranges') ranges = true;
  else if (argv[i] === '--test-control') options.testControl = true;
  else if (argv[i] === '--update-demo-mib') options.updateDemoMib = Number(value());
  else if (argv[i] === '--drop-after') {
    const [title, bytes] = value().split(/=(?=[^=]*$)/);
    dropAfter.set(title, Number(bytes));
  } else if (argv[i] === '--bench-catalogue') benchCatalogue = Number(value());
  else if (argv[i] === '--bench-messages') {
    const [channel, count] = value().split(/=(?=[^=]*$)/);
    benchMessages.push({ channel, count: Number(count) });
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

/** Lines of a long chat history: plain sentences with the formatting the page draws now and then. */
const BENCH_LINES = [
  'On se retrouve sur le serveur ce soir ?',
  'J\'ai terminé la course de la nébuleuse en **4:12**, nouveau record !',
  'Quelqu\'un a trouvé le passage secret de la *mine* ?',
  'Le patch de ce matin corrige le `crash` au lancement.',
  '> une citation du guide officiel\nEt ma réponse juste en dessous.',
  'Les inscriptions : [tournoi](https://varnholt.test/tournoi)',
  'Une phrase un peu plus longue pour que certaines lignes passent à la ligne dans la zone des messages, comme dans une vraie discussion entre joueurs qui racontent leur partie.',
];

function seedBenchData(services) {
  const social = services.social;
  for (const { channel, count } of benchMessages) {
    const target = social.channels.find((c) => c.name === channel);
    if (!target || !(count > 0)) {
      console.error(`e2e standin: no demo channel ${channel} or bad count`);
      process.exit(2);
    }
    const members = social.memberships.filter((m) => m.guildId === target.guildId).map((m) => m.userId);
    const start = Date.now() - count * 60_000;
    for (let i = 0; i < count; i++) {
      // Runs of three messages by one author, a minute apart: full rows and continuations alike.
      const author = members[Math.floor(i / 3) % members.length];
      const at = new Date(start + i * 60_000 + (i % 3 === 0 ? 0 : -50_000));
      social.postChannelMessage(author, target.id, `${BENCH_LINES[i % BENCH_LINES.length]} (${i + 1})`, null, undefined, at);
    }
    social.listLimit = Math.max(social.listLimit, count + 100);
  }
  const games = services.store.games;
  for (let n = games.length; n < benchCatalogue; n++) {
    const model = games[n % 7];
    games.push({ ...model, id: n + 1, title: `${model.title} ${n + 1}`, exeFile: undefined });
  }
}
seedBenchData(standin.services);
standin.services.resetHooks.push(() => seedBenchData(standin.services));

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
standin.services.config.origin = `https://${host}:${port}`;
console.log(JSON.stringify({ port, origin: standin.services.config.origin }));
let listening = true;
let offNetwork = null; // the timer that keeps the process alive while its port is closed
const stop = () => {
  if (!listening) process.exit(0); // nothing to close
  server.close(() => process.exit(0));
  server.closeAllConnections();
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
// The service off the network and back, as a network outage looks to a client: SIGUSR1 closes the port (new
// connections are refused, open ones cut), SIGUSR2 listens on the same port again. Sessions and data stay, as
// they would in a service that kept running. Each prints {"listening": true|false} once done.
process.on('SIGUSR1', () => {
  if (!listening) return;
  listening = false;
  offNetwork = setInterval(() => {}, 60_000);
  server.close(() => console.log(JSON.stringify({ listening: false })));
  server.closeAllConnections();
});
process.on('SIGUSR2', () => {
  if (listening) return;
  listening = true;
  clearInterval(offNetwork);
  server.listen(port, '127.0.0.1', () => console.log(JSON.stringify({ listening: true })));
});
