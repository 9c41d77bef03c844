// The Windows launcher under wine, on the WebView2 runtime double, when its web view cannot be made although a
// runtime is there: the user is told what failed in a dialog that does not send them to install the runtime
// (the program's own packaging check, 60-windows, sees the dialog that does, without any runtime).
//
//   node --test tests/windows/e2e/start-failure.test.mjs   (after scripts/build-windows.sh; 61 runs it)
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { World, within } from './harness.mjs';

describe('a start that fails for another reason than the runtime, under wine on the WebView2 runtime double', () => {
  let world;
  before(async () => {
    world = await World.start();
  });
  after(async () => {
    await world?.stop();
  });

  test('the dialog says what failed and names no runtime to install; the launcher then ends with 101', async () => {
    const launcher = await world.start('refused-view', { VH_WEBVIEW2_DOUBLE_FAIL: 'controller' });
    try {
      const dialog = await world.answerMessageBox('Varnholt Launcher', 60);
      assert.equal(dialog.status, 0, `a dialog showed and was answered (saw ${JSON.stringify(dialog.lines)})`);
      const shown = dialog.lines.join('\n');
      assert.match(shown, /running the application failed: cannot create the web view: .*\(0x80004005\)/);
      assert.doesNotMatch(shown, /WebView2|runtime/i, 'a failure that is not the runtime\'s sends no one to install it');
      assert.equal(await within(launcher.exited, 30_000, 'still running'), 101);
    } finally {
      await launcher.kill();
    }
  });
});
