"""Start-up benchmark: time from exec to page loaded, and memory (PSS of the program and every WebKit process
it started) once idle, for the launcher and for a minimal reference program showing the same page.

    python3 bench/startup/run.py [--build build] [--runs 5] [--idle 5]
    python3 bench/startup/run.py --build build-e2e --signin      (also: start to the sign-in page drawn)

Both run under the same private Xvfb + openbox display, each time with a fresh HOME, alternating. The launcher
reports page-ready through GLib's debug log (G_MESSAGES_DEBUG), the reference on standard error.

With --signin the service stand-in runs on the origin the page was built for (build-e2e/site-origin, from
scripts/build-e2e.sh) and both programs show the same page; "sign-in drawn" is the moment the stand-in receives
the request for the logo, which the page asks for when it inserts the sign-in page (no session yet). The idle
memory is then that of the sign-in page.
"""
from __future__ import annotations

import argparse
import contextlib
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

sys.path.insert(0, str(REPO / "bench"))
from processes import process_tree, pss_kib  # noqa: E402


def measure(command: list[str], env: dict, idle: float, timeout: float = 60, standin=None):
    """(seconds to page loaded, seconds to sign-in drawn or None, PSS KiB once idle, number of processes)."""
    loaded = threading.Event()
    started_epoch_ms = time.time() * 1000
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
        signin = None
        if standin is not None:
            deadline = time.monotonic() + timeout
            while signin is None and time.monotonic() < deadline:
                signin = next((r["t"] - started_epoch_ms for r in list(standin.requests)
                               if r["path"] == "/Images/vh.png" and r["t"] >= started_epoch_ms), None)
                time.sleep(0.02)
            if signin is None:
                raise RuntimeError(f"{command[0]}: no sign-in page within {timeout}s")
            signin /= 1000
        time.sleep(idle)
        pids = process_tree(process.pid)
        return ready_at[0] - started, signin, pss_kib(pids), len(pids)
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
    parser.add_argument("--signin", action="store_true", help="with the stand-in: time to the sign-in page drawn")
    options = parser.parse_args()
    build = Path(options.build)
    launcher = build / "src/app/varnholt-launcher"
    reference = build / "bench/startup/vh-startup-reference"
    for binary in (launcher, reference):
        if not binary.exists():
            sys.exit(f"missing {binary}: build first (scripts/build.sh)")
    page = REPO / "ui/dist"
    if (build / "page/index.html").exists():
        page = build / "page"  # the page the launcher of this build stores (scripts/build-e2e.sh)

    results = {"launcher": [], "reference": []}
    with contextlib.ExitStack() as stack:
        display = stack.enter_context(Display())
        folder = stack.enter_context(tempfile.TemporaryDirectory(prefix="vh-bench-"))
        standin = None
        if options.signin:
            import e2e
            origin_file = build / "site-origin"
            if not origin_file.exists():
                sys.exit(f"--signin needs {origin_file}: build with scripts/build-e2e.sh")
            e2e.ORIGIN = origin_file.read_text().strip()
            standin = stack.enter_context(e2e.Standin(Path(folder) / "standin", log_requests=True))
        for run in range(options.runs):
            for name, command in (("launcher", [str(launcher)]),
                                  ("reference", [str(reference), str(page)])):
                home = Path(folder) / f"{name}-{run}"
                home.mkdir()
                env = display.env(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                                  XDG_CACHE_HOME=str(home / ".cache"), G_MESSAGES_DEBUG="varnholt-launcher")
                if name == "reference" and not list(Path("/dev/dri").glob("renderD*")):
                    # The launcher picks the shared-memory renderer when there is no GPU render node: so does
                    # the reference, so both draw the same way.
                    env.setdefault("WEBKIT_DISABLE_DMABUF_RENDERER", "1")
                seconds, signin, pss, processes = measure(command, env, options.idle, standin=standin)
                results[name].append((seconds, signin or 0, pss, processes))
                drawn = f", sign-in drawn {signin * 1000:7.0f} ms" if signin is not None else ""
                print(f"run {run + 1} {name:9s}: page ready {seconds * 1000:7.0f} ms{drawn}, "
                      f"PSS {pss / 1024:6.1f} MiB over {processes} processes", flush=True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    print()
    print(f"{'':10s} {'page ready (ms)':>16s} {'sign-in drawn (ms)':>19s} {'PSS idle (MiB)':>15s}")
    for name in ("launcher", "reference"):
        print(f"{name:10s} {median(name, 0) * 1000:16.0f} {median(name, 1) * 1000:19.0f} {median(name, 2) / 1024:15.1f}")
    signin_ratio = f"{median('launcher', 1) / median('reference', 1):19.2f}" if options.signin else f"{'-':>19s}"
    print(f"{'ratio':10s} {median('launcher', 0) / median('reference', 0):16.2f} {signin_ratio} "
          f"{median('launcher', 2) / median('reference', 2):15.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
