"""End to end: the library view with the real bridge and the real disk. Every card shows what the host finds
installed; the ZIP game installs over HTTPS with a moving progress bar and a changing phase label, then "Lancer"
starts it and minimizes the window, and "Désinstaller" (confirmed) removes it; the installer game installs too.
"""
from __future__ import annotations

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, padded_demo_archive, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

# Alice's library: Nebula Drift (ZIP), Iron Hollow (installer), Void Courier (no file), Frostline Relay (ZIP)
NEBULA, IRON, VOID, FROSTLINE = 1, 2, 7, 8

# Records every state the status block of one card goes through, as the page draws it.
WATCH_INSTALL = """
const id = arguments[0];
const seen = {widths: [], texts: [], phases: []};
window.__vhInstallSeen = seen;
const push = (list, value) => { if (value != null && list[list.length - 1] !== value) list.push(value); };
const record = () => {
  const bar = document.getElementById('progress-bar-' + id);
  const shown = document.getElementById('progress-text-' + id);
  if (bar) push(seen.widths, bar.style.width);
  if (shown) {
    push(seen.texts, shown.textContent.trim());
    push(seen.phases, shown.parentElement.firstElementChild.textContent.trim());
  }
};
new MutationObserver(record).observe(document.getElementById('game-status-container-' + id),
  {subtree: true, childList: true, attributes: true, characterData: true});
"""


class Library(LauncherTestCase):
    temp_prefix = "vh-e2e-library-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        # The demo archive grown by 64 MiB and served at 16 MiB/s: the download lasts a few seconds on screen and
        # the unpacking lasts frames enough for its label to be drawn even on a loaded machine.
        archive = padded_demo_archive(root / "files/nebula-drift-e2e.zip", 64)
        return {"downloads": {"Nebula Drift": archive}, "rate_kib": 16 * 1024}

    def status(self, session, game: int) -> str | None:
        return text(session, f"#game-status-container-{game}")

    def wait_status(self, session, game: int, expected: str, timeout: float = 60):
        wait_until(lambda: self.status(session, game) == expected, timeout,
                   f"card {game} to read {expected!r} (it reads {self.status(session, game)!r})", interval=0.2)

    def open_library(self, alice: User, session):
        sign_in(session, ALICE)
        wait_for(session, "document.getElementById('library-grid') && "
                          "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def test_every_card_shows_the_state_the_host_finds(self):
        alice = self.user()
        # Void Courier is already on disk (it has no download); the others are not.
        game = alice.library_folder / "Void Courier"
        game.mkdir(parents=True)
        (game / "VoidCourier.exe").write_text("#!/bin/sh\nexit 0\n")
        (game / "VoidCourier.exe").chmod(0o755)
        with alice.launcher(self.display) as session:
            self.open_library(alice, session)
            for card in (NEBULA, IRON, VOID, FROSTLINE):
                wait_until(lambda: self.status(session, card) not in (None, "Vérification..."), 30,
                           f"the installation check of card {card}")
            shown = {card: self.status(session, card) for card in (NEBULA, IRON, VOID, FROSTLINE)}
            self.assertEqual(shown, {NEBULA: "Installer", IRON: "Installer", VOID: "Lancer Désinstaller",
                                     FROSTLINE: "Installer"})
            # The page's answers are the bridge's: asked again directly, the host says the same.
            answers = session.execute_async(
                "Promise.all(arguments[0].map((title) => window.__vhBridge.invokeCommand("
                "'check_game_installed', {gameName: title}))).then(done, (e) => done(String(e)));",
                ["Nebula Drift", "Iron Hollow", "Void Courier", "Frostline Relay"])
            self.assertEqual(answers, [False, False, True, False])

    def test_the_zip_game_installs_with_moving_progress_then_runs_minimized_and_uninstalls(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(alice, session)
            self.wait_status(session, NEBULA, "Installer", 30)
            session.execute(WATCH_INSTALL, NEBULA)
            click(session, f"#btn-install-{NEBULA}")
            # A screenshot of the library while the bar is on its way.
            wait_until(lambda: (session.execute(
                f"const b = document.getElementById('progress-bar-{NEBULA}'); return b ? parseFloat(b.style.width) : 0;")
                or 0) >= 40, 30, "the bar to pass 40 %", interval=0.05)
            session.page_screenshot("e2e-library-install.png")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{NEBULA}')"), 90,
                       "Lancer after the install", interval=0.2)
            seen = session.execute("return window.__vhInstallSeen;")
            widths = [float(w.rstrip("%")) for w in seen["widths"] if w]
            self.assertEqual(widths[0], 0.0)
            self.assertEqual(widths[-1], 100.0)
            self.assertEqual(widths, sorted(widths), "the bar never goes back")
            self.assertGreaterEqual(len([w for w in widths if 0 < w < 100]), 3, f"the bar moves: {widths}")
            self.assertEqual(seen["phases"], ["Téléchargement...", "Extraction..."])
            self.assertEqual(seen["texts"][-1], "Patientez")
            # The percentage rises with the bar. Its last value need not be 100%: the last chunk's event and
            # "Extracting..." often come in one batch, and the phase's text then replaces it in the same task
            # (the bar, checked above, does end full).
            percents = [int(t.rstrip("%")) for t in seen["texts"][:-1]]
            self.assertEqual(percents, sorted(percents), "the percentage never goes back")
            self.assertGreaterEqual(len([p for p in percents if 0 < p < 100]), 3, f"the percentage moves: {percents}")
            folder = alice.library_folder / "Nebula Drift"
            self.assertTrue((folder / "NebulaDrift.exe").is_file())
            self.assertEqual(len(list((folder / "data").glob("pack*.bin"))), 16)
            self.assertFalse((folder / "game.zip").exists(), "the archive is deleted once unpacked")
            self.assertEqual(self.status(session, NEBULA), "Lancer Désinstaller")

            window = session.window_id()
            click(session, f"#btn-launch-{NEBULA}")
            wait_until(lambda: any(line.endswith("Nebula Drift ran") for line in alice.game_runs()), 20,
                       "the game to run")
            wait_until(lambda: self.display.hidden(window),
                       10, "the window to be minimized")
            self.display.run("wmctrl", "-ia", window)
            wait_until(lambda: not self.display.hidden(window), 10, "the window back")

            # Cancelled, nothing happens; confirmed, the demo uninstaller removes the folder.
            click(session, f"#btn-uninstall-{NEBULA}")
            wait_for(session, "document.getElementById('modal-cancel')", 10, "the confirmation")
            self.assertIn("Voulez-vous vraiment désinstaller Nebula Drift de votre ordinateur ?",
                          text(session, "#custom-modal"))
            click(session, "#modal-cancel")
            wait_for(session, "!document.getElementById('custom-modal')", 10, "the dialog to close")
            self.assertTrue(folder.exists())
            click(session, f"#btn-uninstall-{NEBULA}")
            wait_for(session, "document.getElementById('modal-confirm')", 10, "the confirmation")
            click(session, "#modal-confirm")
            self.wait_status(session, NEBULA, "Installer", 30)
            self.assertFalse(folder.exists())

    def test_the_installer_game_installs_too(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(alice, session)
            self.wait_status(session, IRON, "Installer", 30)
            session.execute(WATCH_INSTALL, IRON)
            click(session, f"#btn-install-{IRON}")
            self.wait_status(session, IRON, "Lancer Désinstaller", 60)
            seen = session.execute("return window.__vhInstallSeen;")
            self.assertEqual(seen["phases"], ["Téléchargement...", "Installation..."])
            self.assertTrue((alice.library_folder / "Iron Hollow/IronHollow.exe").is_file())
            self.assertFalse((alice.tmp / "VHLauncher/setup_Iron Hollow.exe").exists(),
                             "the installer is deleted once it ran")


if __name__ == "__main__":
    e2e.main()
