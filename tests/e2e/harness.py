"""Real-window test harness: a private X display with a window manager, and the automation build of the
launcher driven through WebKitWebDriver (our own small WebDriver client, standard library only).

Reusable by every window test:
    with Display() as display:
        with LauncherSession(display, binary, home=folder) as session:
            session.execute("return document.title")
            session.click(session.find("#some-button"))
            session.screenshot("test-artifacts/name.png")
"""
from __future__ import annotations

import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
ARTIFACTS = REPO / "test-artifacts"


class HarnessError(RuntimeError):
    pass


def wait_until(predicate, timeout: float, what: str, interval: float = 0.1):
    """Polls `predicate` until it returns something truthy; bounded by `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def free_port() -> int:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Display:
    """Xvfb on a display number it picks itself (free at run time), with openbox so windows really maximize."""

    def __init__(self, width: int = 1920, height: int = 1080):
        self.size = (width, height)
        self.name = None
        self._xvfb = None
        self._wm = None

    def __enter__(self) -> "Display":
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size[0]}x{self.size[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.__exit__(None, None, None)
            raise HarnessError("Xvfb did not report a display number")
        self.name = ":" + number.decode().strip()
        self._wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self._wm_ready(), 10, "openbox")
        return self

    def _wm_ready(self) -> bool:
        probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                               capture_output=True, text=True)
        return "window id" in probe.stdout

    def env(self, **extra) -> dict:
        env = dict(os.environ)
        env["DISPLAY"] = self.name or ""
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra)
        return env

    def run(self, *command: str) -> str:
        """Runs an X tool (xprop, xdotool, wmctrl, xwininfo) against this display; returns its output."""
        done = subprocess.run(list(command), env=self.env(), capture_output=True, text=True, timeout=20)
        if done.returncode != 0:
            raise HarnessError(f"{command[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def hidden(self, window: str) -> bool:
        """Whether the window is minimized (the window manager's hidden state)."""
        return "_NET_WM_STATE_HIDDEN" in self.run("xprop", "-id", window, "_NET_WM_STATE")

    def find_window(self, title: str = "Varnholt Launcher"):
        """The id of a mapped window with exactly this title, or None."""
        done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=self.env(),
                              capture_output=True, text=True, timeout=20)
        ids = done.stdout.split()
        return ids[0] if ids else None

    def screenshot(self, path) -> Path:
        path = Path(path)
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run("import", "-window", "root", str(path))
        return path

    def __exit__(self, *_):
        for process in (self._wm, self._xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(timeout=10)


class LauncherSession:
    """One run of the automation build, started by WebKitWebDriver, with HOME (and so the web profile, the game
    folders and every other per-user folder) pointed at `home`. Extra environment (e.g. a PATH with a fake
    xdg-open first) goes to the launcher through the driver."""

    def __init__(self, display: Display, binary, home, env: dict | None = None, timeout: float = 60):
        self.display = display
        self.binary = str(binary)
        self.home = Path(home)
        self.extra_env = dict(env or {})
        self.timeout = timeout
        self.session_id = None
        self._driver = None
        self._port = None
        self._log = None

    # --- lifecycle -------------------------------------------------------------------------------------
    def __enter__(self) -> "LauncherSession":
        self.start()
        return self

    def __exit__(self, *_):
        self.quit()

    def start(self):
        self.home.mkdir(parents=True, exist_ok=True)
        env = self.display.env(HOME=str(self.home), XDG_DATA_HOME=str(self.home / ".local/share"),
                               XDG_CACHE_HOME=str(self.home / ".cache"), XDG_CONFIG_HOME=str(self.home / ".config"),
                               XDG_STATE_HOME=str(self.home / ".local/state"),
                               **self.extra_env)
        self._port = free_port()
        self._log = tempfile.TemporaryFile()
        self._driver = subprocess.Popen(["WebKitWebDriver", f"--port={self._port}", "--host=127.0.0.1"], env=env,
                                        stdout=self._log, stderr=subprocess.STDOUT)
        wait_until(self._driver_ready, 15, "WebKitWebDriver")
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": []}}}}
        answer = self._request("POST", "/session", capabilities)
        self.session_id = answer["sessionId"]
        self.wait_for_page()

    def quit(self):
        if self.session_id:
            try:
                self._request("DELETE", f"/session/{self.session_id}", timeout=20)
            except Exception:  # the window may already be gone
                pass
            self.session_id = None
        if self._driver and self._driver.poll() is None:
            self._driver.terminate()
            try:
                self._driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self._driver.kill()
                self._driver.wait(timeout=10)
        self._driver = None
        if self._log:
            self._log.close()
            self._log = None

    def driver_log(self) -> str:
        """What WebKitWebDriver and the launcher printed (while the session is open)."""
        if not self._log:
            return ""
        self._log.seek(0)
        return self._log.read().decode(errors="replace")

    # --- page ------------------------------------------------------------------------------------------
    def wait_for_page(self, timeout: float = 30):
        wait_until(lambda: self.execute("return document.readyState") == "complete", timeout, "the page to load")

    def execute(self, script: str, *args):
        return self._request("POST", f"/session/{self.session_id}/execute/sync",
                             {"script": script, "args": list(args)})

    def execute_async(self, script: str, *args):
        """`script` ends by calling `done(value)`; the value comes back."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self._request("POST", f"/session/{self.session_id}/execute/async", {"script": body, "args": list(args)})

    def find(self, css: str) -> str:
        answer = self._request("POST", f"/session/{self.session_id}/element", {"using": "css selector", "value": css})
        return next(iter(answer.values()))

    def click(self, element: str):
        self._request("POST", f"/session/{self.session_id}/element/{element}/click", {})

    def type_text(self, element: str, text: str):
        """Types `text` into an element (real key events through the driver)."""
        self._request("POST", f"/session/{self.session_id}/element/{element}/value", {"text": text})

    def url(self) -> str:
        return self._request("GET", f"/session/{self.session_id}/url")

    def screenshot(self, name: str) -> Path:
        """The whole screen into test-artifacts/NAME, once the page has drawn its current state."""
        self.execute_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(1.0)  # the drawn frame still has to reach the window (software GL under Xvfb)
        return self.display.screenshot(ARTIFACTS / name)

    def page_screenshot(self, name: str) -> Path:
        """The web view's own picture of the page (whatever window lies on top) into test-artifacts/NAME."""
        import base64
        # Pictures still on their way would show as empty boxes: give them a few seconds.
        self.execute_async(
            "const started = Date.now();"
            "const check = () => (Array.from(document.images).every((i) => i.complete) || Date.now() - started > 5000)"
            "  ? requestAnimationFrame(() => requestAnimationFrame(() => done(true))) : setTimeout(check, 50);"
            "check();")
        path = ARTIFACTS / name
        path.parent.mkdir(parents=True, exist_ok=True)
        try:
            data = self._request("GET", f"/session/{self.session_id}/screenshot", timeout=15)
        except (OSError, HarnessError):
            # The driver's snapshot waits for a drawn frame, which a page with nothing changing may not give
            # soon: the X server's picture of the screen then serves.
            time.sleep(0.5)
            return self.display.screenshot(path)
        path.write_bytes(base64.b64decode(data))
        return path

    # --- the window ------------------------------------------------------------------------------------
    def window_id(self) -> str:
        return wait_until(self.display.find_window, 10, "the launcher window")

    def window_state(self) -> str:
        return self.display.run("xprop", "-id", self.window_id(), "_NET_WM_STATE")

    def window_size(self) -> tuple[int, int]:
        info = self.display.run("xwininfo", "-id", self.window_id())
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if line.strip().startswith(("Width", "Height")))
        return int(values["Width"]), int(values["Height"])

    # --- transport -------------------------------------------------------------------------------------
    def _driver_ready(self) -> bool:
        try:
            return bool(self._request("GET", "/status", timeout=2).get("ready"))
        except Exception:
            return False

    def _request(self, method: str, path: str, body=None, timeout: float | None = None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{self._port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout or self.timeout) as answer:
                return json.loads(answer.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            detail = error.read().decode(errors="replace")
            raise HarnessError(f"WebDriver {method} {path}: {error.code} {detail}") from None


def fake_xdg_open(folder) -> tuple[Path, Path]:
    """A recording xdg-open: each call appends its argument to a log. Returns (bin folder, log file)."""
    folder = Path(folder)
    bin_dir = folder / "bin"
    bin_dir.mkdir(parents=True, exist_ok=True)
    log = folder / "xdg-open.log"
    script = bin_dir / "xdg-open"
    script.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
    script.chmod(0o755)
    return bin_dir, log


def tools_available() -> list[str]:
    return [tool for tool in ("Xvfb", "openbox", "WebKitWebDriver", "xprop", "xdotool", "xwininfo", "wmctrl", "import")
            if shutil.which(tool) is None]
