"""End to end: downloads that go wrong, on the real window. A connection cut mid-download is taken up again
after the pause ("Reprise du téléchargement...") from where it stopped, and the game installs; the progress box
shows the speed and the time left; "Annuler" stops an install, the card shows "Installer" again and nothing of the
install is left on disk.
"""
from __future__ import annotations

import re
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, padded_demo_archive, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

NEBULA, IRON = 1, 2  # of Alice's library: both served here as padded ZIP archives
CUT_AFTER = 12 << 20

# Records every phase label, percentage text and speed line of one card's progress box, as the page draws them.
WATCH_INSTALL = """
const id = arguments[0];
const seen = {texts: [], phases: [], rates: [], widths: []};
window.__vhInstallSeen = seen;
const push = (list, value) => { if (value != null && list[list.length - 1] !== value) list.push(value); };
const record = () => {
  const bar = document.getElementById('progress-bar-' + id);
  const shown = document.getElementById('progress-text-' + id);
  const rate = document.getElementById('progress-rate-' + id);
  if (bar) push(seen.widths, bar.style.width);
  if (shown) {
    push(seen.texts, shown.textContent.trim());
    push(seen.phases, shown.parentElement.firstElementChild.textContent.trim());
  }
  if (rate) push(seen.rates, rate.textContent.trim());
};
new MutationObserver(record).observe(document.getElementById('game-status-container-' + id),
  {subtree: true, childList: true, attributes: true, characterData: true});
"""

SPEED_AND_TIME_LEFT = re.compile(r"^\d+(\.\d)? [KMGT]?o/s · (\d+ h \d\d min|\d+ min \d\d s|\d+ s) restantes$")


class Downloads(LauncherTestCase):
    temp_prefix = "vh-e2e-downloads-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        # 48 MiB more than the demo at 6 MiB/s: about eight seconds of download, time enough to watch the speed,
        # to be cut and taken up again, or to be cancelled.
        nebula = padded_demo_archive(root / "files/nebula-drift-e2e.zip", 48)
        iron = padded_demo_archive(root / "files/iron-hollow-e2e.zip", 48)
        return {"downloads": {"Nebula Drift": nebula, "Iron Hollow": iron}, "rate_kib": 6 * 1024,
                "ranges": True, "drop_after": {"Nebula Drift": CUT_AFTER}, "log_requests": True}

    def status(self, session, game: int) -> str | None:
        return text(session, f"#game-status-container-{game}")

    def open_library(self, session):
        sign_in(session, ALICE)
        wait_for(session, "document.getElementById('library-grid') && "
                          "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def downloads_of(self, name: str) -> list[dict]:
        """The requests for the file or its rest; the request for its end alone (the index, fetched first so that
        the archive unpacks while it arrives) apart."""
        return [r for r in self.standin.requests if r["method"] == "GET" and r["path"].endswith(name)
                and not (r["range"] or "").startswith("bytes=-")]

    def index_requests_of(self, name: str) -> list[dict]:
        return [r for r in self.standin.requests if r["method"] == "GET" and r["path"].endswith(name)
                and (r["range"] or "").startswith("bytes=-")]

    def test_a_cut_connection_is_taken_up_again_where_it_stopped_and_the_game_installs(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: self.status(session, NEBULA) == "Installer", 30, "the install button")
            session.execute(WATCH_INSTALL, NEBULA)
            click(session, f"#btn-install-{NEBULA}")
            wait_until(lambda: (text(session, f"#game-status-container-{NEBULA} [data-role=phase]") or "")
                       == "Reprise du téléchargement...", 60, "the resuming label", interval=0.05)
            session.page_screenshot("e2e-downloads-resume.png")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{NEBULA}')"), 120,
                       "Lancer after the install", interval=0.2)
            seen = session.execute("return window.__vhInstallSeen;")
            self.assertEqual(seen["phases"], ["Téléchargement...", "Reprise du téléchargement...", "Téléchargement...",
                                              "Extraction..."])
            widths = [float(w.rstrip("%")) for w in seen["widths"] if w]
            self.assertEqual(widths, sorted(widths), "the bar never goes back: the download went on, not over")
            self.assertTrue(any(SPEED_AND_TIME_LEFT.match(rate) for rate in seen["rates"]),
                            f"speed and time left shown: {seen['rates']}")
            requests = self.downloads_of("nebula-drift-e2e.zip")
            self.assertEqual(len(requests), 2, requests)
            self.assertIsNone(requests[0]["range"])
            self.assertEqual(requests[1]["range"], f"bytes={CUT_AFTER}-")
            self.assertTrue(requests[1]["ifRange"], "the range depends on the file being the same")
            ends = [r["range"] for r in self.index_requests_of("nebula-drift-e2e.zip")]
            self.assertEqual(ends[:1], ["bytes=-1048576"], "the install asked for the archive's end once, first")
            # Then the library asks whether an update waits: the end record's reach, once at most.
            self.assertIn(ends[1:], ([], ["bytes=-65557"]))
            folder = alice.library_folder / "Nebula Drift"
            self.assertTrue((folder / "NebulaDrift.exe").is_file())
            self.assertEqual(len(list((folder / "data").glob("pack*.bin"))), 12)
            self.assertEqual(sorted(p.name for p in folder.iterdir()), ["NebulaDrift.exe", "README.txt", "data", "unins000.exe"])

    def test_cancel_stops_the_install_and_leaves_nothing_behind(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: self.status(session, IRON) == "Installer", 30, "the install button")
            click(session, f"#btn-install-{IRON}")
            wait_until(lambda: (session.execute(
                f"const b = document.getElementById('progress-bar-{IRON}'); return b ? parseFloat(b.style.width) : 0;")
                or 0) >= 20, 60, "the bar to pass 20 %", interval=0.05)
            wait_until(lambda: SPEED_AND_TIME_LEFT.match(text(session, f"#progress-rate-{IRON}") or ""), 30,
                       "the speed and the time left")
            session.page_screenshot("e2e-downloads-cancel.png")
            folder = alice.library_folder / "Iron Hollow"
            self.assertTrue((folder / "game.zip").is_file())
            asked = time.monotonic()
            click(session, f"#btn-cancel-{IRON}")
            wait_until(lambda: self.status(session, IRON) == "Installer", 30, "the install button again",
                       interval=0.05)
            print(f"card back to its install button {time.monotonic() - asked:.2f} s after the click")
            self.assertFalse(folder.exists(), "the game folder made for the install is gone")
            self.assertEqual(list((alice.tmp / "VHLauncher").iterdir()), [])
            # The transfer really stopped: the stand-in's paced body was left unread, the install did not go on.
            time.sleep(2)
            self.assertFalse(folder.exists())
            self.assertEqual(len(self.downloads_of("iron-hollow-e2e.zip")), 1)


if __name__ == "__main__":
    e2e.main()
