// The local stand-in of the platform's web service, for development and tests only (never part of the launcher).
// Usage: node tools/standin/server.mjs [--port N] [--host NAME] [--state DIR] [--allow-origin ORIGIN]... [--topic-base URL] [--heartbeat-ms N] [--test-control]
//        [--download-ranges] [--download-drop-after BYTES] [--download-drops K] [--download-rate KIB_PER_S]
//        [--update-demo-mib N]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createStandin } from './lib/app.mjs';
import { UPDATE_DEMO_MIB_RANGE } from './lib/update-demo.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const TEST_CA = path.join(HERE, '..', '..', 'scripts', 'test-ca.sh');

/** Certificate and key for 127.0.0.1 signed by the development CA (which the script puts in the system store). */
function serverCertificate(certDir) {
  const caDir = execFileSync('bash', [TEST_CA, 'ensure'], { encoding: 'utf8' }).trim();
  execFileSync('bash', [TEST_CA, 'server-cert', certDir], { encoding: 'utf8' });
  return {
    key: fs.readFileSync(path.join(certDir, 'server.key')),
    cert: fs.readFileSync(path.join(certDir, 'server.crt')),
    caFile: path.join(caDir, 'ca.crt'),
  };
}

/**
 * Starts the stand-in on 127.0.0.1. options: { port (0 = any free port), host (the name its origin announces,
 * 127.0.0.1 unless given: wine's WinHTTP wants localhost), stateDir, allowOrigins, topicBase, testControl,
 * downloads, updateDemoMib } (lib/app.mjs).
 * Resolves with { port, origin, caFile, services, close() }.
 */
export async function startStandin(options = {}) {
  const stateDir = options.stateDir ? path.resolve(options.stateDir) : null;
  const certDir = path.join(stateDir ?? path.join(HERE, '.state'), 'tls');
  const tls = serverCertificate(certDir);
  const standin = await createStandin({ ...options, stateDir });
  const server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
    standin.handle(req, res).catch((error) => {
      console.error('standin:', error);
      res.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? 8443, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  const origin = `https://${options.host ?? '127.0.0.1'}:${port}`;
  standin.services.config.origin = origin;
  return {
    port,
    origin,
    caFile: tls.caFile,
    services: standin.services,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}

function parseArguments(argv) {
  const options = { port: 8443, allowOrigins: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${arg} needs a value`);
      return argv[++i];
    };
    if (arg === '--port') options.port = Number(value());
    else if (arg === '--host') options.host = value();
    else if (arg === '--state') options.stateDir = value();
    else if (arg === '--allow-origin') options.allowOrigins.push(value().replace(/\/+$/, ''));
    else if (arg === '--topic-base') options.topicBase = value();
    else if (arg === '--test-control') options.testControl = true;
    else if (arg === '--heartbeat-ms') options.heartbeatMs = Number(value());
    else if (arg === '--download-ranges') (options.downloads ??= {}).ranges = true;
    else if (arg === '--download-drop-after') (options.downloads ??= {}).dropAfter = Number(value());
    else if (arg === '--download-drops') (options.downloads ??= {}).drops = Number(value());
    else if (arg === '--download-rate') (options.downloads ??= {}).rate = Number(value());
    else if (arg === '--update-demo-mib') options.updateDemoMib = Number(value());
    else if (arg === '--help' || arg === '-h') {
      console.log('usage: node tools/standin/server.mjs [--port N] [--host NAME] [--state DIR] [--allow-origin ORIGIN]... [--topic-base URL] [--heartbeat-ms N] [--test-control] [--download-ranges] [--download-drop-after BYTES] [--download-drops K] [--download-rate KIB_PER_S] [--update-demo-mib N]');
      process.exit(0);
    } else throw new Error(`unknown option ${arg}`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error('--port must be 0..65535');
  if (options.heartbeatMs !== undefined && !(Number.isInteger(options.heartbeatMs) && options.heartbeatMs >= 10)) {
    throw new Error('--heartbeat-ms must be a whole number of milliseconds, at least 10');
  }
  const { min, max } = UPDATE_DEMO_MIB_RANGE;
  if (options.updateDemoMib !== undefined && !(Number.isInteger(options.updateDemoMib) && options.updateDemoMib >= min && options.updateDemoMib <= max)) {
    throw new Error(`--update-demo-mib must be a whole number of MiB, ${min} to ${max}`);
  }
  return options;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`standin: ${error.message}`);
    process.exit(2);
  }
  const standin = await startStandin(options);
  // First line, machine-readable: tests started with --port 0 read the chosen port from it.
  console.log(JSON.stringify({ port: standin.port, origin: standin.origin, ca: standin.caFile }));
  console.error(`standin: Varnholt service stand-in on ${standin.origin} (development tool)`);
  const stop = () => standin.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
