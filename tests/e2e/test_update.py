"""End to end: a game updated and repaired on the real window. Frostline Relay is installed, the service puts up
its second version: after a reload the card offers "Mettre à jour" with the size to download, the update fetches
only the changed entries and the folder ends as exactly the new archive's files beside the user's own; a file
deleted and one damaged are found by "Vérifier les fichiers" and "Réparer" mends them.
"""
from __future__ import annotations

import json
import ssl
import sys
import urllib.request
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

FROSTLINE = 8
TITLE = "Frostline Relay"
ARCHIVE_PATH = "/downloads/frostline-relay.zip"


def control(path: str, body: dict) -> dict:
    """A test control route of the stand-in (HTTPS with the development CA, trusted by the system store)."""
    request = urllib.request.Request(e2e.ORIGIN + path, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60, context=ssl.create_default_context()) as answer:
        return json.loads(answer.read())


def served_archive(folder: Path, version: int) -> Path:
    """The archive the stand-in serves for `version`, as a client downloads it."""
    control("/__standin/update-demo", {"version": version})
    target = folder / f"frostline-v{version}.zip"
    with urllib.request.urlopen(e2e.ORIGIN + ARCHIVE_PATH, timeout=60, context=ssl.create_default_context()) as answer:
        target.write_bytes(answer.read())
    return target


def archive_files(archive: Path) -> dict[str, int]:
    with zipfile.ZipFile(archive) as opened:
        return {info.filename: info.CRC for info in opened.infolist() if not info.filename.endswith("/")}


def files_under(folder: Path) -> dict[str, int]:
    return {p.relative_to(folder).as_posix(): zipfile.crc32(p.read_bytes()) & 0xFFFFFFFF
            for p in folder.rglob("*") if p.is_file()}


class Update(LauncherTestCase):
    temp_prefix = "vh-e2e-update-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        return {"log_requests": True, "extra_args": ["--update-demo-mib", "8", "--test-control"]}

    def open_library(self, session):
        sign_in(session, ALICE)
        wait_for(session, "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def reload_library(self, session):
        session.execute("location.reload();")
        wait_for(session, "document.getElementById('login-form') || document.getElementById('btn-logout')", 30,
                 "the page after the reload")
        if session.execute("return !!document.getElementById('login-form');"):
            sign_in(session, ALICE)
        wait_for(session, "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def menu_entry(self, session, label: str):
        click(session, f"#btn-menu-{FROSTLINE}")
        wait_for(session, "document.querySelector('[role=menuitem]')", 10, "the card's menu")
        session.execute("[...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent.trim() === "
                        "arguments[0]).click();", label)

    def archive_requests(self, since: int) -> list[dict]:
        return [r for r in self.standin.requests[since:] if r["method"] == "GET" and r["path"] == ARCHIVE_PATH]

    def test_an_update_fetches_only_what_changed_and_a_repair_mends_what_broke(self):
        alice = self.user()
        reference = Path(self.temp.name) / "reference"
        reference.mkdir()
        version_two = served_archive(reference, 2)
        version_one = served_archive(reference, 1)
        game = alice.library_folder / TITLE
        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: text(session, f"#game-status-container-{FROSTLINE}") == "Installer", 30, "Installer")
            click(session, f"#btn-install-{FROSTLINE}")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{FROSTLINE}');"), 120,
                       "Lancer after the install", interval=0.2)
            self.assertEqual(files_under(game), archive_files(version_one))
            (game / "saves").mkdir()
            (game / "saves" / "slot1.sav").write_text("niveau 12")

            control("/__standin/update-demo", {"version": 2})
            self.reload_library(session)
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-update-{FROSTLINE}');"), 30,
                       "Mettre à jour on the card")
            self.assertTrue(session.execute(f"return !!document.getElementById('btn-launch-{FROSTLINE}');"),
                            "Lancer stays beside the offer")
            self.assertRegex(text(session, f"#update-size-{FROSTLINE}"), r"^1[.,]\d+ Mo à télécharger$")
            session.execute(f"document.getElementById('game-status-container-{FROSTLINE}').scrollIntoView();")
            session.page_screenshot("e2e-update-offered.png")

            since = len(self.standin.requests)
            click(session, f"#btn-update-{FROSTLINE}")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{FROSTLINE}') && "
                                               f"!document.getElementById('btn-update-{FROSTLINE}');"), 120,
                       "Lancer alone after the update", interval=0.2)
            expected = archive_files(version_two)
            expected["saves/slot1.sav"] = zipfile.crc32(b"niveau 12")
            self.assertEqual(files_under(game), expected, "the new archive's files and the user's own, nothing else")
            requests = self.archive_requests(since)
            self.assertTrue(requests and all(r["range"] for r in requests), f"only parts were asked for: {requests}")

            # A file deleted and one damaged (same size, other bytes): found, then mended.
            (game / "notes-v2.txt").unlink()
            changing = game / "data" / "changing.bin"
            damaged = bytearray(changing.read_bytes())
            damaged[1000] ^= 0xFF
            changing.write_bytes(bytes(damaged))
            self.menu_entry(session, "Vérifier les fichiers")
            wait_for(session, f"document.getElementById('btn-repair-{FROSTLINE}')", 60, "Réparer")
            found = text(session, f"#verify-note-{FROSTLINE}")
            self.assertIn("notes-v2.txt", found)
            self.assertIn("data/changing.bin", found)
            session.execute(f"document.getElementById('game-status-container-{FROSTLINE}').scrollIntoView();")
            session.page_screenshot("e2e-update-verified.png")
            since = len(self.standin.requests)
            click(session, f"#btn-repair-{FROSTLINE}")
            wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{FROSTLINE}');"), 120,
                       "Lancer after the repair", interval=0.2)
            self.assertEqual(files_under(game), expected)
            self.assertTrue(all(r["range"] for r in self.archive_requests(since)))
            self.menu_entry(session, "Vérifier les fichiers")
            wait_for(session, f"document.getElementById('verify-note-{FROSTLINE}')?.textContent.includes("
                              "'Tous les fichiers sont intacts.')", 60, "the check after the repair")


if __name__ == "__main__":
    e2e.main()
