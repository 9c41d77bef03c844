// Accessibility checks shared by the browser tests: the axe-core audit of what the page shows, and the
// keyboard's view of the page (what has focus, where Tab goes).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * Findings of impact moderate or minor the page keeps on purpose, by rule: each is explained in docs/page.md
 * ("Accessibility"). Anything else fails the audit.
 */
export const ACCEPTED_FINDINGS = new Set([]);

const BLOCKING_IMPACTS = new Set(['critical', 'serious']);

// The engine cannot measure text over a gradient or a picture, and leaves such text unchecked. The page's
// grounds are near-black gradients and a faint grid: for the audit they are drawn flat in their lightest
// colour, the least favourable to light text, so every text is measured against it.
const FLAT_GROUNDS = `
  main { background-image: none !important; background-color: #0a0a0a !important; }
  .social-backdrop { background-image: none !important; }
`;

/**
 * Prepares a loaded page for audits (it never reloads itself): animations at their end state (reduced motion), so
 * colours are measured as they rest rather than half-way through a fade or a pulse; flat grounds.
 */
export async function prepareAudit(page) {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.addStyleTag({ content: FLAT_GROUNDS });
}

/** The axe-core findings for what the page shows now: [{ rule, impact, targets }]. */
export async function auditFindings(page) {
  if (!(await page.evaluate(() => Boolean(window.axe)))) await page.addScriptTag({ content: AXE_SOURCE });
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({ rule: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(' ')).slice(0, 5) }));
  });
}

/** Fails with the list of findings when what the page shows has one that is serious, critical or not accepted. */
export async function assertAccessible(page, what) {
  const findings = await auditFindings(page);
  const failing = findings.filter((f) => BLOCKING_IMPACTS.has(f.impact) || !ACCEPTED_FINDINGS.has(f.rule));
  assert.deepEqual(failing, [], `${what}: ${JSON.stringify(failing, null, 1)}`);
}

/** What has focus: its id, else its role/tag and accessible text, for assertions and messages. */
export function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    return element.id || `${element.getAttribute('role') ?? element.tagName.toLowerCase()}:${(element.getAttribute('aria-label') ?? element.textContent).trim().replace(/\s+/g, ' ')}`;
  });
}

/** Presses Tab (or `key`) until `matches(focused)` holds, at most `limit` times; returns the focused description. */
export async function tabTo(page, matches, { key = 'Tab', limit = 60 } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(key);
    const now = await focused(page);
    if (now && matches(now)) return now;
  }
  throw new Error(`Tab never reached the wanted control (last: ${await focused(page)})`);
}
