"""Start-up benchmark: time from exec to page loaded, and memory (PSS of the program and every WebKit process
it started) once idle, for the launcher and for a minimal reference program showing the same page.

    python3 bench/startup/run.py [--build build] [--runs 5] [--idle 5]

Both run under the same private Xvfb + openbox display, each time with a fresh HOME, alternating. The launcher
reports page-ready through GLib's debug log (G_MESSAGES_DEBUG), the reference on standard error.
"""
from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
from harness import Display  # noqa: E402


def process_tree(root: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry.name))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def pss_kib(pids: list[int]) -> int:
    total = 0
    for pid in pids:
        try:
            for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def measure(command: list[str], env: dict, idle: float, timeout: float = 60) -> tuple[float, int, int]:
    """(seconds to page loaded, PSS KiB once idle, number of processes)."""
    loaded = threading.Event()
    started = time.monotonic()
    # GLib writes debug messages to standard output: watch both streams.
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    ready_at = [None]

    def watch():
        for line in process.stdout:
            if b"page loaded" in line and not loaded.is_set():
                ready_at[0] = time.monotonic()
                loaded.set()

    threading.Thread(target=watch, daemon=True).start()
    try:
        if not loaded.wait(timeout):
            raise RuntimeError(f"{command[0]}: page not loaded within {timeout}s")
        time.sleep(idle)
        pids = process_tree(process.pid)
        return ready_at[0] - started, pss_kib(pids), len(pids)
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=10)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=5.0)
    options = parser.parse_args()
    build = Path(options.build)
    launcher = build / "src/app/varnholt-launcher"
    reference = build / "bench/startup/vh-startup-reference"
    for binary in (launcher, reference):
        if not binary.exists():
            sys.exit(f"missing {binary}: build first (scripts/build.sh)")

    results = {"launcher": [], "reference": []}
    with Display() as display, tempfile.TemporaryDirectory(prefix="vh-bench-") as folder:
        for run in range(options.runs):
            for name, command in (("launcher", [str(launcher)]),
                                  ("reference", [str(reference), str(REPO / "ui/dist")])):
                home = Path(folder) / f"{name}-{run}"
                home.mkdir()
                env = display.env(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                                  XDG_CACHE_HOME=str(home / ".cache"), G_MESSAGES_DEBUG="varnholt-launcher")
                seconds, pss, processes = measure(command, env, options.idle)
                results[name].append((seconds, pss, processes))
                print(f"run {run + 1} {name:9s}: page ready {seconds * 1000:7.0f} ms, "
                      f"PSS {pss / 1024:6.1f} MiB over {processes} processes", flush=True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print()
    print(f"{'':10s} {'page ready (ms)':>16s} {'PSS idle (MiB)':>15s}")
    for name in ("launcher", "reference"):
        print(f"{name:10s} {median(name, 0) * 1000:16.0f} {median(name, 1) / 1024:15.1f}")
    print(f"{'ratio':10s} {median('launcher', 0) / median('reference', 0):16.2f} "
          f"{median('launcher', 1) / median('reference', 1):15.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
