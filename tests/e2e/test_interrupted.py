"""End to end: a launcher killed (SIGKILL, as a crash or a power cut would end it) in the middle of an install. On
the next start the card never offers "Lancer" for the half game but "En pause" and "Reprendre"; taking it up
takes the download up from the partial archive and the card shows "Lancer".
"""
from __future__ import annotations

import os
import signal
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, padded_demo_archive, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

NEBULA = 1


def launcher_pid(session) -> int:
    """The launcher the session's own driver started (its child running the session's binary)."""
    driver = session._driver.pid
    binary = os.path.realpath(session.binary)
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            if parent == driver and os.path.realpath(entry / "exe") == binary:
                return int(entry.name)
        except (OSError, ValueError, IndexError):
            continue
    raise AssertionError("the launcher process of the session was not found")


def gone(pid: int) -> bool:
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return stat.rsplit(")", 1)[1].split()[0] == "Z"


class Interrupted(LauncherTestCase):
    temp_prefix = "vh-e2e-interrupted-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        # 48 MiB more than the demo at 6 MiB/s: about eight seconds, time enough to be killed half way.
        nebula = padded_demo_archive(root / "files/nebula-drift-e2e.zip", 48)
        return {"downloads": {"Nebula Drift": nebula}, "rate_kib": 6 * 1024, "ranges": True, "log_requests": True}

    def open_library(self, session):
        sign_in(session, ALICE)
        wait_for(session, "document.getElementById('library-grid') && "
                          "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def downloads(self) -> list[dict]:
        # The archive's end, asked for beside the download so that it unpacks while it arrives, apart.
        return [r for r in self.standin.requests if r["method"] == "GET" and r["path"].endswith("nebula-drift-e2e.zip")
                and not (r["range"] or "").startswith("bytes=-")]

    def test_a_launcher_killed_mid_install_never_offers_lancer_and_installing_again_finishes(self):
        alice = self.user()
        folder = alice.library_folder / "Nebula Drift"
        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: text(session, f"#game-status-container-{NEBULA}") == "Installer", 30, "Installer")
            click(session, f"#btn-install-{NEBULA}")
            wait_until(lambda: (session.execute(
                f"const b = document.getElementById('progress-bar-{NEBULA}'); return b ? parseFloat(b.style.width) : 0;")
                or 0) >= 30, 60, "the bar to pass 30 %", interval=0.05)
            pid = launcher_pid(session)
            os.kill(pid, signal.SIGKILL)
            wait_until(lambda: gone(pid), 10, "the launcher to end")
        self.assertTrue((folder / "game.zip").is_file(), "the partial archive stays")

        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: text(session, f"#game-status-container-{NEBULA}") not in (None, "Vérification..."), 30,
                       "the card's state")
            # The download queue kept the job: it comes back paused, never with "Lancer".
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-resume-{NEBULA}')"), 30,
                       "Reprendre")
            self.assertIn("En pause", text(session, f"#game-status-container-{NEBULA}"))
            self.assertEqual(text(session, f"#btn-resume-{NEBULA}"), "Reprendre")
            self.assertFalse(session.execute(f"return !!document.getElementById('btn-launch-{NEBULA}')"))
            click(session, f"#btn-resume-{NEBULA}")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{NEBULA}')"), 120,
                       "Lancer after installing again", interval=0.2)
        requests = self.downloads()
        self.assertEqual(len(requests), 2, requests)
        self.assertIsNone(requests[0]["range"])
        self.assertRegex(requests[1]["range"] or "", r"^bytes=[1-9]\d*-$", "the download was taken up, not started over")
        self.assertFalse((folder / "game.zip").exists())
        self.assertEqual(sorted(p.name for p in folder.iterdir()), ["NebulaDrift.exe", "README.txt", "data", "unins000.exe"])
        self.assertEqual(len(list((folder / "data").glob("pack*.bin"))), 12)


if __name__ == "__main__":
    e2e.main()
