// Writes the Windows update tests' header (argument: its path): two throw-away P-256 keys made for this build,
// a feed signed by the first with the publishing tool's text, and another key's point. No private key is kept.
import { generateKeyPairSync, sign } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { canonicalText } from '../../tools/update-feed/canonical-text.mjs';

const point = (publicKey) => {
  const jwk = publicKey.export({ format: 'jwk' });
  return Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'), Buffer.from(jwk.y, 'base64url')]);
};
const cBytes = (bytes) => '"' + Array.from(bytes, (b) => '\\x' + b.toString(16).padStart(2, '0')).join('') + '"';

const publisher = generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
const stranger = generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
const feed = {
  channel: 'stable',
  platform: 'windows-x64',
  version: '0.1.1',
  url: 'https://downloads.varnholt.test/varnholt-launcher-0.1.1-setup.exe',
  size: 12345,
  sha256: 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
  notes: 'Corrections et améliorations de stabilité.',
};
const signature = sign('sha256', Buffer.from(canonicalText(feed), 'utf8'), {
  key: publisher.privateKey,
  dsaEncoding: 'ieee-p1363',
});
const signedFeed = JSON.stringify({ ...feed, signature: signature.toString('base64') });

writeFileSync(
  process.argv[2],
  `// Generated at build time by tests/windows/make_update_vectors.mjs; keys made for this build only.
#pragma once
#include <string_view>
inline constexpr std::string_view kPublisherPoint(${cBytes(point(publisher.publicKey))}, 65);
inline constexpr std::string_view kStrangerPoint(${cBytes(point(stranger.publicKey))}, 65);
inline constexpr std::string_view kSignedFeed(${cBytes(Buffer.from(signedFeed, 'utf8'))});
`,
);
