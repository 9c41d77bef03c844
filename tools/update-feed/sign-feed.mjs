#!/usr/bin/env node
// Signs an update feed: node tools/update-feed/sign-feed.mjs <private-key.pem> <feed.json>
// Prints the feed with its "signature" (ECDSA P-256, SHA-256, r||s in base64) set, replacing any it had.
import { createPrivateKey, sign } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { canonicalText } from './canonical-text.mjs';

const [keyFile, feedFile] = process.argv.slice(2);
if (!keyFile || !feedFile) {
  console.error('usage: sign-feed.mjs <private-key.pem> <feed.json>');
  process.exit(2);
}
try {
  const key = createPrivateKey(readFileSync(keyFile));
  if (key.asymmetricKeyType !== 'ec' || key.asymmetricKeyDetails?.namedCurve !== 'prime256v1') {
    throw new Error('the key is not a P-256 key');
  }
  const feed = JSON.parse(readFileSync(feedFile, 'utf8'));
  const text = canonicalText(feed);
  const signature = sign('sha256', Buffer.from(text, 'utf8'), { key, dsaEncoding: 'ieee-p1363' });
  process.stdout.write(JSON.stringify({ ...feed, signature: signature.toString('base64') }, null, 2) + '\n');
} catch (error) {
  console.error(`sign-feed: ${error.message}`);
  process.exit(1);
}
