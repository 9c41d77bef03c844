"""Shared pieces of the end-to-end tests: the service stand-in on the port the page was built for, a user with a
home, temporary folder and recording xdg-open of their own, signing in through the page's form, and bounded
waits on page conditions.

Each test file runs as:  python3 tests/e2e/test_NAME.py AUTOMATION_BINARY SITE_ORIGIN [unittest options]
SITE_ORIGIN is the origin the stored page was built for (scripts/build-e2e.sh builds such a variant).
"""
from __future__ import annotations

import json
import os
import selectors
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from urllib.parse import urlsplit

from harness import REPO, HarnessError, LauncherSession, fake_xdg_open, tools_available, wait_until

BINARY = None  # the automation build
ORIGIN = None  # the site origin the page inside BINARY was built for

ALICE = ("alice@varnholt.test", "alice-demo")
BOB = ("bob@varnholt.test", "bob-demo")


class Standin:
    """The service stand-in (tests/e2e/standin.mjs) on the port of ORIGIN, with its state in `folder`."""

    def __init__(self, folder, downloads: dict | None = None, rate_kib: int = 0, log_requests: bool = False,
                 ranges: bool = False, drop_after: dict | None = None,
                 extra_args: list[str] | None = None):
        self.folder = Path(folder)
        self.extra_args = list(extra_args or [])  # further options of standin.mjs (the benchmarks' data)
        self.downloads = dict(downloads or {})
        self.rate_kib = rate_kib
        self.ranges = ranges
        self.drop_after = dict(drop_after or {})  # title -> bytes after which its first download is cut
        self.log_requests = log_requests
        # with log_requests: {"t": epoch ms, "method", "path", "range", "ifRange"} as they arrive
        self.requests: list[dict] = []
        self.process = None
        self._log = None

    def __enter__(self) -> "Standin":
        port = urlsplit(ORIGIN).port
        command = ["node", str(REPO / "tests/e2e/standin.mjs"), "--port", str(port), "--state", str(self.folder)]
        for title, file in self.downloads.items():
            command += ["--download", f"{title}={file}"]
        if self.rate_kib:
            command += ["--rate", str(self.rate_kib)]
        if self.ranges:
            command.append("--ranges")
        for title, size in self.drop_after.items():
            command += ["--drop-after", f"{title}={size}"]
        if self.log_requests:
            command.append("--log-requests")
        command += self.extra_args
        self.folder.mkdir(parents=True, exist_ok=True)
        self._log = open(self.folder / "standin.log", "w+b")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=self._log)
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        ready = selector.select(timeout=90)
        selector.close()
        first = self.process.stdout.readline() if ready else b""
        try:
            announced = json.loads(first)["origin"]
        except (ValueError, KeyError):
            self._log.seek(0)
            said = self._log.read().decode(errors='replace')[-2000:]
            self.__exit__()
            raise HarnessError(f"the stand-in did not start on {ORIGIN} (port taken? rebuild the test variant with "
                               f"scripts/build-e2e.sh): {said}")
        if announced != ORIGIN:
            self.__exit__()
            raise HarnessError(f"the stand-in announced {announced}, expected {ORIGIN}")
        if self.log_requests:
            threading.Thread(target=self._read_requests, daemon=True).start()
        return self

    def _read_requests(self):
        for line in self.process.stdout:
            try:
                self.requests.append(json.loads(line))
            except ValueError:
                pass

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        if self.process:
            self.process.stdout.close()
        if self._log:
            self._log.close()


class User:
    """One person at one launcher: a home (web profile, game library), a temporary folder and a recording
    xdg-open, all under `root/name`."""

    def __init__(self, root, name: str):
        self.folder = Path(root) / name
        self.home = self.folder / "home"
        self.tmp = self.folder / "tmp"
        self.tmp.mkdir(parents=True, exist_ok=True)
        self.bin_dir, self.opened_log = fake_xdg_open(self.folder)

    def launcher(self, display) -> LauncherSession:
        return LauncherSession(display, BINARY, self.home,
                               env={"PATH": f"{self.bin_dir}:/usr/bin:/bin", "TMPDIR": str(self.tmp)})

    def opened(self) -> list[str]:
        """The addresses handed to xdg-open so far."""
        return self.opened_log.read_text().splitlines() if self.opened_log.exists() else []

    def game_runs(self) -> list[str]:
        """The lines the demo games write when they run."""
        log = self.home / ".local/state/varnholt-demo/runs.log"
        return log.read_text().splitlines() if log.exists() else []

    @property
    def library_folder(self) -> Path:
        return self.home / "Games/Varnholt"


def wait_for(session, expression: str, timeout: float = 20, what: str | None = None):
    """Waits until the page expression is truthy; returns its value."""
    return wait_until(lambda: session.execute(f"return ({expression});"), timeout, what or expression, interval=0.15)


def text(session, css: str) -> str | None:
    return session.execute("const e = document.querySelector(arguments[0]);"
                           " return e ? e.textContent.replace(/\\s+/g, ' ').trim() : null;", css)


def click(session, css: str):
    """Clicks the element; the page may redraw it between the look-up and the click (the library's follow-up
    checks after an install do), so a stale element is looked up again, a bounded number of times."""
    for attempt in range(5):
        try:
            session.click(session.find(css))
            return
        except HarnessError as error:
            if "stale element" not in str(error) or attempt == 4:
                raise
            time.sleep(0.2)


def sign_in(session, account: tuple[str, str], remember: bool = False):
    """Signs in through the page's own form and waits for the main shell."""
    wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
    # The registration link names the origin the page was built for: a page built for another service makes
    # every later step fail in obscure ways, so say it here.
    built_for = session.execute("return document.querySelector('a[href$=\"/register/\"]')?.href ?? ''")
    if not built_for.startswith(ORIGIN + "/"):
        raise HarnessError(f"the stored page was built for {built_for!r}, not {ORIGIN}: build the test variant "
                           f"with scripts/build-e2e.sh or pass the page's origin")
    session.type_text(session.find("#login-email"), account[0])
    session.type_text(session.find("#login-password"), account[1])
    if remember:
        click(session, "#login-remember")
    click(session, "#login-submit")
    wait_for(session, "document.getElementById('content') && document.getElementById('btn-logout')", 30,
             "the main shell after signing in")


def open_view(session, view: str):
    """Opens a view of the shell through its navigation entry."""
    click(session, f"#nav-{view}")


def main():
    global BINARY, ORIGIN
    if len(sys.argv) < 3:
        sys.exit(f"usage: {Path(sys.argv[0]).name} AUTOMATION_BINARY SITE_ORIGIN [unittest options]")
    BINARY = sys.argv.pop(1)
    ORIGIN = sys.argv.pop(1).rstrip("/")
    missing = tools_available()
    if missing:
        sys.exit(f"missing tools for window tests: {', '.join(missing)} (run scripts/setup.sh)")
    unittest.main(module="__main__", verbosity=2)


def temp_root(prefix: str) -> tempfile.TemporaryDirectory:
    return tempfile.TemporaryDirectory(prefix=prefix, dir=os.environ.get("VH_E2E_TMP"))


class LauncherTestCase(unittest.TestCase):
    """One stand-in (fresh demo data) and one display per test file; every test gets fresh folders for its users."""

    temp_prefix = "vh-e2e-"

    @classmethod
    def standin_options(cls, root: Path) -> dict:
        """Extra options of the file's stand-in (downloads, pacing); `root` is the file's temporary folder."""
        return {}

    @classmethod
    def setUpClass(cls):
        from harness import Display
        cls.temp = temp_root(cls.temp_prefix)
        root = Path(cls.temp.name)
        cls.standin = Standin(root / "standin", **cls.standin_options(root)).__enter__()
        cls.display = Display(1280, 800).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.display.__exit__(None, None, None)
        cls.standin.__exit__(None, None, None)
        cls.temp.cleanup()

    def user(self, name: str = "alice") -> User:
        """A user of this test alone: home, temporary folder and recording xdg-open under the test's name."""
        return User(Path(self.temp.name) / self.id().rsplit(".", 1)[-1], name)


def demo_archive(name: str = "nebulaDriftZip") -> bytes:
    """The stand-in's own demo archive, as it serves it."""
    script = (f"import {{ {name} }} from './tools/standin/lib/demo-files.mjs';"
              f"process.stdout.write({name}());")
    return subprocess.run(["node", "--input-type=module", "-e", script], cwd=REPO, check=True,
                          capture_output=True, timeout=60).stdout


def padded_demo_archive(target, padding_mib: int, name: str = "nebulaDriftZip") -> Path:
    """The demo archive with `padding_mib` MiB of incompressible data files added (stored, 4 MiB each), so its
    download and unpacking take long enough to be watched and measured. The demo's own entries, names and Unix
    modes are kept."""
    import io
    import zipfile
    target = Path(target)
    target.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(io.BytesIO(demo_archive(name))) as source, \
            zipfile.ZipFile(target, "w", allowZip64=True) as out:
        for info in source.infolist():
            out.writestr(info, source.read(info))
        piece = 4 << 20
        left = padding_mib << 20
        index = 0
        while left > 0:
            size = min(piece, left)
            info = zipfile.ZipInfo(f"data/pack{index:03d}.bin", date_time=(2026, 1, 1, 12, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_STORED
            out.writestr(info, os.urandom(size))
            left -= size
            index += 1
    return target
