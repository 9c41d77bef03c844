"""Real-window smoke tests of the launcher (automation build) under Xvfb + openbox, through WebKitWebDriver.

    python3 tests/e2e/test_window.py AUTOMATION_BINARY SHIPPED_BINARY    (CTest: label "window")
"""
from __future__ import annotations

import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import REPO, Display, HarnessError, LauncherSession, fake_xdg_open, tools_available, wait_until  # noqa: E402

BINARY = None  # the automation build
SHIPPED = None  # the program as shipped


class WindowSmoke(unittest.TestCase):
    """One launcher window for the whole class: start-up is the slow part."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="vh-window-")
        root = Path(cls.temp.name)
        bin_dir, cls.opened_log = fake_xdg_open(root)
        cls.display = Display().__enter__()
        try:
            cls.session = LauncherSession(cls.display, BINARY, root / "home",
                                          env={"PATH": f"{bin_dir}:/usr/bin:/bin"}).__enter__()
        except Exception:
            cls.display.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.session.screenshot("window-smoke.png")
        finally:
            cls.session.quit()
            cls.display.__exit__(None, None, None)
            cls.temp.cleanup()

    def invoke(self, command, args):
        """Calls a host command through the page's own bridge; returns ["ok", value] or ["err", text]."""
        return self.session.execute_async(
            "window.__vhBridge.invokeCommand(arguments[0], arguments[1])"
            ".then((v) => done(['ok', v]), (e) => done(['err', e]));", command, args)

    def opened(self) -> list[str]:
        return self.opened_log.read_text().splitlines() if self.opened_log.exists() else []

    def test_window_opens_maximized_and_restores_to_1280x720(self):
        state = self.session.window_state()
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)
        title = self.session.display.run("xprop", "-id", self.session.window_id(), "_NET_WM_NAME")
        self.assertIn('"Varnholt Launcher"', title)
        icon = self.session.display.run("xprop", "-id", self.session.window_id(), "_NET_WM_ICON")
        self.assertIn("Icon (32 x 32)", icon)
        window = self.session.window_id()
        self.session.display.run("wmctrl", "-ir", window, "-b", "remove,maximized_vert,maximized_horz")
        try:
            wait_until(lambda: self.session.window_size() == (1280, 720), 10, "the restored size")
        finally:
            self.session.display.run("wmctrl", "-ir", window, "-b", "add,maximized_vert,maximized_horz")
            wait_until(lambda: "MAXIMIZED_HORZ" in self.session.window_state(), 10, "maximized again")

    def test_stored_page_is_served_under_its_own_origin(self):
        page = self.session.execute(
            "return {href: location.href, origin: location.origin, title: document.title, "
            "background: getComputedStyle(document.body).backgroundColor, secure: window.isSecureContext, "
            "bridge: typeof window.__vhBridge};")
        self.assertEqual(page["href"], "app://main/index.html")
        self.assertEqual(page["origin"], "app://main")
        self.assertEqual(page["title"], "VH Launcher")
        self.assertEqual(page["background"], "rgb(10, 10, 10)")  # the theme's vh-dark: the style sheet arrived
        self.assertTrue(page["secure"])
        self.assertEqual(page["bridge"], "object")
        answers = self.session.execute_async(
            "Promise.all(['/assets/index-C9omkZKj.css', '/assets/index--0b-AwR0.js', '/vite.svg', '/INDEX.HTML']"
            ".map((p) => fetch(p).then((r) => [p, r.status, r.headers.get('content-type')])))"
            ".then(done, (e) => done(String(e)));")
        self.assertEqual(answers, [
            ["/assets/index-C9omkZKj.css", 200, "text/css"],
            ["/assets/index--0b-AwR0.js", 200, "text/javascript"],
            ["/vite.svg", 404, "text/plain"],
            ["/INDEX.HTML", 404, "text/plain"],
        ])

    def test_commands_round_trip_through_the_real_bridge(self):
        name = "Zoë <b>&\"quotes\"</b> 🎮"
        status, greeting = self.invoke("greet", {"name": name})
        self.assertEqual(status, "ok")
        self.assertIn(name, greeting)
        # Failures reach the page as the plain text, not wrapped in an error object.
        self.assertEqual(self.invoke("Greet", {"name": "x"}), ["err", "Command Greet not found"])
        self.assertEqual(self.invoke("check_game_installed", {"gameName": 5}),
                         ["err", "invalid args `gameName` for command `check_game_installed`: "
                                 "invalid type: integer `5`, expected a string"])
        # A task command answers from its own thread.
        self.assertEqual(self.invoke("check_game_installed", {"gameName": "Nothing Installed Here"}), ["ok", False])

    def test_host_events_reach_page_handlers_complete_and_in_order(self):
        count = 5000
        received = self.session.execute_async(
            "(async () => {"
            "  const seen = [];"
            "  const stop = await window.__vhBridge.listenHostEvent('download-progress',"
            "    (e) => seen.push(e.payload.index));"
            "  await window.__vhBridge.invokeCommand('test_emit_event', {event: 'download-progress',"
            "    payload: {progress: 1, total: 2}, count: arguments[0], indexed: true});"
            "  const started = Date.now();"
            "  while (seen.length < arguments[0] && Date.now() - started < 15000) {"
            "    await new Promise((r) => setTimeout(r, 20));"
            "  }"
            "  await stop();"
            "  done(seen);"
            "})();", count)
        self.assertEqual(received, list(range(count)))

    def test_keyboard_and_wheel_do_not_zoom_the_page(self):
        self.session.execute(
            "window.__zoomProbe = {keys: 0, wheels: 0};"
            "addEventListener('keydown', (e) => { if (e.ctrlKey) window.__zoomProbe.keys++; });"
            "addEventListener('wheel', (e) => { if (e.ctrlKey) window.__zoomProbe.wheels++; });")
        before = self.session.execute("return [innerWidth, devicePixelRatio, visualViewport.scale];")
        window = self.session.window_id()
        run = self.session.display.run
        reached = "return window.__zoomProbe.keys >= 4 && window.__zoomProbe.wheels >= 3"
        # Input can be lost while the window manager is still settling focus on a busy machine: send the
        # same keys and wheel turns again (a bounded number of rounds) until the page has seen them all.
        for _ in range(4):
            run("xdotool", "windowactivate", "--sync", window)
            # Real pointer motion first: the web view routes the wheel to what the pointer last moved over.
            run("xdotool", "mousemove", "--window", window, "600", "500")
            time.sleep(0.2)
            run("xdotool", "mousemove", "--window", window, "400", "300")
            time.sleep(0.2)
            run("xdotool", "key", "--clearmodifiers", "ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+plus")
            run("xdotool", "keydown", "ctrl", "click", "4", "click", "4", "click", "4", "keyup", "ctrl")
            try:
                wait_until(lambda: self.session.execute(reached), 5, "the keys and wheel turns to reach the page")
                break
            except HarnessError:
                continue
        self.assertTrue(self.session.execute(reached), "the keys and wheel turns never reached the page")
        time.sleep(0.3)
        self.assertEqual(self.session.execute("return [innerWidth, devicePixelRatio, visualViewport.scale];"), before)

    def test_blank_target_link_opens_in_the_system_browser_and_page_stays(self):
        self.session.execute(
            "document.body.insertAdjacentHTML('beforeend',"
            "'<a id=\"outside\" target=\"_blank\" href=\"https://example.test/page?x=1\" "
            "style=\"position:fixed;top:10px;left:10px;z-index:9\">outside</a>"
            "<a id=\"local-file\" target=\"_blank\" href=\"file:///etc/hostname\" "
            "style=\"position:fixed;top:40px;left:10px;z-index:9\">file</a>');")
        self.session.click(self.session.find("#local-file"))
        self.session.click(self.session.find("#outside"))
        wait_until(lambda: self.opened(), 10, "xdg-open to be called")
        time.sleep(0.3)
        self.assertEqual(self.opened(), ["https://example.test/page?x=1"])
        self.assertEqual(self.session.url(), "app://main/index.html")
        self.session.execute("document.getElementById('outside').remove(); document.getElementById('local-file').remove();")


class ShippedLauncher(unittest.TestCase):
    """The program as users get it: no automation, no options; the window's close button ends it with 0."""

    def test_closing_the_window_ends_the_process_with_status_0(self):
        with tempfile.TemporaryDirectory(prefix="vh-shipped-") as home, Display() as display:
            launcher = subprocess.Popen([SHIPPED], env=display.env(HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
                                                                   XDG_STATE_HOME=f"{home}/.local/state"),
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                window = wait_until(lambda: launcher.poll() is None and display.find_window(), 30, "the window")
                wait_until(lambda: "MAXIMIZED_HORZ" in display.run("xprop", "-id", window, "_NET_WM_STATE"),
                           10, "the window to maximize")
                display.run("wmctrl", "-ic", window)
                self.assertEqual(launcher.wait(timeout=20), 0, launcher.stderr.read().decode(errors="replace"))
            finally:
                if launcher.poll() is None:
                    launcher.kill()
                    launcher.wait(timeout=10)

    def test_start_up_failure_exits_101_with_a_message(self):
        env = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A home of its own: with the caller's, a launcher the caller has open would take this start over.
        with tempfile.TemporaryDirectory(prefix="vh-shipped-") as home:
            env.update(HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_STATE_HOME=f"{home}/.local/state")
            done = subprocess.run([SHIPPED], env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 101)
        self.assertIn("running the application failed", done.stderr)


class CookieService:
    """A local HTTPS service (development CA) that sets a lasting cookie and reports the cookies it receives."""

    def __init__(self, folder: Path):
        subprocess.run([str(REPO / "scripts/test-ca.sh"), "server-cert", str(folder)], check=True,
                       capture_output=True)

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *_):
                pass

            def do_GET(self):
                body = json.dumps({"cookie": self.headers.get("Cookie", "")}).encode()
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin", ""))
                self.send_header("Access-Control-Allow-Credentials", "true")
                self.send_header("Vary", "Origin")
                self.send_header("Content-Type", "application/json")
                if self.path == "/set":
                    self.send_header("Set-Cookie", "lasting=kept; Max-Age=3600; Path=/; Secure; SameSite=None")
                    self.send_header("Set-Cookie", "session=gone; Path=/; Secure; SameSite=None")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(folder / "server.crt", folder / "server.key")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.origin = f"https://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ProfilePersistence(unittest.TestCase):
    def test_lasting_cookies_survive_a_restart(self):
        fetch = ("fetch(arguments[0], {credentials: 'include'}).then((r) => r.json())"
                 ".then((j) => done(j.cookie), (e) => done('error: ' + e));")
        with tempfile.TemporaryDirectory(prefix="vh-profile-") as folder:
            service = CookieService(Path(folder) / "tls")
            home = Path(folder) / "home"
            try:
                with Display() as display:
                    with LauncherSession(display, BINARY, home) as first:
                        self.assertFalse(first.execute_async(fetch, service.origin + "/set").startswith("error"))
                        self.assertIn("lasting=kept", first.execute_async(fetch, service.origin + "/echo"))
                    with LauncherSession(display, BINARY, home) as second:
                        cookies = second.execute_async(fetch, service.origin + "/echo")
                self.assertIn("lasting=kept", cookies)
                self.assertNotIn("session=gone", cookies)
                self.assertTrue((home / ".local/share/varnholt-launcher/cookies.sqlite").exists())
            finally:
                service.close()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_window.py AUTOMATION_BINARY SHIPPED_BINARY [unittest options]")
    BINARY = sys.argv.pop(1)
    SHIPPED = sys.argv.pop(1)
    missing = tools_available()
    if missing:
        sys.exit(f"missing tools for window tests: {', '.join(missing)} (run scripts/setup.sh)")
    unittest.main(verbosity=2)
