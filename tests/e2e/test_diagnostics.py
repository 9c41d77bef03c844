"""End to end: the diagnostics log of a whole run. Signing in (a wrong password first), installing, launching
and opening the log's folder from the profile menu each leave their line, with its UTC time; the folder goes to
the system's file manager (a recording xdg-open); and nothing secret is in the log: neither the password, nor
any cookie's value, nor any query string.
"""
from __future__ import annotations

import re
import sqlite3
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, sign_in, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

NEBULA = 1  # a ZIP game of Alice's library
STAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*)$")


class Diagnostics(LauncherTestCase):
    temp_prefix = "vh-e2e-diagnostics-"

    def test_a_whole_run_is_logged_without_secrets_and_the_menu_opens_the_log_folder(self):
        alice = self.user()
        log_folder = alice.home / ".local/state/varnholt-launcher"
        with alice.launcher(self.display) as session:
            wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
            session.type_text(session.find("#login-email"), ALICE[0])
            session.type_text(session.find("#login-password"), ALICE[1] + "-wrong")
            click(session, "#login-submit")
            wait_for(session, "!document.getElementById('login-error').classList.contains('hidden')", 20,
                     "the refusal")
            session.execute("document.getElementById('login-password').value = '';"
                            "document.getElementById('login-email').value = '';")
            sign_in(session, ALICE, remember=True)
            wait_for(session, f"document.getElementById('btn-install-{NEBULA}')", 30, "the install button")
            click(session, f"#btn-install-{NEBULA}")
            wait_for(session, f"document.getElementById('btn-launch-{NEBULA}')", 90, "Lancer after the install")
            window = session.window_id()
            click(session, f"#btn-launch-{NEBULA}")
            wait_until(lambda: any(line.endswith("Nebula Drift ran") for line in alice.game_runs()), 20,
                       "the game to run")
            wait_until(lambda: self.display.hidden(window),
                       10, "the window to be minimized")
            self.display.run("wmctrl", "-ia", window)  # the launch minimized the window
            # A refused caller: a bare handler without the page's secret.
            session.execute_async("window.webkit.messageHandlers.vh.postMessage({command: 'greet', args: {name: 'x'}})"
                                  ".then(done, (e) => done(String(e)));")

            click(session, "#nav-social")
            wait_for(session, "document.getElementById('header-avatar-container')", 30, "the social header")
            click(session, "#header-avatar-container")
            click(session, "#profile-menu [data-action=log]")
            wait_until(lambda: str(log_folder) in alice.opened(), 20, "the log folder to be opened")
            self.assertEqual(alice.opened(), [str(log_folder)], "only the folder, nothing else")
            # The folder opens before the command's answer reaches the page (and the log): the window closes only then.
            log_file = log_folder / "launcher.log"
            wait_until(lambda: "command open_log_folder: ok" in log_file.read_text(), 20, "the answer's line in the log")

        self.assertEqual(sorted(p.name for p in log_folder.iterdir()), ["launcher.log"])
        lines = (log_folder / "launcher.log").read_text().splitlines()
        events = []
        for line in lines:
            stamped = STAMP.match(line)
            self.assertIsNotNone(stamped, line)
            events.append(stamped.group(1))
        self.assertEqual(events[0], "start Varnholt Launcher 0.1.0 (Linux)")

        def one(pattern: str) -> str:
            found = [e for e in events if re.fullmatch(pattern, e)]
            self.assertTrue(found, f"no line matches {pattern!r} in:\n" + "\n".join(events))
            return found[0]

        one(r'command check_game_installed "Nebula Drift": ok (true|false) \(\d+ ms\)')
        one(r'command download_and_install_game "Nebula Drift": ok \(\d+ ms\)')
        one(r'command launch_game "Nebula Drift": ok \(\d+ ms\)')
        one(r'command open_log_folder: ok \(\d+ ms\)')
        one(r'refused caller: command "greet" from a frame or document that is not the launcher\'s page')
        one(r"download " + re.escape(e2e.ORIGIN) + r"/[^ ?]+: done, status 200, \d+ bytes on disk, 0 retries")

        # Nothing secret anywhere in the file.
        whole = "\n".join(lines)
        self.assertNotIn(ALICE[1], whole)
        with sqlite3.connect(alice.home / ".local/share/varnholt-launcher/cookies.sqlite") as cookies:
            values = [value for (value,) in cookies.execute("SELECT value FROM moz_cookies") if value]
        self.assertTrue(values, "the session cookie was stored")
        for value in values:
            self.assertNotIn(value, whole)
        self.assertIsNone(re.search(r"\w+://[^\s\"]*[?#]", whole), "no address keeps a query or fragment")


if __name__ == "__main__":
    e2e.main()
