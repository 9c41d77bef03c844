// Links a user clicks, end to end under wine on the WebView2 runtime double: the sign-in page's registration link,
// a link in a chat message, and a window the page opens from a click. Each is a real click (input events through
// DevTools, a user gesture); its address reaches the system's link opener (the recording xdg-open), no window
// opens and the view never asks for it, and straight after the page still takes the user's clicks and keys.
//
//   node --test tests/windows/e2e/links.test.mjs      (after scripts/build-windows.sh; 61-windows-e2e runs it)
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ALICE, PAGE_ORIGIN, World, signIn, waitFor } from './harness.mjs';

const GENERAL = 101; // the channel "général", whose demo history holds a message with a link
const CHAT_LINK = 'https://varnholt.test/tournoi';
const OPENED_FROM_A_CLICK = '/opened-from-a-click'; // on the stand-in, which logs whether the view asked for it

describe('links clicked by the user go to the system browser and the page goes on taking input', { concurrency: false }, () => {
  let world;
  let launcher;
  before(async () => {
    world = await World.start({ logRequests: true });
    launcher = await world.launch('links');
  });
  after(async () => {
    await launcher?.kill();
    await world?.stop();
  });

  // In order: the sign-in page's two cases, then signed in. `prepare` brings the page there (through Playwright);
  // `field` is where the user types next.
  const cases = [
    {
      name: "the sign-in page's registration link (target _blank)",
      prepare: (page) => page.waitForSelector('#login-form', { timeout: 30_000 }),
      link: "a[href$='/register/']",
      address: () => `${world.siteOrigin}/register/`,
      field: '#login-email',
    },
    {
      // The page's own window.open from a click handler: it reaches the shell as NewWindowRequested, a window the
      // opener can reach, from a user gesture.
      name: 'a window the page opens from a click handler',
      prepare: (page) => page.evaluate((address) => {
        const button = document.createElement('button');
        button.id = 'open-from-click';
        button.textContent = 'Ouvrir';
        button.style.cssText = 'position: fixed; top: 8px; left: 8px; z-index: 1000; padding: 8px';
        button.addEventListener('click', () => window.open(address, '_blank'));
        document.body.append(button);
      }, world.siteOrigin + OPENED_FROM_A_CLICK),
      link: '#open-from-click',
      address: () => world.siteOrigin + OPENED_FROM_A_CLICK,
      field: '#login-email',
    },
    {
      name: 'a link in a chat message (target _blank, noopener)',
      prepare: async (page) => {
        await page.evaluate(() => document.getElementById('open-from-click')?.remove());
        await signIn(page, ALICE);
        await page.click('#nav-social');
        await page.click(`#channel-list [data-channel-id="${GENERAL}"]`, { timeout: 30_000 });
        await page.waitForSelector(`#message-container a[href="${CHAT_LINK}"]`, { timeout: 30_000 });
      },
      link: `#message-container a[href="${CHAT_LINK}"]`,
      address: () => CHAT_LINK,
      field: '#chat-input',
    },
  ];

  for (const { name, prepare, link, address, field } of cases) {
    test(name, async () => {
      await prepare(launcher.page);
      const before = world.opened().length;
      const user = await launcher.userInput();
      try {
        await user.click(link);
        await waitFor(() => world.opened().length > before, 30, 'the link opener');
        assert.deepEqual(world.opened().slice(before), [address()]);
        // Straight after, the page takes input again: a click into a field and keys typed there.
        await user.evaluate(`document.querySelector('${field}').value = ''`);
        await user.click(field);
        await user.type('ok');
        assert.equal(await user.evaluate(`document.querySelector('${field}').value`), 'ok');
      } finally {
        await user.close();
      }
      assert.equal(new URL(launcher.page.url()).origin, PAGE_ORIGIN);
      await waitFor(async () => (await launcher.pageTargets()).length === 1, 30, 'no window but the page');
      const asked = world.requests().map((request) => new URL(request.path, world.siteOrigin).href);
      assert.equal(asked.includes(address()), false, 'only the system browser asks for the address');
    });
  }
});
