// @vitest-environment node
// The page's layers: only the root imports the areas; an area imports core and its own files, never another
// area (what it starts elsewhere is handed to it by the root).
import { fileURLToPath } from 'node:url';
import madge from 'madge';
import { expect, test } from 'vitest';

const SRC = fileURLToPath(new URL('../../src/', import.meta.url));
const AREAS = ['auth', 'catalogue', 'core', 'shell', 'social'];
const areaOf = (file) => (file.includes('/') ? file.split('/')[0] : file);

test('every area imports only core and itself; only the root imports the areas', async () => {
  const graph = (await madge(SRC, { fileExtensions: ['js'] })).obj();
  expect(Object.keys(graph).length).toBeGreaterThan(30);
  const crossings = [];
  for (const [file, imports] of Object.entries(graph)) {
    const from = areaOf(file);
    if (!AREAS.includes(from)) continue;
    for (const target of imports) {
      const to = areaOf(target);
      if (to !== from && to !== 'core') crossings.push(`${file} -> ${target}`);
    }
  }
  expect(crossings).toEqual([]);
  const rootImports = new Set(graph['app.js'].map(areaOf));
  expect([...rootImports].sort()).toEqual(AREAS);
}, 60_000);
