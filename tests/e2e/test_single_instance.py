"""Real window: one launcher per user's data. A second start with the same data brings the running window to the
front (restored from minimized) and ends with 0 without opening a window; a start with another HOME is a
launcher of its own; a launcher killed outright leaves nothing that blocks the next start.

    python3 tests/e2e/test_single_instance.py LAUNCHER
"""
from __future__ import annotations

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import Display, tools_available, wait_until  # noqa: E402

LAUNCHER = None
TITLE = "Varnholt Launcher"


class Start:
    """The shipped launcher, started with the folders of `home`."""

    def __init__(self, display: Display, home: Path):
        self.display = display
        self.home = home
        self.process = None

    def env(self) -> dict:
        home = self.home
        return self.display.env(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                                XDG_STATE_HOME=str(home / ".local/state"), XDG_CACHE_HOME=str(home / ".cache"),
                                XDG_CONFIG_HOME=str(home / ".config"), TMPDIR=str(home / "tmp"))

    def start(self) -> "Start":
        (self.home / "tmp").mkdir(parents=True, exist_ok=True)
        self.process = subprocess.Popen([LAUNCHER], env=self.env(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        return self

    def run(self, timeout: float = 60) -> subprocess.CompletedProcess:
        (self.home / "tmp").mkdir(parents=True, exist_ok=True)
        return subprocess.run([LAUNCHER], env=self.env(), capture_output=True, text=True, timeout=timeout)

    def window(self) -> str:
        """The id of this process's window, once it is shown."""
        def find():
            for window in self.display.windows():
                if self.display.window_pid(window) == self.process.pid:
                    return window
            return None
        return wait_until(find, 60, f"the window of launcher {self.process.pid}", interval=0.2)

    def log_events(self) -> list[str]:
        log = self.home / ".local/state/varnholt-launcher/launcher.log"
        lines = log.read_text().splitlines() if log.exists() else []
        for line in lines:
            assert re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ", line), line
        return [line.split(" ", 1)[1] for line in lines]

    def close(self) -> int:
        """Closes the window the way a user does; the exit status."""
        if self.process.poll() is None:
            self.display.run("wmctrl", "-ic", self.window())
        return self.process.wait(timeout=60)

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)


class WindowDisplay(Display):
    def windows(self) -> list[str]:
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"], env=self.env(),
                              capture_output=True, text=True, timeout=20)
        return done.stdout.split()

    def window_pid(self, window: str) -> int | None:
        found = re.search(r"= (\d+)", self.run("xprop", "-id", window, "_NET_WM_PID"))
        return int(found.group(1)) if found else None

    def active(self) -> str:
        found = re.search(r"window id # (0x[0-9a-f]+)", self.run("xprop", "-root", "_NET_ACTIVE_WINDOW"))
        return found.group(1) if found else ""


class SingleInstance(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory(prefix="vh-single-instance-")
        cls.display = WindowDisplay(1280, 800).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        cls.temp.cleanup()

    def setUp(self):
        self.starts: list[Start] = []

    def tearDown(self):
        for start in self.starts:
            start.kill()

    def launcher(self, name: str) -> Start:
        start = Start(self.display, Path(self.temp.name) / self.id().rsplit(".", 1)[-1] / name)
        self.starts.append(start)
        return start

    def test_a_second_start_brings_the_minimized_window_back_and_ends_with_0(self):
        first = self.launcher("ana").start()
        window = first.window()
        self.display.run("xdotool", "windowminimize", window)
        wait_until(lambda: self.display.hidden(window), 20, "the window to be minimized")

        began = time.monotonic()
        second = Start(self.display, first.home).run()
        took = time.monotonic() - began
        print(f"second start ended after {took:.2f} s", file=sys.stderr)
        self.assertEqual((second.returncode, second.stdout, second.stderr), (0, "", ""))

        wait_until(lambda: not self.display.hidden(window), 20, "the window to be restored")
        wait_until(lambda: int(self.display.active() or "0", 16) == int(window), 20, "the window to be active")
        self.assertEqual(self.display.windows(), [window], "no second window")
        self.assertIsNone(first.process.poll())
        events = first.log_events()
        # Only the first launcher started; it heard the second start.
        self.assertEqual([e for e in events if e.startswith("start ")], ["start Varnholt Launcher 0.1.0 (Linux)"])
        wait_until(lambda: any(e.startswith("another start of the launcher") for e in first.log_events()), 10,
                   "the first launcher to log the second start")
        self.assertEqual(first.close(), 0)
        self.assertEqual(first.log_events()[-1], "window closed: exit 0")

    def test_another_home_is_a_launcher_of_its_own(self):
        ana = self.launcher("ana").start()
        ana_window = ana.window()
        bea = self.launcher("bea").start()
        bea_window = bea.window()
        self.assertNotEqual(ana_window, bea_window)
        self.assertEqual(sorted(self.display.windows()), sorted([ana_window, bea_window]))
        self.assertEqual(bea.close(), 0)
        self.assertIsNone(ana.process.poll(), "closing one leaves the other running")
        self.assertEqual(ana.close(), 0)
        for start in (ana, bea):
            self.assertEqual(start.log_events()[0], "start Varnholt Launcher 0.1.0 (Linux)")

    def test_a_launcher_killed_outright_does_not_block_the_next_start(self):
        crashed = self.launcher("ana").start()
        crashed.window()
        crashed.process.send_signal(signal.SIGKILL)
        crashed.process.wait(timeout=30)
        lock = crashed.home / ".local/share/varnholt-launcher.lock"
        self.assertTrue(lock.exists(), "the lock file stays behind")
        wait_until(lambda: not self.display.windows(), 20, "the killed launcher's window to go")

        again = self.launcher("ana")
        again.home = crashed.home
        again.start()
        again.window()
        self.assertIsNone(again.process.poll(), "the new start runs as the launcher")
        # And it is reachable in turn: one more start hands over to it.
        self.assertEqual(Start(self.display, crashed.home).run().returncode, 0)
        self.assertEqual(len(self.display.windows()), 1)
        self.assertEqual(again.close(), 0)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(f"usage: {Path(sys.argv[0]).name} LAUNCHER [unittest options]")
    LAUNCHER = sys.argv.pop(1)
    missing = tools_available()
    if missing:
        sys.exit(f"missing tools for window tests: {', '.join(missing)} (run scripts/setup.sh)")
    unittest.main(verbosity=2)
