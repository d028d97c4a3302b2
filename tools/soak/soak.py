#!/usr/bin/python3
"""Soak: the app against the fixture server through the mutating proxy, driven at random under
Xvfb for a given time, with a watch on the UI thread. Started by tools/soak, which makes the
private sound session; see tools/soak for the options.

The watch: every 100 ms the app's window gets a _NET_WM_PING client message; Qt answers it from
the UI thread's event loop, so the time to its answer is how long the UI thread was busy. An
answer later than the threshold is a stall: it is written to stalls.jsonl with its time, the
driver's last actions, the mutations the proxy made just before, and a stack of the UI thread
taken while the stall lasts (eu-stack, else gdb). An exit of the app is written to crashes.jsonl with a
backtrace from its core file, and the app is started again."""

import argparse
import collections
import json
import os
import random
import resource
import select
import shutil
import signal
import socket
import faulthandler
import struct
import subprocess
import sys
import threading
import time
import zlib

from Xlib import X, display, error as xerror
from Xlib.protocol import event as xevent

EMAIL = "demo@qingchuan.test"
PASSWORD = "demo12345"


def now():
    return time.time()


def stamp(t=None):
    t = now() if t is None else t
    return time.strftime("%H:%M:%S", time.localtime(t)) + f".{int((t % 1) * 1000):03d}"


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1, encoding="utf-8")
        self.lock = threading.Lock()

    def write(self, entry):
        with self.lock:
            self.file.write(json.dumps(entry, ensure_ascii=False) + "\n")


def say(*parts):
    print(f"[{stamp()}]", *parts, flush=True)


# --- The app's window ------------------------------------------------------------------------

def app_window(d, pid):
    """The largest mapped top-level window of the process, or None."""
    root = d.screen().root
    pid_atom = d.intern_atom("_NET_WM_PID")
    best = None
    try:
        children = root.query_tree().children
    except xerror.XError:
        return None
    for window in children:
        try:
            attributes = window.get_attributes()
            if attributes.map_state != X.IsViewable:
                continue
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if not prop or prop.value[0] != pid:
                continue
            geometry = window.get_geometry()
            area = geometry.width * geometry.height
            if best is None or area > best[0]:
                best = (area, window, geometry)
        except xerror.XError:
            continue
    if best is None:
        return None
    _, window, geometry = best
    return window, (geometry.x, geometry.y, geometry.width, geometry.height)


def screenshot(d, path, box=None):
    """The screen (or a box of it) as a PNG; returns rows of (r, g, b) tuples."""
    root = d.screen().root
    geometry = root.get_geometry()
    x, y, w, h = box or (0, 0, geometry.width, geometry.height)
    raw = root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
    rows = []
    lines = []
    for row in range(h):
        line = raw[row * w * 4:(row + 1) * w * 4]
        rgb = bytearray(w * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        lines.append(b"\0" + bytes(rgb))
        rows.append(rgb)
    if path:
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(b"".join(lines), 6)) + chunk(b"IEND", b""))
    return rows


# --- The watch on the UI thread -------------------------------------------------------------

class Watcher(threading.Thread):
    def __init__(self, args, out, soak):
        super().__init__(daemon=True)
        self.args = args
        self.soak = soak
        self.stalls = Log(os.path.join(out, "stalls.jsonl"))
        self.samples_dir = os.path.join(out, "stacks")
        os.makedirs(self.samples_dir, exist_ok=True)
        self.d = display.Display(args.display)
        self.root = self.d.screen().root
        # Qt sends its answer to the root window for the window manager; there is none here, so
        # the watch listens on the root itself.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping = self.d.intern_atom("_NET_WM_PING")
        self.pid = None
        self.window = None
        self.sent = {}
        self.sequence = 0
        self.answered = 0
        self.max_latency = 0.0
        self.stall_count = 0
        self.pings = 0
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.sampling = None  # the gdb run of the stall now open
        self.open_stall = None

    def watch(self, pid):
        with self.lock:
            self.pid = pid
            self.window = None
            self.sent.clear()
            self.open_stall = None

    def run(self):
        last_find = 0
        last_ping = 0
        while not self.stop.is_set():
            t = now()
            with self.lock:
                pid = self.pid
            if pid and (self.window is None or t - last_find > 2.0) and not self.sent_unanswered(t, 0.5):
                found = app_window(self.d, pid)
                last_find = t
                if found and (self.window is None or found[0].id != self.window.id):
                    self.window = found[0]
                    self.sent.clear()
                    self.soak.geometry = found[1]
                elif found:
                    self.soak.geometry = found[1]
            if self.window is not None and t - last_ping >= self.args.ping_interval:
                self.send_ping(t)
                last_ping = t
            self.check_open(t)
            ready, _, _ = select.select([self.d.fileno()], [], [], 0.02)
            while self.d.pending_events():
                e = self.d.next_event()
                if e.type == X.ClientMessage and e.client_type == self.protocols:
                    fmt, data = e.data
                    if data[0] == self.ping:
                        self.answer(data[1], now())

    def window_alive(self):
        try:
            return self.window.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def sent_unanswered(self, t, age):
        return any(t - sent > age for sent in self.sent.values())

    def send_ping(self, t):
        self.sequence = (self.sequence + 1) & 0x7FFFFFFF
        message = xevent.ClientMessage(window=self.window, client_type=self.protocols,
                                       data=(32, [self.ping, self.sequence, self.window.id, 0, 0]))
        try:
            self.window.send_event(message, event_mask=0)
            self.d.flush()
        except xerror.XError:
            self.window = None
            return
        self.sent[self.sequence] = t
        self.pings += 1
        if len(self.sent) > 2000:  # the window went away unanswered
            for key in sorted(self.sent)[:1000]:
                del self.sent[key]

    def oldest_unanswered(self):
        if not self.sent:
            return None
        key = min(self.sent)
        return key, self.sent[key]

    def check_open(self, t):
        oldest = self.oldest_unanswered()
        if not oldest:
            return
        _, sent = oldest
        waited = t - sent
        if waited > self.args.stall and self.open_stall is None:
            if not self.window_alive():
                # A window that went away answers nothing: no stall, look for the new one.
                self.window = None
                self.sent.clear()
                return
            say(f"no answer for {waited:.1f}s")
            self.open_stall = {"began": sent, "samples": [], "sampler_seconds": 0.0,
                               "cpu": cpu_seconds(self.pid), "cpu_at": t}
            self.start_sample(self.open_stall)
        elif (self.open_stall and self.sampling is None
              and len(self.open_stall["samples"]) < 6
              and t - self.open_stall.get("last_sample_end", t) > 1.0):
            self.start_sample(self.open_stall)

    def start_sample(self, stall):
        pid = self.pid
        index = self.stall_count * 10 + len(stall["samples"])
        path = os.path.join(self.samples_dir, f"stall-{index:05d}.txt")

        def sample():
            begin = now()
            # eu-stack holds the process for a fraction of a second; gdb, reading the symbols
            # of every library first, for several seconds on a loaded machine.
            if shutil.which("eu-stack"):
                command = ["eu-stack", "-1", "-s", "-p", str(pid)]
            else:
                command = ["gdb", "-p", str(pid), "-batch", "-nx", "-iex", "set debuginfod enabled off",
                           "-ex", "set pagination off", "-ex", "thread apply 1 bt"]
            try:
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        timeout=60, text=True, errors="replace")
                text = result.stdout
            except subprocess.TimeoutExpired:
                text = "the stack sampler timed out"
            end = now()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            stall["samples"].append({"at": stamp(begin), "file": os.path.relpath(path, self.soak.out),
                                     "sampler_seconds": round(end - begin, 2),
                                     "top": top_frames(text)})
            stall["sampler_seconds"] += end - begin
            stall["last_sample_end"] = end
            self.sampling = None

        self.sampling = threading.Thread(target=sample, daemon=True)
        self.sampling.start()

    def answer(self, sequence, t):
        sent = self.sent.get(sequence)
        if sent is None:
            return
        latency = t - sent
        for key in [k for k in self.sent if k <= sequence]:
            del self.sent[key]
        self.answered += 1
        stall = self.open_stall
        if stall is not None:
            if self.sampling is not None:
                self.sampling.join(70)
            duration = t - stall["began"]
            self.stall_count += 1
            entry = {
                "at": stamp(stall["began"]),
                "t": round(stall["began"], 3),
                "seconds": round(duration, 2),
                # the sampler holds the process while it reads: that part of the stall is the tool's
                "seconds_without_sampler": round(max(0.0, duration - stall["sampler_seconds"]), 2),
                # CPU time the UI thread used from the moment the stall was seen: near the wall time,
                # the UI thread was busy; near nothing, it waited (or the machine starved it).
                "ui_thread_cpu_seconds": round(cpu_seconds(self.pid) - stall["cpu"], 2),
                "wall_seconds_since_seen": round(t - stall["cpu_at"], 2),
                "actions": self.soak.recent_actions(stall["began"] - 5, t),
                "mutations": self.soak.recent_mutations(stall["began"] - 15, t),
                "stacks": stall["samples"],
                "load": os.getloadavg()[0],
            }
            self.stalls.write(entry)
            say(f"stall {duration:.2f}s ({entry['seconds_without_sampler']:.2f}s without the sampler);",
                "top:", stall["samples"][0]["top"][:3] if stall["samples"] else "-")
            self.open_stall = None
            # The pings sent during the stall come back at once now: they are this stall's.
            self.sent.clear()
        else:
            self.max_latency = max(self.max_latency, latency)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def cpu_seconds(pid):
    """User and system time of the UI (main) thread so far."""
    try:
        with open(f"/proc/{pid}/task/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def top_frames(text, keep=12):
    frames = []
    for line in text.splitlines():
        if line.startswith("#"):
            frame = line.split(" in ", 1)[-1] if " in " in line else line
            frames.append(frame.strip()[:200])
        if len(frames) >= keep:
            break
    return frames


# --- The driver -------------------------------------------------------------------------------

class Soak:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        os.makedirs(self.out, exist_ok=True)
        self.rng = random.Random(args.seed)
        self.actions = collections.deque(maxlen=400)
        self.action_log = open(os.path.join(self.out, "actions.log"), "a", buffering=1)
        self.crashes = Log(os.path.join(self.out, "crashes.jsonl"))
        self.geometry = None
        self.app = None
        self.app_starts = 0
        self.crash_count = 0
        self.exits = 0
        self.mutation_log = os.path.join(self.out, "mutations.jsonl")
        self.processes = []
        self.xdotool_env = dict(os.environ, DISPLAY=args.display)
        self.action_count = 0

    # - processes -

    def start_xvfb(self):
        number = self.args.display.lstrip(":")
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            say(f"using the X server on {self.args.display}")
            return
        xvfb = subprocess.Popen(["Xvfb", self.args.display, "-screen", "0", "1400x900x24", "-nolisten",
                                 "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.1)
        time.sleep(0.3)

    def start_server(self):
        # On a fixed port, so that one started again after an exit sits where the proxy looks.
        log_path = os.path.join(self.out, "fixture-server.log")
        server = subprocess.Popen([os.path.join(self.args.build, "bin", "qingchuan-fixture-server"),
                                   "--port", str(self.server_port), "--data", self.args.data],
                                  stdout=open(log_path, "a"), stderr=subprocess.STDOUT)
        self.processes.append(server)
        self.server = server

    def start_proxy(self):
        proxy_out = os.path.join(self.out, "proxy.out")
        proxy = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "proxy.py"),
                                  "--upstream", f"http://127.0.0.1:{self.server_port}",
                                  "--port", str(self.proxy_port), "--seed", str(self.args.seed),
                                  "--rate", str(self.args.rate), "--media-delay-ms",
                                  str(self.args.media_delay_ms), "--log", self.mutation_log]
                                 + (["--sweep", self.args.sweep] if self.args.sweep else []),
                                 stdout=open(proxy_out, "a"), stderr=subprocess.STDOUT)
        self.processes.append(proxy)
        self.proxy = proxy

    def keep_servers(self):
        """Starts the fixture server or the proxy again when one has exited."""
        for name, process, start in (("fixture server", self.server, self.start_server),
                                     ("proxy", self.proxy, self.start_proxy)):
            if process.poll() is not None:
                code = process.returncode
                self.crashes.write({"at": stamp(), "t": round(now(), 3), "process": name,
                                    "returncode": code,
                                    "signal": signal.Signals(-code).name if code < 0 else None})
                say(f"{name} exited with {code}; starting it again")
                self.processes.remove(process)
                start()
                time.sleep(1.0)

    def start_servers(self):
        self.server_port, self.proxy_port = free_port(), free_port()
        self.start_server()
        upstream = self.wait_for_line(os.path.join(self.out, "fixture-server.log"), "http://127.0.0.1:")
        self.start_proxy()
        url = self.wait_for_line(os.path.join(self.out, "proxy.out"), "http://127.0.0.1:")
        settings = os.path.join(self.out, "settings.json")
        with open(settings, "w") as f:
            json.dump({"server_url": url, "site_url": "https://qingchuan.example",
                       "debug_password": "debug", "update_public_key": "",
                       "voice_service_url": url}, f, indent=4)
        self.settings = settings
        say(f"fixture server {upstream}, proxy {url}")

    def wait_for_line(self, path, marker):
        for _ in range(300):
            try:
                with open(path) as f:
                    for line in f:
                        at = line.find(marker)
                        if at >= 0:
                            return line[at:].split()[0].rstrip("/")
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        raise SystemExit(f"soak: no address in {path}")

    def start_app(self):
        self.app_starts += 1
        cores = os.path.join(self.out, "cores")
        os.makedirs(cores, exist_ok=True)
        env = dict(os.environ, DISPLAY=self.args.display, QINGCHUAN_SETTINGS=self.settings,
                   QT_QPA_PLATFORM="xcb")

        def limits():
            resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
            os.setsid()

        log = open(os.path.join(self.out, f"app-{self.app_starts}.log"), "w")
        self.app = subprocess.Popen([os.path.join(self.args.build, "bin", "qingchuan")], env=env,
                                    cwd=cores, stdout=log, stderr=subprocess.STDOUT,
                                    preexec_fn=limits)
        self.app_started_at = now()
        self.geometry = None
        self.watcher.watch(self.app.pid)
        say(f"app started (pid {self.app.pid}, start {self.app_starts})")
        for _ in range(600):
            if self.geometry:
                break
            if self.app.poll() is not None:
                return False
            time.sleep(0.1)
        time.sleep(2.0)
        self.shot("started")
        self.sign_in()
        return True

    def app_exited(self):
        code = self.app.returncode
        self.exits += 1
        entry = {"at": stamp(), "t": round(now(), 3), "pid": self.app.pid, "start": self.app_starts,
                 "returncode": code,
                 "signal": signal.Signals(-code).name if code < 0 else None,
                 "actions": self.recent_actions(now() - 10, now()),
                 "mutations": self.recent_mutations(now() - 20, now())}
        core = self.find_core(self.app.pid)
        if core:
            result = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off", "-ex",
                                     "thread apply all bt", os.path.join(self.args.build, "bin", "qingchuan"),
                                     core], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    errors="replace", timeout=300)
            path = os.path.join(self.out, f"crash-{self.app_starts}.txt")
            with open(path, "w") as f:
                f.write(result.stdout)
            entry["backtrace"] = os.path.relpath(path, self.out)
            entry["top"] = top_frames(result.stdout.split("Thread 1 ", 1)[-1])
            os.remove(core)
        log_path = os.path.join(self.out, f"app-{self.app_starts}.log")
        try:
            with open(log_path, errors="replace") as f:
                entry["log_tail"] = f.read()[-3000:]
        except OSError:
            pass
        if code != 0:
            self.crash_count += 1
        self.crashes.write(entry)
        say(f"app exited with {code}", entry.get("signal") or "", entry.get("top", [])[:3])

    def find_core(self, pid):
        cores = os.path.join(self.out, "cores")
        for name in os.listdir(cores):
            if name == "core" or name == f"core.{pid}":
                return os.path.join(cores, name)
        return None

    # - records -

    def note(self, text):
        t = now()
        self.actions.append((t, text))
        self.action_log.write(f"{stamp(t)} {text}\n")
        self.action_count += 1

    def recent_actions(self, since, until):
        return [f"{stamp(t)} {a}" for t, a in list(self.actions) if since <= t <= until][-20:]

    def recent_mutations(self, since, until):
        found = []
        try:
            with open(self.mutation_log, "rb") as f:
                f.seek(0, os.SEEK_END)
                f.seek(max(0, f.tell() - 400_000))
                lines = f.read().decode("utf-8", "replace").splitlines()
        except OSError:
            return found
        for line in lines:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if "t" in entry and since <= entry["t"] <= until:
                found.append({"at": stamp(entry["t"]), "path": entry["path"],
                              "mutations": entry["mutations"]})
        return found[-12:]

    # - input -

    def xdo(self, *words):
        try:
            subprocess.run(["xdotool", *map(str, words)], env=self.xdotool_env, timeout=10,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            self.note("xdotool timed out")

    def point(self, margin=4):
        x, y, w, h = self.geometry
        return (x + self.rng.randint(margin, w - margin), y + self.rng.randint(margin, h - margin))

    def at(self, fx, fy):
        x, y, w, h = self.geometry
        return int(x + fx * w), int(y + fy * h)

    def sign_in(self):
        # The sign-in card sits in the middle of the window, its fields right of centre.
        self.note("sign in")
        x, y, w, h = self.geometry
        cx, cy = x + w // 2, y + h // 2
        self.xdo("mousemove", cx + 218, cy - 49, "click", 1)
        self.xdo("key", "ctrl+a")
        self.xdo("type", "--delay", "5", EMAIL)
        self.xdo("mousemove", cx + 218, cy + 39, "click", 1)
        self.xdo("key", "ctrl+a")
        self.xdo("type", "--delay", "5", PASSWORD)
        self.xdo("key", "Return")
        time.sleep(3)

    def signed_in(self):
        """False on the sign-in view, told by the grey it lays over the window's top left
        corner (the shell has its purple mark there, the readers a light page)."""
        x, y, _, _ = self.geometry
        try:
            rows = screenshot(self.d, None, (x + 33, y + 33, 20, 20))
        except xerror.XError:
            return True
        grey = sum(1 for row in rows for i in range(0, len(row), 3)
                   if 100 <= row[i] <= 150 and 100 <= row[i + 1] <= 150 and 110 <= row[i + 2] <= 160
                   and abs(row[i] - row[i + 1]) < 12)
        return grey < 350

    def shot(self, name):
        path = os.path.join(self.out, "shots", f"{stamp().replace(':', '')}-{name}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        try:
            screenshot(self.d, path)
        except xerror.XError:
            pass

    def close_sheet(self):
        """The close button of the centred sheets that neither Escape nor a tap outside ends
        (binding an e-mail address); elsewhere it is one more click."""
        x, y, w, h = self.geometry
        cx, cy = x + w // 2, y + h // 2
        self.note("sheet close button")
        self.xdo("mousemove", cx + 175, cy - 169, "click", 1)

    SECTIONS = ["home", "shelf", "wordbooks", "poetry", "word roots", "rank", "profile"]

    def sidebar(self):
        """A click on one of the sidebar's links, so the walk goes through every section."""
        x, y, w, h = self.geometry
        index = self.rng.randrange(len(self.SECTIONS) + 1)
        if index < len(self.SECTIONS):
            # The links are 48 px apart from the first at 111 px.
            px, py = x + self.rng.randint(50, 180), y + 111 + 48 * index + self.rng.randint(-10, 10)
            self.note(f"sidebar {self.SECTIONS[index]}")
        else:
            px, py = x + self.rng.randint(40, 190), y + h - 45
            self.note("sidebar account card")
        self.xdo("mousemove", px, py, "click", 1)

    def act(self):
        r = self.rng.random()
        x, y = self.point()
        gx, gy, _, _ = self.geometry
        where = f"{x - gx},{y - gy}"
        if r < 0.30:
            self.note(f"click {where}")
            self.xdo("mousemove", x, y, "click", 1)
        elif r < 0.37:
            self.note(f"double-click {where}")
            self.xdo("mousemove", x, y, "click", "--repeat", 2, "--delay", 60, 1)
        elif r < 0.41:
            self.note(f"triple-click {where}")
            self.xdo("mousemove", x, y, "click", "--repeat", 3, "--delay", 60, 1)
        elif r < 0.55:
            button = self.rng.choice([4, 5, 5])
            count = self.rng.randint(1, 12)
            self.note(f"scroll {'up' if button == 4 else 'down'} x{count} {where}")
            self.xdo("mousemove", x, y, "click", "--repeat", count, "--delay", 15, button)
        elif r < 0.62:
            text = self.rng.choice(["hello", "晴川", "the quick brown fox", "a" * 40, "%1 <b>x</b>",
                                    "😀", "12345", "  ", "春眠不觉晓"])
            self.note(f"type {text!r} at {where}")
            self.xdo("mousemove", x, y, "click", 1)
            self.xdo("type", "--delay", "8", text)
        elif r < 0.72:
            key = self.rng.choice(["Return", "Tab", "space", "Left", "Right", "Up", "Down", "Page_Down",
                                   "Page_Up", "BackSpace", "ctrl+a", "Home", "End", "Delete"])
            self.note(f"key {key}")
            self.xdo("key", key)
        elif r < 0.74:
            self.note("Escape")
            self.xdo("key", "Escape")
        elif r < 0.76:
            # The readers' back arrow; in the shell it falls on the sidebar's mark.
            self.note("back arrow")
            self.xdo("mousemove", self.geometry[0] + 33, self.geometry[1] + 31, "click", 1)
        elif r < 0.78:
            self.close_sheet()
        elif r < 0.90:
            self.sidebar()
        elif r < 0.94:
            x2, y2 = self.point()
            self.note(f"drag {where} -> {x2 - gx},{y2 - gy}")
            self.xdo("mousemove", x, y, "mousedown", 1, "mousemove", (x + x2) // 2, (y + y2) // 2,
                     "mousemove", x2, y2, "mouseup", 1)
        elif r < 0.96:
            self.note(f"right-click {where}")
            self.xdo("mousemove", x, y, "click", 3)
            time.sleep(0.2)
            self.xdo("key", "Escape")
        elif r < 0.98:
            self.note(f"hold {where}")
            self.xdo("mousemove", x, y, "mousedown", 1)
            time.sleep(0.7)
            self.xdo("mouseup", 1)
        else:
            self.note(f"hover {where}")
            self.xdo("mousemove", x, y)

    # - the run -

    def run(self):
        self.start_xvfb()
        try:
            self.watcher = Watcher(self.args, self.out, self)
            self.watcher.start()
            self.start_servers()
        except BaseException:
            self.shutdown()
            raise
        began = now()
        end = began + self.args.minutes * 60
        last_sign_in = now()
        last_report = now()
        last_shot = now()
        self.d = display.Display(self.args.display)
        try:
            self.start_app()
            while now() < end:
                self.keep_servers()
                if self.app.poll() is not None:
                    self.app_exited()
                    self.start_app()
                    last_sign_in = now()
                    continue
                if self.geometry is None:
                    time.sleep(0.2)
                    continue
                # Hold the input while the UI thread is stuck: piled-up clicks would land later
                # on whatever is then under the pointer, and say nothing of the stall.
                if self.watcher.open_stall is not None:
                    time.sleep(0.1)
                    continue
                if now() - last_sign_in > self.args.sign_in_every:
                    last_sign_in = now()
                    if not self.signed_in():
                        self.shot("signed-out")
                        self.sign_in()
                if now() - last_shot > 300:
                    last_shot = now()
                    self.shot("view")
                self.act()
                time.sleep(self.rng.uniform(0.08, 0.4))
                if now() - last_report > 60:
                    last_report = now()
                    self.report(began, final=False)
        finally:
            self.report(began, final=True)
            self.shutdown()

    def report(self, began, final):
        summary = {"minutes": round((now() - began) / 60, 1), "seed": self.args.seed,
                   "rate": self.args.rate, "actions": self.action_count,
                   "app_starts": self.app_starts, "exits": self.exits, "crashes": self.crash_count,
                   "pings": self.watcher.pings, "stalls": self.watcher.stall_count,
                   "max_latency_below_threshold": round(self.watcher.max_latency, 3)}
        try:
            with open(self.mutation_log) as f:
                summaries = [json.loads(l)["summary"] for l in f if l.startswith('{"summary"')]
            if summaries:
                summary["answers"] = summaries[-1]["answered"]
                summary["mutated_answers"] = summaries[-1]["mutated"]
        except (OSError, ValueError, KeyError):
            pass
        with open(os.path.join(self.out, "summary.json"), "w") as f:
            json.dump(summary, f, indent=2)
        say("final" if final else "so far", json.dumps(summary))

    def shutdown(self):
        if getattr(self, "watcher", None):
            self.watcher.stop.set()
        if self.app and self.app.poll() is None:
            self.app.terminate()
            try:
                self.app.wait(10)
            except subprocess.TimeoutExpired:
                self.app.kill()
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--minutes", type=float, default=40)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rate", type=float, default=0.3, help="share of JSON answers mutated")
    parser.add_argument("--media-delay-ms", type=float, default=0)
    parser.add_argument("--sweep", metavar="KIND",
                        help="mutated answers have every shown text huge (see proxy.py --sweep)")
    parser.add_argument("--display", default=":57")
    parser.add_argument("--out", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--stall", type=float, default=1.0, help="seconds without an answer")
    parser.add_argument("--ping-interval", type=float, default=0.1)
    parser.add_argument("--sign-in-every", type=float, default=15,
                        help="seconds between looks for the sign-in view (the app may have signed out)")
    args = parser.parse_args()
    # Started in the background by a shell, the run would ignore an interrupt.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    faulthandler.register(signal.SIGUSR1)  # where the driver is, on request
    if not shutil.which("xdotool"):
        raise SystemExit("soak: xdotool is missing (apt-get install xdotool)")
    Soak(args).run()


if __name__ == "__main__":
    main()
