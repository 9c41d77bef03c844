#!/usr/bin/env node
// Prints a P-256 key's public point as the build setting VH_UPDATE_PUBLIC_KEY wants it (130 hexadecimal digits):
// node tools/update-feed/public-key.mjs <key.pem>   (a private or a public key, PEM)
import { createPublicKey } from 'node:crypto';
import { readFileSync } from 'node:fs';

const [keyFile] = process.argv.slice(2);
if (!keyFile) {
  console.error('usage: public-key.mjs <key.pem>');
  process.exit(2);
}
try {
  const key = createPublicKey(readFileSync(keyFile));
  if (key.asymmetricKeyType !== 'ec' || key.asymmetricKeyDetails?.namedCurve !== 'prime256v1') {
    throw new Error('the key is not a P-256 key');
  }
  const jwk = key.export({ format: 'jwk' });
  const point = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'), Buffer.from(jwk.y, 'base64url')]);
  process.stdout.write(point.toString('hex') + '\n');
} catch (error) {
  console.error(`public-key: ${error.message}`);
  process.exit(1);
}
