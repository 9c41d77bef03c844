"""End to end: installs as jobs of the download queue, on the real window. With two downloads allowed, two titles
download side by side, each card's bar only moving forward, and both install; with one, a second title waits in
line ("En attente", its place), can be moved to the front, and starts by itself when the one before it is done; a
paused download stays paused across a restart of the launcher and "Reprendre" takes it up where it stopped.
"""
from __future__ import annotations

import sys
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import ALICE, LauncherTestCase, click, padded_demo_archive, sign_in, text, wait_for  # noqa: E402
from harness import wait_until  # noqa: E402

# Alice's library (Frostline Relay, its fourth title, is left alone); all three are served here as padded ZIP
# archives (Void Courier has no download of its own).
NEBULA, IRON, VOID = 1, 2, 7
TITLES = {NEBULA: "Nebula Drift", IRON: "Iron Hollow", VOID: "Void Courier"}
ARCHIVES = {NEBULA: "nebula-drift-queue.zip", IRON: "iron-hollow-queue.zip", VOID: "void-courier-queue.zip"}

# Records, for each card, the bar widths, phase labels and places as the page draws them and whether "Lancer" was
# ever shown; the order in which the cards started downloading (label "Téléchargement..." with some of the bar
# filled), and whether two cards ever were at the same moment. Set up before signing in, so that a card
# drawn once and at once replaced is seen too.
WATCH_CARDS = """
const ids = arguments[0];
const seen = {cards: {}, started: [], together: false};
for (const id of ids) seen.cards[id] = {widths: [], phases: [], places: [], launch: false};
window.__vhQueueSeen = seen;
const push = (list, value) => {
  if (value == null || list[list.length - 1] === value) return false;
  list.push(value);
  return true;
};
const record = () => {
  let downloading = 0;
  for (const id of ids) {
    const card = seen.cards[id];
    const box = document.getElementById('game-status-container-' + id);
    if (!box) continue;
    const bar = document.getElementById('progress-bar-' + id);
    const phase = box.querySelector('[data-role=phase]');
    const place = document.getElementById('install-place-' + id);
    const label = phase ? phase.textContent.trim() : null;
    if (bar) push(card.widths, bar.style.width);
    push(card.phases, label);
    if (place) push(card.places, place.textContent.trim());
    if (document.getElementById('btn-launch-' + id)) card.launch = true;
    if (label === 'Téléchargement...' && bar && parseFloat(bar.style.width) > 0) {
      downloading += 1;
      if (!seen.started.includes(id)) seen.started.push(id);
    }
  }
  if (downloading >= 2) seen.together = true;
};
new MutationObserver(record).observe(document.body,
  {subtree: true, childList: true, attributes: true, characterData: true});
record();
"""


def percents(widths: list[str]) -> list[float]:
    return [float(w.rstrip("%")) for w in widths if w]


def archive_files(archive: Path) -> set[str]:
    with zipfile.ZipFile(archive) as opened:
        return {name for name in opened.namelist() if not name.endswith("/")}


def files_under(folder: Path) -> set[str]:
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}


class Queue(LauncherTestCase):
    temp_prefix = "vh-e2e-queue-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        # At 6 MiB/s per download: Nebula Drift about eight seconds (time to queue others behind it, or to pause
        # it part way), Iron Hollow about four, Void Courier about three.
        padding = {NEBULA: 48, IRON: 24, VOID: 16}
        cls.archives = {card: padded_demo_archive(root / "files" / ARCHIVES[card], padding[card]) for card in TITLES}
        return {"downloads": {TITLES[card]: path for card, path in cls.archives.items()}, "rate_kib": 6 * 1024,
                "ranges": True, "log_requests": True}

    def setUp(self):
        self.first_request = len(self.standin.requests)  # the stand-in serves the whole file: this test's from here

    # --- helpers -------------------------------------------------------------------------------------------------
    def open_library(self, session):
        """Watches the cards from the sign-in page on, signs in and waits for the library's cards."""
        wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
        session.execute(WATCH_CARDS, list(TITLES))
        sign_in(session, ALICE)
        wait_for(session, "document.getElementById('library-grid') && "
                          "document.querySelectorAll('[id^=game-status-container-]').length === 4", 30, "the cards")

    def seen(self, session) -> dict:
        seen = session.execute("return window.__vhQueueSeen;")
        self.assertIsNotNone(seen, "the page was replaced: the card watcher is gone")
        return seen

    def host(self, session, command: str, args: dict | None = None):
        """A host command called through the page's bridge, as the page calls it."""
        answer = session.execute_async(
            "window.__vhBridge.invokeCommand(arguments[0], arguments[1])"
            ".then((value) => done({value}), (error) => done({error: String(error)}));", command, args or {})
        self.assertNotIn("error", answer, f"{command} failed")
        return answer["value"]

    def status(self, session, card: int) -> str | None:
        return text(session, f"#game-status-container-{card}")

    def phase(self, session, card: int) -> str | None:
        return text(session, f"#game-status-container-{card} [data-role=phase]")

    def width(self, session, card: int) -> float:
        return session.execute(f"const b = document.getElementById('progress-bar-{card}');"
                               " return b ? parseFloat(b.style.width) || 0 : 0;")

    def has(self, session, css: str) -> bool:
        return session.execute("return !!document.querySelector(arguments[0]);", css)

    def wait_installable(self, session, *cards: int):
        for card in cards:
            wait_until(lambda: self.status(session, card) == "Installer", 30, f"Installer on card {card}")

    def wait_launch(self, session, *cards: int):
        for card in cards:
            wait_until(lambda: self.has(session, f"#btn-launch-{card}"), 120, f"Lancer on card {card}", interval=0.2)

    def downloads_of(self, card: int) -> list[dict]:
        """The requests for the archive or its rest; those for its end alone (the index) apart."""
        return [r for r in self.standin.requests[self.first_request:]
                if r["method"] == "GET" and r["path"].endswith(ARCHIVES[card])
                and not (r["range"] or "").startswith("bytes=-")]

    def assert_game_files(self, alice, card: int):
        """The game folder holds exactly the archive's files: no archive, no resume record, nothing else."""
        self.assertEqual(files_under(alice.library_folder / TITLES[card]), archive_files(self.archives[card]))
        downloads = alice.tmp / "VHLauncher"
        self.assertEqual(list(downloads.iterdir()) if downloads.exists() else [], [],
                         "nothing left in the download folder")

    def assert_bar_only_grows(self, seen: dict, card: int):
        widths = percents(seen["cards"][str(card)]["widths"])
        self.assertEqual(widths, sorted(widths), f"card {card}'s bar never goes back")
        self.assertGreaterEqual(len({w for w in widths if 0 < w < 100}), 3,
                                f"card {card}'s bar moved in steps: {widths}")

    # --- tests ---------------------------------------------------------------------------------------------------
    def test_closed_mid_download_the_jobs_come_back_paused_or_held_and_only_reprendre_starts_one(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(session)
            self.wait_installable(session, NEBULA, IRON)
            click(session, f"#btn-install-{NEBULA}")
            wait_until(lambda: self.has(session, f"#btn-pause-{NEBULA}") and self.width(session, NEBULA) >= 10, 60,
                       "the download past 10 %", interval=0.05)
            click(session, f"#btn-install-{IRON}")
            wait_until(lambda: text(session, f"#install-place-{IRON}") == "Position 1 dans la file", 30,
                       "Iron Hollow in line")
            # The window closed while Nebula Drift downloads and Iron Hollow waits.
        self.assertEqual((len(self.downloads_of(NEBULA)), len(self.downloads_of(IRON))), (1, 0))

        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: self.has(session, f"#btn-resume-{NEBULA}") and self.has(session, f"#btn-resume-{IRON}"),
                       30, "both cards found with Reprendre")
            self.assertEqual(self.phase(session, NEBULA), "En pause")
            self.assertEqual(self.phase(session, IRON), "En attente", "never started: still in line for the user")
            self.assertEqual(text(session, f"#btn-resume-{IRON}"), "Reprendre")
            jobs = {j["gameName"]: (j["state"], j["held"]) for j in self.host(session, "list_install_jobs")}
            self.assertEqual(jobs, {"Nebula Drift": ("paused", False), "Iron Hollow": ("paused", True)})
            session.page_screenshot("e2e-queue-after-restart.png")

            click(session, f"#btn-resume-{IRON}")
            self.wait_launch(session, IRON)
            # Its place freed, the paused one stays paused: only "Reprendre" starts it.
            self.assertEqual(self.phase(session, NEBULA), "En pause")
            [job] = self.host(session, "list_install_jobs")
            self.assertEqual((job["gameName"], job["state"]), ("Nebula Drift", "paused"))
            seen = self.seen(session)
            self.assertFalse(seen["cards"][str(NEBULA)]["launch"])
            self.assertEqual(seen["started"], [IRON])
        self.assertEqual((len(self.downloads_of(NEBULA)), len(self.downloads_of(IRON))), (1, 1))
        self.assertTrue((alice.library_folder / TITLES[NEBULA] / "game.zip").is_file(), "the paused part stays")
        self.assertEqual(files_under(alice.library_folder / TITLES[IRON]), archive_files(self.archives[IRON]))

    def test_two_downloads_at_once_each_bar_only_grows_and_both_install(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(session)
            self.wait_installable(session, NEBULA, IRON)
            wait_for(session, "!document.getElementById('install-limit-field').hidden", 20, "the limit control")
            self.assertEqual(session.execute("return document.getElementById('install-limit').value;"), "1")
            click(session, "#install-limit option[value='2']")
            wait_until(lambda: self.host(session, "get_install_limit") == 2, 20, "the host to take the limit of 2")

            click(session, f"#btn-install-{NEBULA}")
            click(session, f"#btn-install-{IRON}")
            wait_until(lambda: self.phase(session, IRON) == "Téléchargement..." and self.width(session, IRON) > 0
                       and self.phase(session, NEBULA) == "Téléchargement...", 60, "both downloading")
            jobs = self.host(session, "list_install_jobs")
            self.assertEqual(sorted((j["gameName"], j["state"]) for j in jobs),
                             [("Iron Hollow", "downloading"), ("Nebula Drift", "downloading")])
            session.page_screenshot("e2e-queue-two-at-once.png")
            self.wait_launch(session, NEBULA, IRON)

            seen = self.seen(session)
            self.assertTrue(seen["together"], "both cards were downloading at the same moment")
            for card in (NEBULA, IRON):
                self.assert_bar_only_grows(seen, card)
                phases = seen["cards"][str(card)]["phases"]
                self.assertNotIn("En attente", phases, f"card {card} never waited: {phases}")
                self.assertEqual(phases[-2:], ["Téléchargement...", "Extraction..."], phases)
                self.assertEqual(len(self.downloads_of(card)), 1)
            self.assertEqual(self.host(session, "list_install_jobs"), [])
        for card in (NEBULA, IRON):
            self.assert_game_files(alice, card)

        # The limit chosen is kept for the next start.
        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_for(session, "!document.getElementById('install-limit-field').hidden", 20, "the limit control")
            self.assertEqual(session.execute("return document.getElementById('install-limit').value;"), "2")

    def test_with_one_download_at_a_time_the_others_wait_in_line_and_start_by_themselves(self):
        alice = self.user()
        with alice.launcher(self.display) as session:
            self.open_library(session)
            self.wait_installable(session, NEBULA, IRON, VOID)
            self.assertEqual(self.host(session, "get_install_limit"), 1)
            click(session, f"#btn-install-{NEBULA}")
            wait_until(lambda: self.has(session, f"#btn-pause-{NEBULA}"), 30, "Nebula Drift downloading")

            click(session, f"#btn-install-{IRON}")
            wait_until(lambda: self.phase(session, IRON) == "En attente"
                       and text(session, f"#install-place-{IRON}") == "Position 1 dans la file", 30,
                       "Iron Hollow in line")
            self.assertEqual(text(session, f"#btn-cancel-{IRON}"), "Annuler")
            self.assertFalse(self.has(session, f"#btn-front-{IRON}"), "the first in line has nowhere to move")
            click(session, f"#btn-install-{VOID}")
            wait_until(lambda: text(session, f"#install-place-{VOID}") == "Position 2 dans la file", 30,
                       "Void Courier second in line")
            self.assertEqual(text(session, f"#btn-front-{VOID}"), "Passer en premier")
            session.page_screenshot("e2e-queue-in-line.png")

            click(session, f"#btn-front-{VOID}")
            wait_until(lambda: text(session, f"#install-place-{VOID}") == "Position 1 dans la file"
                       and text(session, f"#install-place-{IRON}") == "Position 2 dans la file", 30,
                       "Void Courier moved to the front")
            jobs = self.host(session, "list_install_jobs")
            self.assertEqual([(j["gameName"], j["state"], j["place"]) for j in jobs][1:],
                             [("Void Courier", "waiting", 1), ("Iron Hollow", "waiting", 2)])
            self.assertEqual((jobs[0]["gameName"], jobs[0]["state"]), ("Nebula Drift", "downloading"))
            # In line means not downloading: the first one still is, and nothing was asked for the others.
            self.assertEqual(self.phase(session, NEBULA), "Téléchargement...")
            self.assertEqual(self.downloads_of(IRON) + self.downloads_of(VOID), [])

            # No more clicks: each starts when the one before it is done.
            self.wait_launch(session, NEBULA, VOID, IRON)
            seen = self.seen(session)
            self.assertFalse(seen["together"], "never two downloads at the same moment")
            self.assertEqual(seen["started"], [NEBULA, VOID, IRON], "the order of the line")
            for card in (NEBULA, VOID, IRON):
                self.assert_bar_only_grows(seen, card)
                self.assertEqual(len(self.downloads_of(card)), 1)
            self.assertEqual(seen["cards"][str(IRON)]["places"][:2],
                             ["Position 1 dans la file", "Position 2 dans la file"])
        for card in (NEBULA, VOID, IRON):
            self.assert_game_files(alice, card)

    def test_a_paused_download_stays_paused_across_a_restart_and_reprendre_takes_it_up(self):
        alice = self.user()
        folder = alice.library_folder / TITLES[NEBULA]
        with alice.launcher(self.display) as session:
            self.open_library(session)
            self.wait_installable(session, NEBULA)
            click(session, f"#btn-install-{NEBULA}")
            wait_until(lambda: self.has(session, f"#btn-pause-{NEBULA}") and self.width(session, NEBULA) >= 25, 60,
                       "the download past 25 %", interval=0.05)
            click(session, f"#btn-pause-{NEBULA}")
            wait_until(lambda: self.phase(session, NEBULA) == "En pause", 30, "En pause")
            self.assertEqual(text(session, f"#btn-resume-{NEBULA}"), "Reprendre")
            paused_at = self.width(session, NEBULA)
            self.assertGreater(paused_at, 0)
            [job] = self.host(session, "list_install_jobs")
            self.assertEqual((job["gameName"], job["state"], job["held"]), ("Nebula Drift", "paused", False))
            self.assertGreater(job["progress"], 0)
            self.assert_bar_only_grows(self.seen(session), NEBULA)
        self.assertTrue((folder / "game.zip").is_file(), "the part downloaded stays")
        self.assertEqual(len(self.downloads_of(NEBULA)), 1)

        with alice.launcher(self.display) as session:
            self.open_library(session)
            wait_until(lambda: self.phase(session, NEBULA) == "En pause", 30, "the card found paused")
            self.assertEqual(text(session, f"#btn-resume-{NEBULA}"), "Reprendre")
            self.assertEqual(text(session, f"#btn-cancel-{NEBULA}"), "Annuler")
            self.assertEqual(self.width(session, NEBULA), paused_at, "the bar shows where the download stopped")
            [job] = self.host(session, "list_install_jobs")
            self.assertEqual((job["state"], job["held"]), ("paused", False))
            # Nothing started by itself after the start, and the half game was never offered to play.
            self.assertEqual(len(self.downloads_of(NEBULA)), 1)
            self.assertFalse(self.seen(session)["cards"][str(NEBULA)]["launch"], "no Lancer for a paused install")
            click(session, f"#btn-resume-{NEBULA}")
            self.wait_launch(session, NEBULA)
            seen = self.seen(session)
            card = seen["cards"][str(NEBULA)]
            self.assertEqual(card["phases"][0], "En pause", card["phases"])
            self.assertEqual(card["phases"][-2:], ["Téléchargement...", "Extraction..."], card["phases"])
            widths = percents(card["widths"])
            self.assertEqual(widths, sorted(widths), "taken up, not started over")
            self.assertEqual(widths[0], paused_at)
        requests = self.downloads_of(NEBULA)
        self.assertEqual(len(requests), 2, requests)
        self.assertIsNone(requests[0]["range"])
        self.assertRegex(requests[1]["range"] or "", r"^bytes=[1-9]\d*-$", "the rest was asked for with a range")
        offset = int(requests[1]["range"][6:-1])
        self.assertLess(offset, self.archives[NEBULA].stat().st_size)
        self.assert_game_files(alice, NEBULA)
        self.assertFalse(any(p.name.endswith(".resume") for p in alice.library_folder.rglob("*")))


if __name__ == "__main__":
    e2e.main()
