"""Responsiveness benchmark: typing, idle cost and scrolling in the real launcher against a minimal WebKitGTK
program of our own (bench/ui/reference.cpp: a text field and a list of 1000 plain paragraphs, same window
size), both driven the same way under a private Xvfb + openbox display.

    python3 bench/ui/run.py [--build build-e2e] [--idle 30] [--modes default,no-compositing]
                            [--only typing,idle,scroll,states,burst] [--key-delay 12]

Needs the end-to-end build (scripts/build-e2e.sh). Figures:
- typing: 200 characters sent with `xdotool type` into a field with the keyboard focus (sign-in e-mail, the
  social composer; the library has no search field). Characters per second from the first key sent to the
  last character painted, and the time from the last key sent to the last character painted. "Painted" is
  the first task after the frame that drew the character (requestAnimationFrame, then a zero timeout).
- idle: CPU time (user + system, from /proc/PID/stat) of every process of the program (UI, web and network
  processes) over --idle seconds with nothing changing, in % of one core.
- scroll: wheel turns sent with xdotool over a channel of 1000 messages and the store with 300 cards; the
  longest gap between animation frames (and the longest task, when the engine reports long tasks).
- states: the idle figure in the states a user meets besides the views at rest: the sign-in page with its
  e-mail field focused, a member playing a game, a friend request and a guild invitation waiting, a friend
  card signalling a message, a dialog open with its field focused, placeholders of requests that do not
  answer. The reference is measured with its text field focused too.
- burst: another member posts 300 messages into the open channel (200 shown) as fast as the stand-in takes
  them; the longest frame gap and main-thread stall meanwhile, and the time from the service's answer to
  the last post until that message is painted. Every message must be on screen once, in order.
Each figure is measured for the reference before and after the launcher (the two are averaged), and with
both the default renderer and compositing off (WEBKIT_DISABLE_COMPOSITING_MODE=1). Timings on a machine that
others load too are noisy: read the ratios, and CPU time more than wall time.
"""
from __future__ import annotations

import argparse
import os
import http.client
import json
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPO / "tests" / "e2e"))
import e2e  # noqa: E402
from e2e import ALICE, BOB, Standin, User, click, open_view, sign_in, wait_for  # noqa: E402
from harness import Display, LauncherSession, wait_until  # noqa: E402

sys.path.insert(0, str(REPO / "bench"))
from processes import command_name, cpu_seconds, cpu_ticks, process_tree  # noqa: E402

TEXT = ("varnholt.launcher.types." * 10)[:200]
CHANNEL_MESSAGES = {"général": 200, "captures": 1000}
CATALOGUE = 300
MODES = {"default": {}, "no-compositing": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}}
BURST = 300
BOB_ID, CAROL_ID = 2, 3

TYPING_PROBE = """
const field = document.querySelector(arguments[0]);
const count = arguments[1];
const epoch = () => performance.timeOrigin + performance.now();
window.__vhTypingStop?.abort();
const stop = new AbortController();
window.__vhTypingStop = stop;
const r = {inputs: 0, lastPaint: 0, done: false};
window.__vhTyping = r;
field.value = '';
field.focus();
field.addEventListener('input', () => {
  r.inputs++;
  const length = field.value.length;
  requestAnimationFrame(() => setTimeout(() => {
    r.lastPaint = epoch();
    if (length >= count) r.done = true;
  }, 0));
}, {signal: stop.signal});
return document.activeElement === field;
"""

FRAME_PROBE = """
// Three views of the same scroll, since WebKitGTK reports no long tasks:
// - frame gap: time between animation frames (the page's work, the compositor, the UI process and the X server);
// - main-thread stall: the longest time a posted task waited to run (a zero timeout chained to itself), which
//   bounds from above the longest task a long-task observer would report (plus the timer's 4 ms clamp);
// - frame work: from an animation frame's callback to the first task after it, i.e. the engine's rendering
//   update on the main thread (style, layout, painting the layers it paints there).
const now = () => performance.now();
const r = {running: true, frames: 0, maxGap: 0, maxGapAt: 0, stall: 0, stallAt: 0, work: 0, workAt: 0,
           gaps: [], longest: 0, longTasks: 0, origin: now()};
r.last = r.origin; r.lastTick = r.origin;
window.__vhFrames = r;
r.reset = () => {
  r.origin = now(); r.frames = 0; r.maxGap = 0; r.stall = 0; r.work = 0; r.gaps = []; r.longest = 0;
  r.longTasks = 0; r.last = r.origin; r.lastTick = r.origin;
};
const settled = (start) => {
  const work = now() - start;
  if (work > r.work) { r.work = work; r.workAt = start - r.origin; }
};
const frame = (time) => {
  const gap = time - r.last;
  if (r.frames > 0 && gap > r.maxGap) { r.maxGap = gap; r.maxGapAt = time - r.origin; }
  if (r.frames > 0 && gap > 50) r.gaps.push([Math.round(time - r.origin), Math.round(gap)]);
  r.last = time;
  r.frames++;
  const start = now();
  setTimeout(() => settled(start), 0);
  if (r.running) requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
const watchdog = () => {
  const t = now();
  if (t - r.lastTick > r.stall) { r.stall = t - r.lastTick; r.stallAt = t - r.origin; }
  r.lastTick = t;
  if (r.running) setTimeout(watchdog, 0);
};
setTimeout(watchdog, 0);
if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
  r.observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) { r.longTasks++; r.longest = Math.max(r.longest, entry.duration); }
  });
  r.observer.observe({entryTypes: ['longtask']});
  r.hasLongTasks = true;
}
return true;
"""


# --- processes and CPU ------------------------------------------------------------------------------------

def program_pids(session: LauncherSession) -> list[int]:
    """The program the driver started and every process below it (not the driver itself)."""
    return process_tree(session._driver.pid, include_root=False)


def idle_cpu(session: LauncherSession, display: Display, seconds: float) -> float:
    """% of one core used by the program's processes over `seconds` with nothing changing on screen."""
    display.run("xdotool", "mousemove", "5", "5")  # the pointer rests over no control
    # Nothing changing: every picture loaded, then entrance animations and late answers given time to end.
    wait_until(lambda: session.execute("return Array.from(document.images).every((i) => i.complete)"), 60,
               "the pictures to load", interval=0.5)
    # Motion that ends (a pulse that runs three times, a ring's turns) is given up to 20 s to end; motion that
    # never ends is measured as it is.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and session.execute(
            "return document.getAnimations().some((a) => a.playState === 'running')"):
        time.sleep(0.5)
    time.sleep(5)
    pids = program_pids(session)
    before = cpu_ticks(pids)
    started = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - started
    after = cpu_ticks(pids)
    return 100 * cpu_seconds(before, after) / elapsed


# --- typing and scrolling ---------------------------------------------------------------------------------

def window_of(session: LauncherSession) -> str:
    title = getattr(session, "window_title", "Varnholt Launcher")
    return wait_until(lambda: session.display.find_window(title), 10, f"the window {title}")


def typing(session: LauncherSession, display: Display, selector: str, key_delay: int) -> dict:
    window = window_of(session)
    display.run("xdotool", "windowactivate", "--sync", window)
    if not session.execute(TYPING_PROBE, selector, len(TEXT)):
        raise RuntimeError(f"{selector} did not take the focus")
    time.sleep(0.5)
    pids = program_pids(session)
    ticks_before = cpu_ticks(pids)
    first_key = time.time() * 1000
    subprocess.run(["xdotool", "type", "--delay", str(key_delay), TEXT], env=display.env(), check=True, timeout=300)
    last_key = time.time() * 1000
    wait_until(lambda: session.execute("return window.__vhTyping.done"), 300, f"200 characters in {selector}",
               interval=0.25)
    ticks_after = cpu_ticks(pids)
    result = session.execute("const f = document.querySelector(arguments[0]);"
                             "return {value: f.value, lastPaint: window.__vhTyping.lastPaint,"
                             " inputs: window.__vhTyping.inputs};", selector)
    if result["value"] != TEXT:
        raise RuntimeError(f"{selector} holds {result['value']!r}: characters were lost or changed")
    seconds = (result["lastPaint"] - first_key) / 1000
    cpu = cpu_seconds(ticks_before, ticks_after)
    return {"cps": len(TEXT) / seconds, "lag_ms": max(0.0, result["lastPaint"] - last_key), "cpu_s": cpu}


def scroll(session: LauncherSession, display: Display, selector: str, button: int, turns: int) -> dict:
    """Wheel turns over the element (button 4 up, 5 down): frame gaps, main-thread stalls and frame work, how far
    it went, and the CPU time of the page's process, the rest of the program and the X server meanwhile."""
    window = window_of(session)
    display.run("xdotool", "windowactivate", "--sync", window)
    rect = session.execute("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                           "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", selector)
    display.run("xdotool", "mousemove", "--window", window, str(rect[0]), str(rect[1]))
    start = session.execute("return document.querySelector(arguments[0]).scrollTop;", selector)
    session.execute(FRAME_PROBE)
    time.sleep(0.5)
    pids = program_pids(session)
    web = [pid for pid in pids if command_name(pid).startswith("WebKitWebProces")]
    xserver = [display._xvfb.pid]
    ticks_before = cpu_ticks(pids + xserver)
    session.execute("window.__vhFrames.reset();")
    began = time.monotonic()
    subprocess.run(["xdotool", "click", "--repeat", str(turns), "--delay", "16", str(button)], env=display.env(),
                   check=True, timeout=300)
    time.sleep(1.0)  # the last turns' smooth scrolling and drawing
    seconds = time.monotonic() - began
    ticks_after = cpu_ticks(pids + xserver)
    figures = session.execute("const r = window.__vhFrames; r.running = false; r.observer?.disconnect();"
                              "return {maxGap: r.maxGap, maxGapAt: r.maxGapAt, stall: r.stall, stallAt: r.stallAt,"
                              " work: r.work, workAt: r.workAt, gaps: r.gaps, frames: r.frames,"
                              " longest: r.longest, hasLongTasks: !!r.hasLongTasks,"
                              " top: document.querySelector(arguments[0]).scrollTop};", selector)

    def cpu(group):
        return 1000 * cpu_seconds({p: ticks_before[p] for p in group if p in ticks_before}, ticks_after)

    return {"max_gap_ms": figures["maxGap"], "max_gap_at_ms": figures["maxGapAt"],
            "stall_ms": figures["stall"], "stall_at_ms": figures["stallAt"],
            "work_ms": figures["work"], "work_at_ms": figures["workAt"], "gaps": figures["gaps"],
            "longest_task_ms": figures["longest"] if figures["hasLongTasks"] else None,
            "fps": figures["frames"] / seconds, "distance": abs(figures["top"] - start),
            "cpu_web_ms": cpu(web), "cpu_rest_ms": cpu([p for p in pids if p not in web]),
            "cpu_x_ms": cpu(xserver)}


# --- the service as other members ---------------------------------------------------------------------------

class ServiceClient:
    """Another member at the stand-in: one kept-alive HTTPS connection with that member's session cookie."""

    def __init__(self, account: tuple[str, str] | None = None):
        origin = e2e.ORIGIN.removeprefix("https://")
        host, port = origin.split(":")
        ca = Path(os.environ.get("VH_TEST_CA_DIR", Path.home() / ".local/share/varnholt-dev-ca")) / "ca.crt"
        context = ssl.create_default_context(cafile=str(ca) if ca.exists() else None)
        self.connection = http.client.HTTPSConnection(host, int(port), context=context, timeout=60)
        self.cookie = None
        if account:
            self.call("POST", "/login/", {"email": account[0], "password": account[1]})

    def call(self, method: str, path: str, body=None):
        headers = {"Accept": "application/json"}
        if body is not None:
            headers["Content-Type"] = "application/json"
        if self.cookie:
            headers["Cookie"] = self.cookie
        for attempt in (1, 2):
            try:
                self.connection.request(method, path, body=None if body is None else json.dumps(body), headers=headers)
                answer = self.connection.getresponse()
                break
            except (ssl.SSLEOFError, http.client.RemoteDisconnected, ConnectionError) as error:
                # The server ends a connection left idle for a few seconds; a new one is opened on the next request.
                self.connection.close()
                if attempt == 2:
                    raise RuntimeError(f"{method} {path}: {error}") from error
        data = answer.read()
        cookie = answer.getheader("Set-Cookie")
        if cookie:
            self.cookie = cookie.split(";", 1)[0]
        if answer.status >= 400:
            raise RuntimeError(f"{method} {path}: {answer.status} {data[:200]!r}")
        return json.loads(data) if data else None

    def close(self):
        self.connection.close()


# --- idle in the states the views can show, and a burst of messages ------------------------------------------

BURST_PROBE = """
// The moment the last message of the burst is painted: its row appears (a mutation of the message area), then
// the frame that draws it, then the first task after that frame.
const marker = arguments[0];
const area = document.getElementById('message-container');
const epoch = () => performance.timeOrigin + performance.now();
window.__vhBurstObserver?.disconnect();
const r = {painted: 0};
window.__vhBurst = r;
const observer = new MutationObserver((records) => {
  if (r.painted) return;
  const seen = records.some((rec) => Array.from(rec.addedNodes).some((n) => n.textContent?.includes(marker)));
  if (seen) requestAnimationFrame(() => setTimeout(() => { r.painted = epoch(); }, 0));
});
observer.observe(area, {childList: true});
window.__vhBurstObserver = observer;
return true;
"""


def focus(session: LauncherSession, display: Display, selector: str):
    display.run("xdotool", "windowactivate", "--sync", window_of(session))
    if not session.execute("const f = document.querySelector(arguments[0]); f.focus();"
                           " return document.activeElement === f;", selector):
        raise RuntimeError(f"{selector} did not take the focus")


def social_round(display, user: User, env, options) -> dict:
    """Idle in each state (states), then the burst (burst), in one launcher with fresh demo data."""
    figures = {}
    control = ServiceClient()
    control.call("POST", "/__standin/reset")
    bob = ServiceClient(BOB)
    session = LauncherSession(display, e2e.BINARY, user.home,
                              env={"PATH": f"{user.bin_dir}:/usr/bin:/bin", "TMPDIR": str(user.tmp), **env})
    try:
        with session:
            wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
            if "states" in options.only:
                focus(session, display, "#login-email")
                figures["idle sign-in, e-mail field focused"] = idle_cpu(session, display, options.idle)
            sign_in(session, ALICE)
            open_view(session, "social")
            rows = "document.querySelectorAll('#message-container .message-row').length"
            wait_for(session, f"{rows} >= {CHANNEL_MESSAGES['général']}", 60, "200 messages")
            if "burst" in options.only:
                figures["burst"] = burst(session, display, bob)
            if "states" in options.only:
                idle_states(session, display, bob, control, figures, options)
    finally:
        control.call("DELETE", "/__standin/faults")
        bob.close()
        control.close()
    return figures


def idle_states(session, display, bob: ServiceClient, control: ServiceClient, figures: dict, options):
    def measure(name):
        figures[f"idle {name}"] = idle_cpu(session, display, options.idle)

    bob.call("POST", "/api/chat/status", {"status": "online", "activity": "Nebula Drift"})
    wait_for(session, "document.querySelector('#member-list [data-user-id=\"2\"]')?.textContent.includes('Nebula Drift')",
             30, "Bob's activity line")
    measure("social, a member playing")

    click(session, "#btn-friends-panel")
    click(session, "#tab-pending")
    wait_for(session, "document.querySelector('#friends-content')?.textContent.includes('carol')", 30,
             "Carol's friend request")
    measure("friend request waiting")

    atelier = next(g for g in bob.call("GET", "/api/social/guilds") if g["name"] == "Atelier Pixel")
    bob.call("POST", f"/api/social/guilds/{atelier['id']}/invitations", {"identifier": "Alice", "role": "ROLE_GUILD_MEMBER"})
    click(session, "#tab-invitations")
    wait_for(session, "document.querySelector('.invitation-card')?.textContent.includes('Atelier Pixel')", 30,
             "the invitation card")
    measure("guild invitation waiting")

    # Carol becomes a friend and her conversation is open; from the friends panel, Bob's private message then
    # marks his card (the message belongs to another conversation than the open one).
    pending = session.execute_async(
        "fetch(arguments[0] + '/api/social/friends/pending', {credentials: 'include'}).then((r) => r.json())"
        ".then((list) => done(list.find((f) => f.sender?.id === arguments[1])?.id ?? null), () => done(null));",
        e2e.ORIGIN, CAROL_ID)
    session.execute("return window.handleAcceptFriend(arguments[0]);", pending)
    session.execute("window.selectPrivateChat(arguments[0], 'carol');", CAROL_ID)
    wait_for(session, "document.getElementById('message-container').textContent.includes('Début de l')", 30,
             "Carol's empty conversation")
    click(session, "#current-channel-name button")
    wait_for(session, "document.querySelector('.friend-card[data-friend-id=\"2\"]')", 30, "Bob's friend card")
    time.sleep(1)  # the conversation stream of the private topic
    bob.call("POST", "/api/chat/private/send/1", {"content": "Tu es là ?"})
    wait_for(session, "document.querySelector('.friend-card[data-friend-id=\"2\"] .friend-presence')?.textContent"
                      " === 'Nouveau message !'", 30, "the signal on Bob's card")
    measure("friend card signalling a message")

    click(session, "#btn-add-friend")
    wait_for(session, "document.activeElement?.closest('#add-friend-modal')", 10, "the add-friend dialog")
    measure("add-friend dialog, field focused")
    session.execute("document.getElementById('add-friend-modal')?.remove();")

    # Requests that never answer (held for a minute, longer than the measure): the friends tab's ring and the
    # invite dialog's placeholder row.
    for _ in range(2):
        control.call("POST", "/__standin/faults", {"path": "/api/social/friends", "method": "GET", "delayMs": 60000,
                                                   "pass": True})
    click(session, "#tab-all")
    click(session, "#btn-invite-member")
    wait_for(session, "document.querySelector('#friends-invite-list .animate-pulse') &&"
                      " document.querySelector('#friends-content .animate-spin')", 10, "the two placeholders")
    measure("requests not answering: ring and placeholder")
    control.call("DELETE", "/__standin/faults")


def burst(session: LauncherSession, display: Display, bob: ServiceClient) -> dict:
    """Bob posts BURST messages into the open channel, one after the other as fast as the stand-in answers."""
    display.run("xdotool", "windowactivate", "--sync", window_of(session))
    display.run("xdotool", "mousemove", "5", "5")
    channel = session.execute("return window.currentChannelId;")
    before = session.execute("return window.currentMessages.length;")
    tag = f"rafale-{int(time.time())}"
    last = f"{tag} {BURST}/{BURST}"
    session.execute(FRAME_PROBE)
    session.execute(BURST_PROBE, last)
    time.sleep(1.0)
    pids = program_pids(session)
    ticks_before = cpu_ticks(pids)
    session.execute("window.__vhFrames.reset();")
    first_sent = time.time() * 1000
    for n in range(1, BURST + 1):
        bob.call("POST", f"/api/chat/send/{channel}", {"content": f"{tag} {n}/{BURST}"})
    last_answered = time.time() * 1000
    wait_until(lambda: session.execute("return window.__vhBurst.painted"), 60, "the last message of the burst")
    time.sleep(0.5)
    ticks_after = cpu_ticks(pids)
    figures = session.execute("const r = window.__vhFrames; r.running = false; window.__vhBurstObserver.disconnect();"
                              "return {maxGap: r.maxGap, stall: r.stall, gaps: r.gaps, painted: window.__vhBurst.painted};")
    shown = session.execute(
        "return [...document.querySelectorAll('#message-container .message-row .msg-content')]"
        ".map((c) => c.textContent).filter((t) => t.startsWith(arguments[0] + ' '));", tag)
    expected = [f"{tag} {n}/{BURST}" for n in range(BURST, 0, -1)]  # newest first, as the rows are
    if shown != expected:
        raise RuntimeError(f"the burst is not shown once and in order: {len(shown)} rows, "
                           f"first {shown[:3]}, expected {expected[:3]}")
    total = session.execute("return window.currentMessages.length;")
    if total != before + BURST:
        raise RuntimeError(f"{total} messages held, expected {before + BURST}")
    return {"max_gap_ms": figures["maxGap"], "stall_ms": figures["stall"], "gaps": figures["gaps"],
            "post_s": (last_answered - first_sent) / 1000, "last_on_screen_ms": figures["painted"] - last_answered,
            "cpu_s": cpu_seconds(ticks_before, ticks_after)}


# --- the two programs -------------------------------------------------------------------------------------

def reference_round(display, binary, home, env, options) -> dict:
    figures = {}
    session = LauncherSession(display, binary, home, env=env)
    session.window_title = "VH reference"
    with session:
        wait_for(session, "document.getElementById('list')", 30, "the reference page")
        if options.only & {"idle", "states"}:
            figures["idle"] = idle_cpu(session, display, options.idle)
        if "states" in options.only:
            focus(session, display, "#field")
            figures["idle focused"] = idle_cpu(session, display, options.idle)
            session.execute("document.activeElement.blur();")
        if "typing" in options.only:
            figures["typing"] = typing(session, display, "#field", options.key_delay)
        if "scroll" in options.only:
            figures["scroll"] = scroll(session, display, "#list", 5, options.turns)
    return figures


def launcher_round(display, user: User, env, options) -> dict:
    figures = {}
    session = LauncherSession(display, e2e.BINARY, user.home,
                              env={"PATH": f"{user.bin_dir}:/usr/bin:/bin", "TMPDIR": str(user.tmp), **env})
    with session:
        wait_for(session, "document.getElementById('login-form')", 30, "the sign-in page")
        if "idle" in options.only:
            figures["idle sign-in"] = idle_cpu(session, display, options.idle)
        if "typing" in options.only:
            figures["typing sign-in e-mail"] = typing(session, display, "#login-email", options.key_delay)
            session.execute("document.getElementById('login-email').value = '';")
        sign_in(session, ALICE)

        open_view(session, "store")
        wait_for(session, f"document.querySelectorAll('#store-grid > *').length >= {CATALOGUE}", 60, "300 store cards")
        if "idle" in options.only:
            figures["idle store"] = idle_cpu(session, display, options.idle)
        if "scroll" in options.only:
            figures["scroll store"] = scroll(session, display, "main", 5, options.turns)

        open_view(session, "library")
        wait_for(session, "document.querySelector('#library-grid [id^=btn-]')", 60, "the library cards")
        if "idle" in options.only:
            figures["idle library"] = idle_cpu(session, display, options.idle)

        open_view(session, "social")
        rows = "document.querySelectorAll('#message-container .message-row').length"
        wait_for(session, f"{rows} >= {CHANNEL_MESSAGES['général']}", 60, "200 messages")
        if "idle" in options.only:
            figures["idle social"] = idle_cpu(session, display, options.idle)
        if "typing" in options.only:
            figures["typing social composer"] = typing(session, display, "#chat-input", options.key_delay)
            session.execute("document.getElementById('chat-input').value = '';")
        if "scroll" in options.only:
            channel = session.execute(
                "return [...document.querySelectorAll('#channel-list [data-channel-id]')]"
                ".find((b) => b.textContent.includes('captures'))?.dataset.channelId;")
            click(session, f"#channel-list [data-channel-id='{channel}']")
            wait_for(session, f"{rows} >= {CHANNEL_MESSAGES['captures']}", 90, "1000 messages")
            figures["scroll channel"] = scroll(session, display, "#message-container", 4, options.turns)
    return figures


# --- report -----------------------------------------------------------------------------------------------

def report(mode: str, reference: list[dict], launcher: dict, options):
    def ref(kind, key):
        values = [r[kind] if key is None else r[kind][key] for r in reference if kind in r]
        return statistics.mean(values) if values else None

    print(f"\n== {mode} (reference: mean of {len(reference)} rounds around the launcher) ==")
    if "typing" in options.only:
        print(f"{'typing 200 chars':28s} {'chars/s':>8s} {'ref':>8s} {'time ratio':>10s} {'last key→paint':>15s} "
              f"{'ref':>7s} {'CPU s':>6s} {'ref':>6s}")
        for name, f in launcher.items():
            if name.startswith("typing"):
                print(f"{name[7:]:28s} {f['cps']:8.1f} {ref('typing', 'cps'):8.1f} "
                      f"{ref('typing', 'cps') / f['cps']:10.2f} {f['lag_ms']:12.0f} ms {ref('typing', 'lag_ms'):4.0f} ms "
                      f"{f['cpu_s']:6.2f} {ref('typing', 'cpu_s'):6.2f}")
        print(f"{'':28s} goal: time ratio ≤ 1.3")
    if options.only & {"idle", "states"}:
        print(f"{'idle ' + str(int(options.idle)) + ' s':44s} {'% core':>8s} {'ref':>8s} {'ratio':>10s}")
        for name, value in launcher.items():
            if name.startswith("idle"):
                # A state with a focused field against the reference with its field focused.
                kind = "idle focused" if "focused" in name else "idle"
                base = ref(kind, None) if any(kind in r for r in reference) else None
                if base is None:
                    print(f"{name[5:]:44s} {value:8.2f} {'-':>8s} {'-':>10s}")
                    continue
                ratio = value / base if base > 0 else float("inf")
                print(f"{name[5:]:44s} {value:8.2f} {base:8.2f} {ratio:10.2f}")
        print(f"{'':44s} goal: under 1 % of a core (every process of the program)")
    if "burst" in options.only and "burst" in launcher:
        f = launcher["burst"]
        print(f"burst of {BURST} messages posted by another member in {f['post_s']:.2f} s (200 shown before):")
        print(f"{'':28s} longest frame gap {f['max_gap_ms']:.0f} ms, longest main-thread stall {f['stall_ms']:.0f} ms, "
              f"last message on screen {f['last_on_screen_ms']:.0f} ms after its post was answered, "
              f"CPU {f['cpu_s']:.2f} s")
        print(f"{'':28s} gaps over 50 ms (at ms: gap): {' '.join(f'{at}:{g}' for at, g in f['gaps'][:8]) or 'none'}")
        print(f"{'':28s} goal: no gap over 100 ms, the last message on screen within 1000 ms")
    if "scroll" in options.only:
        print(f"{'scroll ' + str(options.turns) + ' wheel turns':28s} {'frame gap':>9s} {'ref':>6s} {'ratio':>6s}  "
              f"{'stall':>6s} {'ref':>6s} {'ratio':>6s}  {'work':>6s} {'ref':>6s}  {'fps':>5s} {'ref':>5s} {'px':>6s}")
        for name, f in launcher.items():
            if name.startswith("scroll"):
                gap, stall, work = ref("scroll", "max_gap_ms"), ref("scroll", "stall_ms"), ref("scroll", "work_ms")
                print(f"{name[7:]:28s} {f['max_gap_ms']:6.0f} ms {gap:6.0f} {f['max_gap_ms'] / gap:6.2f}  "
                      f"{f['stall_ms']:6.0f} {stall:6.0f} {f['stall_ms'] / stall:6.2f}  {f['work_ms']:6.0f} {work:6.0f}  "
                      f"{f['fps']:5.1f} {ref('scroll', 'fps'):5.1f} {f['distance']:6.0f}")
                task = "" if f["longest_task_ms"] is None else f", long-task observer {f['longest_task_ms']:.0f} ms"
                print(f"{'':28s} longest gap at {f['max_gap_at_ms']:.0f} ms, gaps over 50 ms (at ms: gap): "
                      f"{' '.join(f'{at}:{g}' for at, g in f['gaps'][:8]) or 'none'}{task}")
                print(f"{'':28s} CPU ms: page {f['cpu_web_ms']:.0f} (ref. {ref('scroll', 'cpu_web_ms'):.0f}), "
                      f"UI and network {f['cpu_rest_ms']:.0f} ({ref('scroll', 'cpu_rest_ms'):.0f}), "
                      f"X server {f['cpu_x_ms']:.0f} ({ref('scroll', 'cpu_x_ms'):.0f})")
        print(f"{'':28s} frame gap: between animation frames; stall: longest wait of a posted task (bounds the "
              f"longest task); work: longest rendering update on the main thread. Goal: no task over 50 ms")
    sys.stdout.flush()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build-e2e"))
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of each idle measurement")
    parser.add_argument("--modes", default="default,no-compositing")
    parser.add_argument("--only", default="typing,idle,scroll,states,burst")
    parser.add_argument("--key-delay", type=int, default=12, help="ms between keys (xdotool's default: 12)")
    parser.add_argument("--turns", type=int, default=150, help="wheel turns per scroll measurement")
    options = parser.parse_args()
    options.only = set(options.only.split(","))
    build = Path(options.build)
    e2e.BINARY = build / "src/app/varnholt-launcher-automation"
    reference = build / "bench/ui/vh-ui-reference"
    origin_file = build / "site-origin"
    for needed in (e2e.BINARY, reference, origin_file):
        if not needed.exists():
            sys.exit(f"missing {needed}: build with scripts/build-e2e.sh")
    e2e.ORIGIN = origin_file.read_text().strip()
    renderer = {} if list(Path("/dev/dri").glob("renderD*")) else {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}

    with tempfile.TemporaryDirectory(prefix="vh-bench-ui-") as folder:
        root = Path(folder)
        standin = Standin(root / "standin", extra_args=[arg for channel, count in CHANNEL_MESSAGES.items()
                              for arg in ("--bench-messages", f"{channel}={count}")] + [
            "--bench-catalogue", str(CATALOGUE), "--test-control"])
        with standin, Display(1280, 800) as display:
            for mode in options.modes.split(","):
                env = MODES[mode]
                rounds = []
                print(f"[{mode}] reference ...", flush=True)
                rounds.append(reference_round(display, reference, root / f"ref-{mode}-1", {**renderer, **env}, options))
                print(f"[{mode}] launcher ...", flush=True)
                launcher = launcher_round(display, User(root, f"alice-{mode}"), env, options)
                if options.only & {"states", "burst"}:
                    print(f"[{mode}] launcher, social states and burst ...", flush=True)
                    launcher.update(social_round(display, User(root, f"alice-social-{mode}"), env, options))
                print(f"[{mode}] reference ...", flush=True)
                rounds.append(reference_round(display, reference, root / f"ref-{mode}-2", {**renderer, **env}, options))
                report(mode, rounds, launcher, options)
    return 0


if __name__ == "__main__":
    sys.exit(main())
