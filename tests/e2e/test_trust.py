"""End to end: only the launcher's own page drives the host, and the window never leaves that page.

- A page script that sends the view elsewhere is cancelled: a web address goes to the system browser (the
  recording xdg-open), any other scheme is dropped, and the page stays.
- A frame that is not the page's top frame, and a caller that skips the page's own channel, is refused with a
  clear text; the command does not run.
- A preventDefault made by the page's own click handler keeps a link from being opened.
- When the page's process dies, the window offers a reload that brings the page back; when it dies before the
  page ever loaded, the program ends with status 101 and says why.
"""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import LauncherTestCase, click, wait_for  # noqa: E402
from harness import ARTIFACTS, wait_until  # noqa: E402

REFUSAL = "refused: only the launcher's own page may call host commands"
PAGE_URL = "app://main/index.html"


def descendants(root_pid: int) -> list[int]:
    """Every process below `root_pid`, from /proc."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, todo = [], [root_pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def web_processes(root_pid: int) -> list[int]:
    """The page processes (and any sandbox wrapper around them) started below `root_pid`."""
    pids = []
    for pid in descendants(root_pid):
        try:
            if b"WebKitWebProcess" in Path(f"/proc/{pid}/cmdline").read_bytes():
                pids.append(pid)
        except OSError:
            pass
    return pids


def signal_all(pids: list[int], number: int):
    for pid in pids:
        try:
            os.kill(pid, number)
        except ProcessLookupError:
            pass


class OnlyOurPageDrivesTheHost(LauncherTestCase):
    temp_prefix = "vh-e2e-trust-"

    def start(self, alice):
        session = alice.launcher(self.display).__enter__()
        self.addCleanup(session.__exit__, None, None, None)
        wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
        # Lost if the document were ever replaced, even by a reload of our own page.
        session.execute("window.__sameDocument = 42;")
        self.title = session.execute("return document.title;")
        return session

    def assert_page_stayed(self, session):
        self.assertEqual(session.url(), PAGE_URL)
        self.assertEqual(session.execute("return window.__sameDocument;"), 42)
        self.assertTrue(session.execute("return !!document.getElementById('login-form');"))

    def test_a_script_sending_the_view_elsewhere_is_cancelled_and_web_addresses_go_to_the_browser(self):
        alice = self.user()
        session = self.start(alice)
        # Outside of the driver's call, so the driver does not wait on a navigation.
        session.execute("setTimeout(() => { location.href = 'https://example.test/elsewhere?from=script'; }, 0);")
        wait_until(alice.opened, 15, "xdg-open")
        session.execute("setTimeout(() => { location.assign('http://example.test/plain-http'); }, 0);")
        wait_until(lambda: len(alice.opened()) == 2, 15, "xdg-open for the http address")
        for target in ("file:///etc/passwd", "data:text/html,<p>autre</p>", "about:blank", "app://other/index.html"):
            session.execute("setTimeout(() => { location.href = arguments[0]; }, 0);", target)
        time.sleep(2.0)  # the dropped ones have no event to wait for; the page must simply still be there
        self.assertEqual(alice.opened(), ["https://example.test/elsewhere?from=script", "http://example.test/plain-http"])
        self.assert_page_stayed(session)
        self.assertEqual(session.execute("return document.title;"), self.title)

    def test_only_the_top_frame_of_our_page_reaches_the_host(self):
        alice = self.user()
        session = self.start(alice)
        outcomes = session.execute_async("""
            const frame = document.createElement('iframe');
            document.body.appendChild(frame);
            const framed = frame.contentWindow.webkit.messageHandlers;
            const bare = window.webkit.messageHandlers;
            // A frame's errors are built by its own Error: read the message, not the class.
            const outcome = (call) => Promise.resolve().then(call).then(
                (value) => ({ value }), (error) => ({ error: typeof error?.message === 'string' ? error.message : String(error) }));
            Promise.all([
              outcome(() => framed.vh.postMessage({ command: 'open_url', args: { url: 'https://example.test/frame' } })),
              outcome(() => framed.vh.postMessage({ command: 'greet', args: { name: 'cadre' } })),
              outcome(() => bare.vh.postMessage({ command: 'open_url', args: { url: 'https://example.test/bare' } })),
              outcome(() => bare.vh.postMessage({ secret: 'guess', command: 'greet', args: { name: 'x' } })),
              outcome(() => framed.vhOpenLink.postMessage({ url: 'https://example.test/frame-link' })),
              outcome(() => bare.vhOpenLink.postMessage('https://example.test/bare-link')),
              outcome(() => window.__vhBridge.invokeCommand('greet', { name: 'page' })),
            ]).then(done);
        """)
        self.assertEqual(outcomes[:4], [{"error": REFUSAL}] * 4)
        self.assertEqual(outcomes[4:6], [{"value": None}] * 2)  # the link channel answers, and opens nothing
        self.assertIn("page", outcomes[6].get("value", ""), outcomes[6])
        # The page's own channel still works for a real command with a side effect.
        opened = session.execute_async(
            "window.__vhBridge.invokeCommand('open_url', { url: 'https://example.test/by-the-page' })"
            ".then((v) => done({ value: v }), (e) => done({ error: String(e) }));")
        self.assertEqual(opened, {"value": None})
        wait_until(alice.opened, 15, "xdg-open")
        time.sleep(0.5)
        self.assertEqual(alice.opened(), ["https://example.test/by-the-page"])
        self.assert_page_stayed(session)

    def test_a_link_whose_click_the_page_handled_is_not_opened(self):
        alice = self.user()
        session = self.start(alice)
        session.execute("""
            const box = document.createElement('div');
            box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';
            for (const [id, prevent] of [['handled', true], ['plain', false]]) {
              const link = document.createElement('a');
              link.id = id;
              link.href = 'https://example.test/' + id;
              link.target = '_blank';
              link.textContent = id;
              link.style.cssText = 'display:block;padding:12px;color:#000';
              if (prevent) link.addEventListener('click', (event) => event.preventDefault());
              box.appendChild(link);
            }
            document.body.appendChild(box);
        """)
        click(session, "#handled")
        time.sleep(1.0)
        click(session, "#plain")
        wait_until(alice.opened, 15, "xdg-open")
        time.sleep(0.5)
        self.assertEqual(alice.opened(), ["https://example.test/plain"])
        self.assert_page_stayed(session)

    def test_a_crashed_page_is_offered_again_with_a_reload_button(self):
        # The driver ends its session when the page's process dies, so from then on the test looks at the
        # screen: the notice is light, the page is dark.
        alice = self.user()
        session = self.start(alice)
        before = wait_until(lambda: web_processes(session._driver.pid), 10, "the page's process")
        self.assertLess(self.brightness("trust-before-crash.png"), 0.4)
        signal_all(before, signal.SIGKILL)
        wait_until(lambda: "offering a reload" in session.driver_log(), 20, "the crash notice")
        wait_until(lambda: self.brightness("trust-crash-notice.png") > 0.8, 20, "the notice on the screen")
        # The reload button has the focus: Return (a real key press, to the active window) presses it.
        window = session.window_id()
        self.display.run("xdotool", "windowactivate", "--sync", window)
        self.display.run("xdotool", "key", "--clearmodifiers", "Return")
        wait_until(lambda: self.brightness("trust-after-reload.png") < 0.4, 30, "the page after the reload")
        after = web_processes(session._driver.pid)
        self.assertTrue(after)
        self.assertFalse(set(after) & set(before))

    def brightness(self, name: str) -> float:
        """The mean grey level (0 to 1) of the screen, saved as test-artifacts/NAME."""
        shot = self.display.screenshot(ARTIFACTS / name)
        return float(self.display.run("convert", str(shot), "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"))

    def test_a_page_process_lost_before_the_page_loaded_ends_the_program_with_101(self):
        # Started directly, without the driver: the program as the user starts it. The page's process is
        # stopped as soon as the page's load has started (WebKit itself aborts when the process dies before
        # it has even reported in), so the page cannot finish loading, and then killed.
        for attempt in range(3):
            home = Path(tempfile.mkdtemp(prefix="home-", dir=self.temp.name))
            errors, debug = home / "stderr", home / "stdout"  # GLib writes debug lines to standard output
            env = self.display.env(HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                                   XDG_CACHE_HOME=str(home / "cache"), G_MESSAGES_DEBUG="varnholt-launcher")
            with open(errors, "wb") as error_sink, open(debug, "wb") as debug_sink:
                program = subprocess.Popen([e2e.BINARY], env=env, stdout=debug_sink, stderr=error_sink)
            try:
                deadline = time.monotonic() + 30
                while ("page load started" not in debug.read_text(errors="replace")
                       and time.monotonic() < deadline and program.poll() is None):
                    time.sleep(0.001)
                pids = web_processes(program.pid)
                self.assertTrue(pids, "the page's process never started")
                signal_all(pids, signal.SIGSTOP)
                if "page loaded" in debug.read_text(errors="replace"):
                    continue  # too late on a busy machine: the page was already there; try again
                signal_all(pids, signal.SIGKILL)
                status = program.wait(timeout=30)
            finally:
                if program.poll() is None:
                    program.kill()
                    program.wait(timeout=10)
            text = errors.read_text(errors="replace")
            self.assertEqual(status, 101, text)
            self.assertIn("the web page process ended before the page loaded", text)
            return
        self.fail("the page loaded before its process could be stopped, three times")


if __name__ == "__main__":
    e2e.main()
