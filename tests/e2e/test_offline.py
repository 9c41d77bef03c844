"""End to end: the library without the service. Alice signs in once and quits; the service stops; the launcher
starts again and shows, marked "Hors ligne", the games of her last library that are on disk, and "Lancer" starts
one through the host. When the service is back, the page leaves the offline library by itself.
"""
from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, Standin, click, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

NEBULA, IRON, VOID, FROSTLINE = 1, 2, 7, 8  # Alice's library; only Void Courier is put on disk


def cards(session) -> list[int]:
    return session.execute("return [...document.querySelectorAll('[id^=game-status-container-]')]"
                           ".map((block) => Number(block.id.split('-').pop()));")


class OfflineLibrary(LauncherTestCase):
    temp_prefix = "vh-e2e-offline-"

    def status(self, session, game: int) -> str | None:
        return text(session, f"#game-status-container-{game}")

    def wait_status(self, session, game: int, expected: str, timeout: float = 60):
        wait_until(lambda: self.status(session, game) == expected, timeout,
                   f"card {game} to read {expected!r} (it reads {self.status(session, game)!r})", interval=0.2)

    def test_without_the_service_the_installed_game_of_the_last_library_starts(self):
        alice = self.user()
        runs = alice.home / ".local/state/varnholt-demo/runs.log"
        game = alice.library_folder / "Void Courier"
        game.mkdir(parents=True)
        (game / "VoidCourier.exe").write_text(
            f'#!/bin/sh\nmkdir -p "{runs.parent}"\necho "Void Courier ran offline" >> "{runs}"\n')
        (game / "VoidCourier.exe").chmod(0o755)

        with alice.launcher(self.display) as session:
            sign_in(session, ALICE)
            self.wait_status(session, VOID, "Lancer Désinstaller", 30)
            self.wait_status(session, NEBULA, "Installer", 30)

        root = self.standin.folder
        self.standin.__exit__()
        try:
            with alice.launcher(self.display) as session:
                wait_for(session, "document.getElementById('offline-banner')", 60, "the offline banner")
                self.wait_status(session, VOID, "Lancer Désinstaller", 30)
                self.assertEqual(cards(session), [VOID], "only the installed title of the last library is shown")
                self.assertIn("Hors ligne", text(session, "#offline-banner"))
                self.assertEqual(text(session, "#sidebar-username"), "Alice")
                session.page_screenshot("e2e-library-offline.png")

                window = session.window_id()
                click(session, f"#btn-launch-{VOID}")
                wait_until(lambda: runs.exists() and "Void Courier ran offline" in runs.read_text(), 20,
                           "the game to run")
                wait_until(lambda: self.display.hidden(window),
                           10, "the window to be minimized")
                self.display.run("wmctrl", "-ia", window)

                click(session, "#nav-store")
                self.assertEqual(text(session, "#needs-service"), "La boutique a besoin du service.")
                click(session, "#nav-library")
                self.wait_status(session, VOID, "Lancer Désinstaller", 30)

                # The service is back. A restarted stand-in has forgotten every session, so its first answer
                # is "no session": the page leaves the offline library for the sign-in page by itself, at its
                # next background retry (at most a minute away).
                type(self).standin = Standin(root).__enter__()
                wait_for(session, "document.getElementById('login-form')", 90, "the sign-in page")
                self.assertIsNone(session.execute("return document.getElementById('offline-banner')"))
                sign_in(session, ALICE)
                self.wait_status(session, NEBULA, "Installer", 30)
                self.assertEqual(cards(session), [NEBULA, IRON, VOID, FROSTLINE])
        finally:
            if self.standin.process is None or self.standin.process.poll() is not None:
                type(self).standin = Standin(root).__enter__()


if __name__ == "__main__":
    e2e.main()
