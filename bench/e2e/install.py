"""End-to-end install benchmark: a large game archive installed through the real launcher (the library's
"Installer" button: download over HTTPS by the host, progress events into the page, unpacking into the game
library folder) against `curl -o` followed by `bsdtar -xf` of the same file from the same stand-in, and against
`curl -o` alone (the install should cost about what the download costs), alternating.

    python3 bench/e2e/install.py [--build build-e2e] [--runs 3] [--mib 256] [--kinds stored,deflated]
                                 [--rates 0,20] [--no-ranges] [--archives DIR]
    python3 bench/e2e/install.py --queue 3 [--limit 1] [--runs 3] [--mib 64] [--kinds stored] [--rates 0] ...

One run covers every archive kind (`stored`: three quarters incompressible stored entries; `deflated`: seven
eighths deflated text) at every pace of the stand-in in MiB/s (0: as fast as it goes; 20: a slow link, where the
goal is the download time plus less than 10 %). The stand-in serves ranges and validators, so the launcher
unpacks while it downloads; --no-ranges measures the download-then-unpack path instead. --archives keeps the
generated archives in DIR for the next run.

The launcher's time runs from the click in the page to the "Lancer" button. Besides the totals it reports, per
install (medians), where the time goes: click (the web driver's delay before the click reaches the page, not
counted), request (click to the first progress event in the page), transfer (first to last progress event),
delivery (the archive whole on disk to the last event reaching the page), unpack tail (archive whole on disk to
archive deleted: the unpacking that was left, and the deletion), answer (archive deleted to the command's answer
in the page), checks (answer to "Lancer"); how the events reached the page (batches, largest batch, page time in
the event handlers); the longest frame gap (a requestAnimationFrame monitor this script injects); and the CPU
time of the web process, the launcher's UI thread, the launcher's other threads and the stand-in.

--queue N (2 or 3) measures the download queue instead: the N titles of Alice's library, each served the same
archive, installed through the page in two ways, alternating which goes first: queued (a click on "Installer" of
every card in a row, the host running --limit downloads at a time, 1 by default, the others "En attente") and by
hand (a click on the first card, wait for its "Lancer", then a click on the next...). Each is timed from the page's
first click to the last card's "Lancer"; the ratio queued / by hand is printed (goal <= 1.0). It also reports the
hand-over between two jobs (one job's "done" to the next one's first "downloading", from the host's `install-job`
events), the most downloads seen running at once (never above the limit, or the run fails), the longest frame
gap and the CPU time by role. In this mode --mib defaults to 64, --kinds to stored and --rates to 0, so that one
run takes a minute or two.

Needs the end-to-end build (scripts/build-e2e.sh): its page points at the stand-in's port. The ordinary build
works too when its page was built for https://127.0.0.1:8443 and that port is free: write that origin into
BUILD/site-origin.
"""
from __future__ import annotations

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import e2e  # noqa: E402
from e2e import ALICE, Standin, User, click, open_view, sign_in, wait_for  # noqa: E402
from harness import Display, wait_until  # noqa: E402
sys.path.insert(0, str(REPO / "bench"))
from processes import process_tree  # noqa: E402

GAME_ID, TITLE = 1, "Nebula Drift"
# Alice's library: the titles the queue mode installs, in the order of their clicks (file names for the stand-in).
QUEUE_TITLES = ((1, "Nebula Drift", "nebula-drift"), (2, "Iron Hollow", "iron-hollow"),
                (7, "Void Courier", "void-courier"))
# The last of the page's checks after an install runs 4 s after its answer (POST_INSTALL_CHECK_DELAYS_MS): a round
# starts once the one before is that far behind, so that its checks do not fall into the next round.
SETTLE_S = 4.5
TICK = os.sysconf("SC_CLK_TCK")

# Frame gaps, and how the progress events reach the page: a batch is one host call of the page's receiver (its
# events run in one task, so a microtask queued by the first one runs once the whole batch is through).
MONITOR = """
const b = {max: 0, last: performance.now(), running: true, events: 0, batches: 0, batchSize: 0, maxBatch: 0,
           batchStart: 0, handlerMs: 0, clicked: 0, first: 0, lastEvent: 0, answered: 0, shown: 0};
window.__vhBench = b;
document.addEventListener('click', () => { if (!b.clicked) b.clicked = Date.now(); }, true);
// The library logs the host's answer to the install command; the button that launches the game ends it.
if (!console.__vhBenchLog) {
  console.__vhBenchLog = console.log;
  console.log = (...args) => {
    if (String(args[0]).startsWith('Installation terminée') && window.__vhBench) window.__vhBench.answered = Date.now();
    console.__vhBenchLog(...args);
  };
}
const launchShown = new MutationObserver(() => {
  if (document.getElementById('btn-launch-%d')) { b.shown = Date.now(); launchShown.disconnect(); }
});
launchShown.observe(document.body, {childList: true, subtree: true});
const tick = () => {
  const now = performance.now();
  b.max = Math.max(b.max, now - b.last);
  b.last = now;
  if (b.running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
const bridge = window.__vhBridge;
Promise.all([
  bridge.listenHostEvent('download-progress', () => {
    const now = Date.now();
    if (!b.first) b.first = now;
    b.lastEvent = now;
    b.events++;
    if (!b.batchSize) {
      b.batches++;
      b.batchStart = performance.now();
      queueMicrotask(() => {
        b.handlerMs += performance.now() - b.batchStart;
        b.maxBatch = Math.max(b.maxBatch, b.batchSize);
        b.batchSize = 0;
      });
    }
    b.batchSize++;
  }),
  bridge.listenHostEvent('install-status', () => {}),
]).then((stops) => { b.stops = stops; });
"""

STAGES = ("click", "request", "transfer", "delivery", "unpack tail", "answer", "checks")
CPU = ("web process", "launcher UI thread", "launcher other threads", "network process", "stand-in")


def archive_for(target: Path, mib: int, kind: str) -> Path:
    """The demo game grown to about `mib` MiB. `stored`: three quarters incompressible (stored), the rest
    text-like data (deflated); `deflated`: one eighth stored, the rest deflated text."""
    import base64
    import zipfile
    if target.is_file():
        return target
    partial = target.with_suffix(".part")
    e2e.padded_demo_archive(partial, mib * 3 // 4 if kind == "stored" else mib // 8)
    with zipfile.ZipFile(partial, "a", compression=zipfile.ZIP_DEFLATED, compresslevel=6, allowZip64=True) as out:
        size = 4 << 20
        index = 0
        while partial.stat().st_size < (mib << 20) - size // 2:
            info = zipfile.ZipInfo(f"data/text{index:03d}.txt", date_time=(2026, 1, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, base64.b64encode(os.urandom(size * 3 // 4)))
            out.fp.flush()
            index += 1
    partial.rename(target)
    return target


def cpu_seconds(stat_path: str) -> tuple[str, float]:
    text = Path(stat_path).read_text()
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text.rsplit(")", 1)[1].split()
    return name, (int(fields[11]) + int(fields[12])) / TICK


def cpu_snapshot(driver_pid: int, standin_pid: int) -> dict[str, float]:
    """CPU seconds so far of the launcher's processes (by role) and of the stand-in."""
    figures = dict.fromkeys(CPU, 0.0)
    for pid in process_tree(driver_pid):
        try:
            name, seconds = cpu_seconds(f"/proc/{pid}/stat")
            if name.startswith("WebKitWebProces"):
                figures["web process"] += seconds
            elif name.startswith("WebKitNetworkPr"):
                figures["network process"] += seconds
            elif name.startswith("varnholt"):
                # The process's figure includes threads that have ended (each install's own threads).
                ui_thread = cpu_seconds(f"/proc/{pid}/task/{pid}/stat")[1]
                figures["launcher UI thread"] += ui_thread
                figures["launcher other threads"] += seconds - ui_thread
        except OSError:
            continue  # a process or thread that ended in between
    try:
        figures["stand-in"] = sum(cpu_seconds(f"/proc/{pid}/stat")[1] for pid in process_tree(standin_pid))
    except OSError:
        pass
    return figures


class ArchiveWatch(threading.Thread):
    """Polls the launcher's game.zip: when it is whole on disk and when it is deleted (wall clock, seconds)."""

    def __init__(self, file: Path, size: int):
        super().__init__(daemon=True)
        self.file, self.size = file, size
        self.whole = self.deleted = None
        self.stop = threading.Event()

    def run(self):
        seen = False
        while not self.stop.wait(0.01):
            try:
                on_disk = self.file.stat().st_size
                seen = True
                if self.whole is None and on_disk >= self.size:
                    self.whole = time.time()
            except FileNotFoundError:
                if seen:
                    self.deleted = time.time()
                    return


def install_once(session, alice: User, size: int, driver_pid: int, standin_pid: int) -> dict:
    wait_for(session, f"document.getElementById('btn-install-{GAME_ID}')", 60, "Installer")
    session.execute(MONITOR % GAME_ID)
    wait_for(session, "!!window.__vhBench.stops", 10, "the progress listeners")
    watch = ArchiveWatch(alice.library_folder / TITLE / "game.zip", size)
    watch.start()
    cpu_before = cpu_snapshot(driver_pid, standin_pid)
    clicked = time.time()
    click(session, f"#btn-install-{GAME_ID}")
    wait_until(lambda: session.execute("return window.__vhBench.shown > 0"), 600, "Lancer after the install",
               interval=0.05)
    cpu_after = cpu_snapshot(driver_pid, standin_pid)
    watch.stop.set()
    watch.join(5)
    b = session.execute("const b = window.__vhBench; b.running = false; for (const stop of b.stops) stop();"
                        "const {stops, ...figures} = b; return figures;")
    if not (alice.library_folder / TITLE / "NebulaDrift.exe").is_file():
        raise RuntimeError("the launcher reported success but the game is not on disk")
    page_click, first, last, answered, shown = (b[k] / 1000 for k in ("clicked", "first", "lastEvent", "answered",
                                                                         "shown"))
    whole = watch.whole or last
    deleted = watch.deleted or answered
    # From the click in the page to the launch button: the web driver's own delay before the click is apart.
    seconds = shown - page_click
    stages = {"click": page_click - clicked, "request": first - page_click, "transfer": last - first,
              "delivery": last - whole, "unpack tail": deleted - whole, "answer": answered - deleted,
              "checks": shown - answered}
    # Back to "not installed" for the next round: remove the folder and draw the library again.
    shutil.rmtree(alice.library_folder / TITLE)
    open_view(session, "store")
    wait_for(session, "document.getElementById('store-grid')", 30, "the store")
    open_view(session, "library")
    return {"seconds": seconds, "max_gap_ms": b["max"], "events": b["events"], "batches": b["batches"],
            "max_batch": b["maxBatch"], "handler_ms": b["handlerMs"], "stages": stages,
            "cpu": {k: cpu_after[k] - cpu_before[k] for k in CPU}}


def children_cpu() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def reference_once(url: str, folder: Path) -> tuple[float, float, float, float]:
    """curl -o, then bsdtar -xf: the time of the download alone and of both, and the CPU time of each."""
    folder.mkdir(parents=True)
    file = folder / "game.zip"
    cpu = children_cpu()
    started = time.monotonic()
    subprocess.run(["curl", "-sSf", "-o", str(file), url], check=True, timeout=600)
    downloaded = time.monotonic() - started
    curl_cpu = children_cpu() - cpu
    subprocess.run(["bsdtar", "-xf", str(file), "-C", str(folder)], check=True, timeout=600)
    seconds = time.monotonic() - started
    bsdtar_cpu = children_cpu() - cpu - curl_cpu
    shutil.rmtree(folder)
    return downloaded, seconds, curl_cpu, bsdtar_cpu


def measure(root: Path, archive: Path, rate_mib: int, options) -> dict:
    size = archive.stat().st_size
    with Standin(root / f"standin-{archive.stem}-{rate_mib}", downloads={TITLE: archive}, ranges=not options.no_ranges,
                 rate_kib=rate_mib * 1024) as standin, Display(1280, 800) as display:
        url = f"{e2e.ORIGIN}/downloads/e2e/{archive.name}"
        alice = User(root / f"home-{archive.stem}-{rate_mib}", "alice")
        with alice.launcher(display) as session:
            sign_in(session, ALICE)
            wait_for(session, "document.getElementById('library-grid')", 30, "the library")
            driver = session._driver.pid
            # One round of each first: caches, TLS session, page code paths.
            install_once(session, alice, size, driver, standin.process.pid)
            reference_once(url, root / "warm")
            launcher, reference = [], []
            for run in range(options.runs):
                launcher.append(install_once(session, alice, size, driver, standin.process.pid))
                reference.append(reference_once(url, root / f"ref-{run}"))
                r = launcher[-1]
                print(f"  run {run + 1}: launcher {r['seconds']:6.2f} s (longest frame gap {r['max_gap_ms']:4.0f} ms, "
                      f"{r['events']} events in {r['batches']} batches), curl {reference[-1][0]:6.2f} s, "
                      f"curl + bsdtar {reference[-1][1]:6.2f} s", flush=True)
    return {"launcher": launcher, "reference": reference}


def report(name: str, size: int, rate_mib: int, figures: dict, runs: int) -> None:
    launcher, reference = figures["launcher"], figures["reference"]
    med = statistics.median
    ours = med(r["seconds"] for r in launcher)
    download = med(r[0] for r in reference)
    theirs = med(r[1] for r in reference)
    pace = f"paced at {rate_mib} MiB/s" if rate_mib else "full speed"
    print(f"\n== {name} archive, {size / 1048576:.1f} MiB, {pace} (medians of {runs}) ==")
    print(f"launcher {ours:.2f} s ({size / 1048576 / ours:.0f} MiB/s); curl -o {download:.2f} s; "
          f"curl -o + bsdtar -xf {theirs:.2f} s")
    if rate_mib:
        print(f"ratio to curl alone: {ours / download:.2f} (goal < 1.10: the download time plus less than 10 %)")
    else:
        print(f"ratio to curl + bsdtar: {ours / theirs:.2f} (goal <= 0.8); "
              f"ratio to curl alone: {ours / download:.2f} (goal <= 1.1)")
    print(f"longest frame gap: {max(r['max_gap_ms'] for r in launcher):.0f} ms "
          f"(median {med(r['max_gap_ms'] for r in launcher):.0f} ms; goal < 50 ms)")
    print("stages: " + ", ".join(f"{k} {med(r['stages'][k] for r in launcher):.2f} s" for k in STAGES))
    print(f"events: {med(r['events'] for r in launcher):.0f} in {med(r['batches'] for r in launcher):.0f} batches "
          f"(largest {med(r['max_batch'] for r in launcher):.0f}), page time in handlers "
          f"{med(r['handler_ms'] for r in launcher):.0f} ms")
    print("CPU: " + ", ".join(f"{k} {med(r['cpu'][k] for r in launcher):.2f} s" for k in CPU)
          + f"; curl {med(r[2] for r in reference):.2f} s, bsdtar {med(r[3] for r in reference):.2f} s")


# The queue rounds: when each card's "Lancer" shows, the host's job events (the most downloads running at once,
# when each job starts and ends), the clicks on "Installer" and the frame gaps.
QUEUE_MONITOR = """
const ids = arguments[0];
const q = {clicks: [], shown: {}, started: {}, ended: {}, running: {}, maxRunning: 0, max: 0,
           last: performance.now(), on: true};
window.__vhQueue = q;
if (!window.__vhQueueClicks) {
  window.__vhQueueClicks = true;
  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element && event.target.closest('[id^="btn-install-"]');
    if (target && window.__vhQueue) window.__vhQueue.clicks.push(Date.now());
  }, true);
}
const seeLaunch = () => {
  for (const id of ids) if (!q.shown[id] && document.getElementById('btn-launch-' + id)) q.shown[id] = Date.now();
  if (ids.every((id) => q.shown[id])) launchShown.disconnect();
};
const launchShown = new MutationObserver(seeLaunch);
launchShown.observe(document.body, {childList: true, subtree: true});
const tick = () => {
  const now = performance.now();
  q.max = Math.max(q.max, now - q.last);
  q.last = now;
  if (q.on) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
const RUNS = ['downloading', 'extracting', 'installing'];
window.__vhBridge.listenHostEvent('install-job', ({payload: job}) => {
  const now = Date.now();
  const title = job.gameName;
  if (RUNS.includes(job.state)) {
    if (!q.started[title]) q.started[title] = now;
    q.running[title] = true;
  } else {
    delete q.running[title];
    if (job.state === 'done' || job.state === 'failed' || job.state === 'cancelled') q.ended[title] = now;
    if (job.state === 'failed') q.failed = title + ': ' + job.error;
  }
  q.maxRunning = Math.max(q.maxRunning, Object.keys(q.running).length);
}).then((stop) => { q.stop = stop; });
"""


def queue_titles(count: int):
    return QUEUE_TITLES[:count]


def queue_archives(archive: Path, count: int) -> dict[str, Path]:
    """The same archive under a name of each title's own (the stand-in serves a file by its name): links, or
    copies where the folder takes none."""
    files = {}
    for _, title, slug in queue_titles(count):
        target = archive.with_name(archive.name.replace("nebula-drift", slug, 1))
        if not target.exists():
            try:
                os.link(archive, target)
            except OSError:
                shutil.copyfile(archive, target)
        files[title] = target
    return files


def set_install_limit(session, limit: int) -> None:
    """Chooses the limit in the library's own control, and waits until the host has it."""
    wait_for(session, "document.getElementById('install-limit-field') && "
                      "!document.getElementById('install-limit-field').hidden", 30, "the download limit control")
    session.execute("const s = document.getElementById('install-limit'); if (s.value !== arguments[0]) {"
                    " s.value = arguments[0]; s.dispatchEvent(new Event('change')); }", str(limit))
    session.execute("window.__vhLimit = null; window.__vhBridge.invokeCommand('get_install_limit')"
                    ".then((limit) => { window.__vhLimit = limit; });")
    wait_until(lambda: session.execute("return window.__vhLimit;") is not None, 10, "the host's download limit")
    # Asked again until the host's answer is the one chosen.
    wait_until(lambda: session.execute("window.__vhBridge.invokeCommand('get_install_limit')"
                                       ".then((limit) => { window.__vhLimit = limit; }); return window.__vhLimit;")
               == limit, 10, f"the host's download limit to be {limit}")


def queue_round(session, alice: User, count: int, limit: int, queued: bool, driver_pid: int,
                standin_pid: int, settled_at: float) -> dict:
    """The `count` installs, queued (every click in a row) or by hand (each click once the card before shows
    "Lancer"); from the page's first click to the last "Lancer"."""
    titles = queue_titles(count)
    ids = [game_id for game_id, _, _ in titles]
    wait_for(session, " && ".join(f"document.getElementById('btn-install-{i}')" for i in ids), 60,
             "the install buttons")
    time.sleep(max(0.0, settled_at - time.time()))
    session.execute(QUEUE_MONITOR, ids)
    wait_for(session, "!!window.__vhQueue.stop", 10, "the job listener")
    cpu_before = cpu_snapshot(driver_pid, standin_pid)
    shown = lambda i: session.execute("return window.__vhQueue.shown[arguments[0]] || 0;", i)  # noqa: E731
    failed = lambda: session.execute("return window.__vhQueue.failed || '';")  # noqa: E731

    def wait_shown(game_id):
        def ready():
            if failed():
                raise RuntimeError(f"an install failed: {failed()}")
            return shown(game_id) > 0
        wait_until(ready, 600, f"Lancer on card {game_id}", interval=0.05)

    if queued:
        for game_id in ids:
            click(session, f"#btn-install-{game_id}")
        wait_shown(ids[-1])
        wait_until(lambda: all(shown(i) for i in ids), 30, "Lancer on every card", interval=0.05)
    else:
        for game_id in ids:
            click(session, f"#btn-install-{game_id}")
            wait_shown(game_id)
    cpu_after = cpu_snapshot(driver_pid, standin_pid)
    q = session.execute("const q = window.__vhQueue; q.on = false; q.stop();"
                        "const {stop, ...figures} = q; return figures;")
    for _, title, _ in titles:
        if not (alice.library_folder / title / "NebulaDrift.exe").is_file():
            raise RuntimeError(f"the launcher reported success but {title} is not on disk")
    if len(q["clicks"]) != count:
        raise RuntimeError(f"{len(q['clicks'])} clicks reached the page, not {count}")
    # Past the clicks, every job must have been in the host's line: more running at once means no queue.
    if q["maxRunning"] > limit:
        raise RuntimeError(f"{q['maxRunning']} downloads ran at once with the limit at {limit}")
    first_click = q["clicks"][0] / 1000
    last_shown = max(q["shown"][str(i)] for i in ids) / 1000
    # The jobs in the order the host started them (the clicks' order, unless the line was reordered).
    order = sorted((t for _, t, _ in titles), key=lambda t: q["started"][t])
    starts = [q["started"][t] / 1000 for t in order]
    ends = [q["ended"][t] / 1000 for t in order]
    shows = [q["shown"][str(i)] / 1000 for i in ids]
    clicks = [c / 1000 for c in q["clicks"]]
    figures = {"seconds": last_shown - first_click, "max_gap_ms": q["max"], "max_running": q["maxRunning"],
               # one job's end to the next one's start (limit 1), and the last click after the first
               "hand_over": [starts[k + 1] - ends[k] for k in range(count - 1)],
               "in_click_order": order == [t for _, t, _ in titles],
               "clicks_span": clicks[-1] - clicks[0],
               # each install from its own click to its "Lancer" (by hand: their sum leaves out the waits between)
               "each": [shows[k] - clicks[k] for k in range(count)],
               "clicked_before_first_end": clicks[-1] < ends[0],
               "last_shown": last_shown,
               "cpu": {k: cpu_after[k] - cpu_before[k] for k in CPU}}
    # Back to "not installed" for the next round.
    for _, title, _ in titles:
        shutil.rmtree(alice.library_folder / title)
    open_view(session, "store")
    wait_for(session, "document.getElementById('store-grid')", 30, "the store")
    open_view(session, "library")
    return figures


def measure_queue(root: Path, archive: Path, rate_mib: int, options) -> dict:
    files = queue_archives(archive, options.queue)
    name = f"{archive.stem}-{rate_mib}"
    with Standin(root / f"standin-queue-{name}", downloads=files, ranges=not options.no_ranges,
                 rate_kib=rate_mib * 1024) as standin, Display(1280, 800) as display:
        alice = User(root / f"home-queue-{name}", "alice")
        with alice.launcher(display) as session:
            sign_in(session, ALICE)
            wait_for(session, "document.getElementById('library-grid')", 30, "the library")
            set_install_limit(session, options.limit)
            driver = session._driver.pid
            settled = 0.0

            def one(queued: bool) -> dict:
                nonlocal settled
                r = queue_round(session, alice, options.queue, options.limit, queued, driver, standin.process.pid,
                                settled)
                settled = r["last_shown"] + SETTLE_S
                return r

            # One round of each first: caches, TLS sessions, the page's code paths.
            one(True)
            one(False)
            queued, by_hand = [], []
            for run in range(options.runs):
                # Alternating which goes first: a slow spell of the machine falls on both alike.
                for mode in ((True, False) if run % 2 == 0 else (False, True)):
                    (queued if mode else by_hand).append(one(mode))
                q, h = queued[-1], by_hand[-1]
                late = "" if q["clicked_before_first_end"] else " (the first job ended before the last click)"
                late += "" if q["in_click_order"] else " (the jobs did not start in the clicks' order)"
                queued_hand_over = f"hand-over {max(q['hand_over']):.2f} s, " if options.limit == 1 else ""
                print(f"  run {run + 1}: queued {q['seconds']:6.2f} s (clicks over {q['clicks_span']:.2f} s, "
                      f"{queued_hand_over}longest frame gap {q['max_gap_ms']:4.0f} ms){late}, "
                      f"by hand {h['seconds']:6.2f} s (installs alone {sum(h['each']):.2f} s, hand-over "
                      f"{max(h['hand_over']):.2f} s, longest frame gap {h['max_gap_ms']:4.0f} ms), "
                      f"ratio {q['seconds'] / h['seconds']:.2f}", flush=True)
    return {"queued": queued, "by_hand": by_hand}


def report_queue(name: str, size: int, rate_mib: int, figures: dict, options) -> None:
    queued, by_hand = figures["queued"], figures["by_hand"]
    med = statistics.median
    ours, theirs = med(r["seconds"] for r in queued), med(r["seconds"] for r in by_hand)
    pace = f"paced at {rate_mib} MiB/s" if rate_mib else "full speed"
    count = options.queue
    print(f"\n== {count} installs, {name} archive of {size / 1048576:.1f} MiB each, {pace}, limit {options.limit} "
          f"(medians of {options.runs}) ==")
    print(f"queued {ours:.2f} s; by hand {theirs:.2f} s (the page's first click to the last card's \"Lancer\")")
    print(f"ratio queued / by hand: {ours / theirs:.2f} (goal <= 1.0)")
    alone = med(sum(r["each"]) for r in by_hand)
    print(f"by hand, the installs alone (each click to its \"Lancer\", summed): {alone:.2f} s; "
          f"queued, the clicks spread over {med(r['clicks_span'] for r in queued):.2f} s")
    # With more than one download at a time the next job does not wait for the one before.
    hand_over = [med(x for r in rounds for x in r["hand_over"]) for rounds in (queued, by_hand)]
    queued_hand_over = f"queued {hand_over[0]:.3f} s, " if options.limit == 1 else ""
    print(f"hand-over from one job's end to the next one's start (medians): {queued_hand_over}"
          f"by hand {hand_over[1]:.3f} s")
    print(f"most downloads running at once: queued {max(r['max_running'] for r in queued)}, "
          f"by hand {max(r['max_running'] for r in by_hand)}")
    gaps = [(max(r["max_gap_ms"] for r in rounds), med(r["max_gap_ms"] for r in rounds))
            for rounds in (queued, by_hand)]
    print(f"longest frame gap: queued {gaps[0][0]:.0f} ms (median {gaps[0][1]:.0f}), "
          f"by hand {gaps[1][0]:.0f} ms (median {gaps[1][1]:.0f})")
    print("CPU queued / by hand: " + ", ".join(
        f"{k} {med(r['cpu'][k] for r in queued):.2f} / {med(r['cpu'][k] for r in by_hand):.2f} s" for k in CPU))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build-e2e"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, help="archive size (default 256; 64 with --queue)")
    parser.add_argument("--kinds", help="stored and/or deflated (default both; stored with --queue)")
    parser.add_argument("--rates", help="stand-in paces in MiB/s, 0 for full speed (default 0,20; 0 with --queue)")
    parser.add_argument("--no-ranges", action="store_true")
    parser.add_argument("--archives", default="", help="keep the generated archives in this folder")
    parser.add_argument("--queue", type=int, default=0, metavar="N",
                        help="N installs (2 or 3) queued through the page against the same done one after another")
    parser.add_argument("--limit", type=int, default=1, help="downloads at a time in the queue mode (1 to 3)")
    options = parser.parse_args()
    if options.queue and not 2 <= options.queue <= len(QUEUE_TITLES):
        sys.exit(f"--queue takes 2 to {len(QUEUE_TITLES)}: the titles of Alice's library")
    if not 1 <= options.limit <= 3:
        sys.exit("--limit takes 1 to 3")
    defaults = (64, "stored", "0") if options.queue else (256, "stored,deflated", "0,20")
    options.mib = options.mib if options.mib is not None else defaults[0]
    options.kinds = options.kinds if options.kinds is not None else defaults[1]
    options.rates = options.rates if options.rates is not None else defaults[2]
    build = Path(options.build)
    e2e.BINARY = build / "src/app/varnholt-launcher-automation"
    origin_file = build / "site-origin"
    if not e2e.BINARY.exists() or not origin_file.exists():
        sys.exit(f"missing {e2e.BINARY} or {origin_file}: build with scripts/build-e2e.sh")
    e2e.ORIGIN = origin_file.read_text().strip()
    kinds = [k for k in options.kinds.split(",") if k]
    if any(k not in ("stored", "deflated") for k in kinds):
        sys.exit("--kinds takes stored and deflated")
    rates = [int(r) for r in options.rates.split(",") if r]

    with tempfile.TemporaryDirectory(prefix="vh-bench-install-") as folder:
        root = Path(folder)
        store = Path(options.archives) if options.archives else root / "files"
        store.mkdir(parents=True, exist_ok=True)
        results = []
        for kind in kinds:
            archive = archive_for(store / f"nebula-drift-{kind}-{options.mib}.zip", options.mib, kind)
            for rate in rates:
                what = f"{options.queue} installs, limit {options.limit}, " if options.queue else ""
                print(f"{what}{kind} archive, {'paced at %d MiB/s' % rate if rate else 'full speed'}, served "
                      f"{'without' if options.no_ranges else 'with'} ranges", flush=True)
                run = measure_queue if options.queue else measure
                results.append((kind, archive.stat().st_size, rate, run(root, archive, rate, options)))
    for kind, size, rate, figures in results:
        if options.queue:
            report_queue(kind, size, rate, figures, options)
        else:
            report(kind, size, rate, figures, options.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
