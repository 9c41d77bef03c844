"""End-to-end install benchmark: a large game archive installed through the real launcher (the library's
"Installer" button: download over HTTPS by the host, progress events into the page, unpacking into the game
library folder) against `curl -o` followed by `bsdtar -xf` of the same file from the same stand-in, alternating.
Also reports the longest main-thread stall of the page during the install (a requestAnimationFrame gap monitor
this script injects) and how many progress events reached the page.

    python3 bench/e2e/install.py [--build build-e2e] [--runs 3] [--mib 256] [--ranges] [--rate-mib N]

--ranges serves the archive with ranges and validators, so the launcher unpacks it while it downloads; without,
it downloads, then unpacks. --rate-mib paces the stand-in (a slow link). `curl -o` alone is measured too: the
install should cost about what the download costs.

Needs the end-to-end build (scripts/build-e2e.sh): its page points at the stand-in's port. The ordinary build
works too when its page was built for https://127.0.0.1:8443 and that port is free: write that origin into
BUILD/site-origin.
"""
from __future__ import annotations

import argparse
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import e2e  # noqa: E402
from e2e import ALICE, Standin, User, click, open_view, sign_in, wait_for  # noqa: E402
from harness import Display, wait_until  # noqa: E402

GAME_ID, TITLE = 1, "Nebula Drift"

MONITOR = """
const gaps = {max: 0, frames: 0, last: performance.now(), running: true, events: 0};
window.__vhBench = gaps;
const tick = () => {
  const now = performance.now();
  gaps.max = Math.max(gaps.max, now - gaps.last);
  gaps.last = now;
  gaps.frames++;
  if (gaps.running) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
window.__vhBridge.listenHostEvent('download-progress', () => { gaps.events++; })
  .then((stop) => { gaps.stop = stop; });
"""


def archive_for(target: Path, mib: int) -> Path:
    """The demo game grown to about `mib` MiB: three quarters incompressible (stored), the rest text-like data
    (deflated), so both unpacking paths are exercised."""
    import base64
    import os
    import zipfile
    e2e.padded_demo_archive(target, mib * 3 // 4)
    with zipfile.ZipFile(target, "a", compression=zipfile.ZIP_DEFLATED, compresslevel=6, allowZip64=True) as out:
        size = 4 << 20
        index = 0
        while target.stat().st_size < (mib << 20) - size // 2:
            info = zipfile.ZipInfo(f"data/text{index:03d}.txt", date_time=(2026, 1, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            out.writestr(info, base64.b64encode(os.urandom(size * 3 // 4)))
            out.fp.flush()
            index += 1
    return target


def install_once(session, alice: User) -> dict:
    wait_for(session, f"document.getElementById('btn-install-{GAME_ID}')", 60, "Installer")
    session.execute(MONITOR)
    wait_for(session, "!!window.__vhBench.stop", 10, "the progress listener")
    started = time.monotonic()
    click(session, f"#btn-install-{GAME_ID}")
    wait_until(lambda: session.execute(f"return !!document.getElementById('btn-launch-{GAME_ID}')"), 600,
               "Lancer after the install", interval=0.05)
    seconds = time.monotonic() - started
    figures = session.execute("window.__vhBench.running = false; window.__vhBench.stop();"
                              "return {max: window.__vhBench.max, events: window.__vhBench.events};")
    if not (alice.library_folder / TITLE / "NebulaDrift.exe").is_file():
        raise RuntimeError("the launcher reported success but the game is not on disk")
    # Back to "not installed" for the next round: remove the folder and draw the library again.
    shutil.rmtree(alice.library_folder / TITLE)
    open_view(session, "store")
    wait_for(session, "document.getElementById('store-grid')", 30, "the store")
    open_view(session, "library")
    return {"seconds": seconds, "max_gap_ms": figures["max"], "events": figures["events"]}


def reference_once(url: str, folder: Path) -> tuple[float, float]:
    """curl -o, then bsdtar -xf: the time of the download alone and of both."""
    folder.mkdir(parents=True)
    file = folder / "game.zip"
    started = time.monotonic()
    subprocess.run(["curl", "-sSf", "-o", str(file), url], check=True, timeout=600)
    downloaded = time.monotonic() - started
    subprocess.run(["bsdtar", "-xf", str(file), "-C", str(folder)], check=True, timeout=600)
    seconds = time.monotonic() - started
    shutil.rmtree(folder)
    return downloaded, seconds


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build-e2e"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--ranges", action="store_true")
    parser.add_argument("--rate-mib", type=int, default=0)
    options = parser.parse_args()
    build = Path(options.build)
    e2e.BINARY = build / "src/app/varnholt-launcher-automation"
    origin_file = build / "site-origin"
    if not e2e.BINARY.exists() or not origin_file.exists():
        sys.exit(f"missing {e2e.BINARY} or {origin_file}: build with scripts/build-e2e.sh")
    e2e.ORIGIN = origin_file.read_text().strip()

    with tempfile.TemporaryDirectory(prefix="vh-bench-install-") as folder:
        root = Path(folder)
        archive = archive_for(root / "files/nebula-drift-bench.zip", options.mib)
        size = archive.stat().st_size
        print(f"archive: {size / 1048576:.1f} MiB", flush=True)
        with Standin(root / "standin", downloads={TITLE: archive}, ranges=options.ranges,
                     rate_kib=options.rate_mib * 1024), Display(1280, 800) as display:
            url = f"{e2e.ORIGIN}/downloads/e2e/{archive.name}"
            alice = User(root, "alice")
            with alice.launcher(display) as session:
                sign_in(session, ALICE)
                wait_for(session, "document.getElementById('library-grid')", 30, "the library")
                # One round of each first: caches, TLS session, page code paths.
                install_once(session, alice)
                reference_once(url, root / "warm")
                launcher, reference = [], []
                for run in range(options.runs):
                    launcher.append(install_once(session, alice))
                    reference.append(reference_once(url, root / f"ref-{run}"))
                    print(f"run {run + 1}: launcher {launcher[-1]['seconds']:6.2f} s "
                          f"(longest frame gap {launcher[-1]['max_gap_ms']:6.0f} ms, "
                          f"{launcher[-1]['events']} progress events), curl {reference[-1][0]:6.2f} s, "
                          f"curl + bsdtar {reference[-1][1]:6.2f} s", flush=True)

    ours = statistics.median(r["seconds"] for r in launcher)
    download = statistics.median(r[0] for r in reference)
    theirs = statistics.median(r[1] for r in reference)
    print()
    print(f"served {'with' if options.ranges else 'without'} ranges"
          f"{f', paced at {options.rate_mib} MiB/s' if options.rate_mib else ''}")
    print(f"launcher install (median of {options.runs}): {ours:.2f} s, {size / 1048576 / ours:.0f} MiB/s")
    print(f"curl -o (median of {options.runs}): {download:.2f} s")
    print(f"curl -o + bsdtar -xf (median of {options.runs}): {theirs:.2f} s")
    print(f"ratio to curl + bsdtar: {ours / theirs:.2f} (goal <= 0.8)")
    print(f"ratio to curl alone: {ours / download:.2f} (goal <= 1.1)")
    print(f"longest frame gap during the installs: {max(r['max_gap_ms'] for r in launcher):.0f} ms "
          f"(median {statistics.median(r['max_gap_ms'] for r in launcher):.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
