"""Side-by-side benchmark of the `vorna` program (bench/). Started by
scripts/bench under its own Xvfb; see --help.

Every figure of the program is taken beside a figure it is compared with, in
one run, interleaved (the order alternates from one run to the next), and
printed as min/median/max with the ratio of the medians. What it is compared
with depends on the figure (the last column):
- reference: the bare WebKitGTK program bench/reference.c (start-up, idle,
  bridge): what the program costs over a window with a web view and one
  message handler;
- floor page: a minimal page in the program itself that inserts the markup the
  program's page renders, with the page's scroll rule (markdown, reply frames):
  what the page's own code and style cost over showing the same content;
- bare libcurl: a plain libcurl handle in a process of its own (service): what
  the program's client costs over one request of libcurl;
- at once (render): the same long reply rendered whole and put into the page's
  own list in one go: what putting it in over several frames costs in time to
  the end, and gains in the longest pause.
The last lines are one per metric:
`<metric>: vorna <v> <compared with> <r> ratio <x>`. Nothing here fails on a figure.

How the figures are taken, the programs unchanged:
- start-up (bench-probe, from outside, X events): from the fork to the main
  window's MapNotify; first paint: the first damage of that window after which
  it shows content (not one flat colour); first bridge answer: the moment the
  program hands check_setup's answer to the web view (bench-reply-hook,
  preloaded: the first text of an answer's shape, {"ok": ...} with the key
  below, inline in a call's reply or as a body the page fetches from memory;
  the page's own files go through the same call and name the same key).
  Cold: a new empty home each start;
  warm: a home whose data folders a start already filled.
- idle: a fixed --settle (10 s) after the start, /proc of the UI process (Rss,
  Private_Clean + Private_Dirty, Private_Dirty alone) and of its process tree
  (Pss); then, over --idle-seconds, the CPU time and context switches of the
  whole tree by `perf stat` with inherited counters, threads and processes that
  start or end inside the window included.
- bridge: through WebKitWebDriver, the page-side API's invoke.
- page: through WebKitWebDriver in the program, a fresh start per side: the
  program's own index.html and app.js (fetched from its origin) in a
  full-window frame with a stand-in page-side API whose chat port is a local
  WebSocket server, against the floor page on the same server.
- service: bench-service; the HTTPS server is a process of its own, each client
  a new process whose first request (roots loaded and parsed, libcurl started)
  is a figure of its own."""
import argparse
import base64
import hashlib
import json
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.webkitgtk.options import Options

import answers  # bench/answers.py
import render  # bench/render.py
import timing  # bench/timing.py

REPLY_MARK = '"claude_installed":'  # a key of check_setup's answer


# ---- homes ----------------------------------------------------------------------

class Homes:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vorna-bench-")

    def new(self):
        home = tempfile.mkdtemp(prefix="home-", dir=self.root)
        for sub in (".local/share", ".cache", ".config"):
            os.makedirs(os.path.join(home, sub))
        return home

    @staticmethod
    def env(home):
        env = dict(os.environ)
        env.update(HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                   XDG_CONFIG_HOME=f"{home}/.config", GSETTINGS_BACKEND="memory")
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


# ---- the process tree under /proc --------------------------------------------------

def tree(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                ppid = int(stat[stat.rindex(")") + 2:].split()[1])
                children.setdefault(ppid, []).append(int(entry))
            except (OSError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def rollup(pid):
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 3 and parts[0].endswith(":"):
                    values[parts[0][:-1]] = int(parts[1])  # kB
    except OSError:
        pass
    return values


def write_back_mapped(pid):
    """Writes back the dirty page-cache pages of every file `pid` maps, drops
    nothing. A file written moments before (the build has just linked the
    programs) stays dirty in the page cache until written back, and a process
    that maps it counts those pages as its own private dirty memory."""
    paths = set()
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                fields = line.split(maxsplit=5)
                if len(fields) == 6 and fields[5].startswith("/") and not fields[5].endswith("(deleted)\n"):
                    paths.add(fields[5].rstrip("\n"))
    except OSError:
        return
    for path in paths:
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            continue
        try:
            os.fdatasync(fd)
        except OSError:
            pass
        finally:
            os.close(fd)


def tree_counters(pids, seconds):
    """CPU time (ns) and context switches of the processes `pids` over `seconds`,
    counted by `perf stat` with inherited counters: every thread of theirs,
    every thread and process they start meanwhile, and those that end inside
    the window, all count. (ns, switches), or None when perf cannot count here."""
    command = ["perf", "stat", "-x,", "-e", "task-clock,context-switches",
               "-p", ",".join(str(p) for p in pids), "--", "sleep", f"{seconds:g}"]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    except OSError:
        return None
    counted = {}
    for line in done.stderr.splitlines():
        fields = line.split(",")
        if len(fields) < 3:
            continue
        event = fields[2].split(":")[0]
        try:
            value = float(fields[0])
        except ValueError:  # <not counted>, <not supported>
            continue
        if event == "task-clock":
            counted["ns"] = value * {"msec": 1e6, "usec": 1e3, "nsec": 1.0}.get(fields[1], 1e6)
        elif event == "context-switches":
            counted["switches"] = value
    if done.returncode != 0 or set(counted) != {"ns", "switches"}:
        return None
    return counted["ns"], counted["switches"]


# ---- a minimal WebSocket server on 127.0.0.1 ------------------------------------

class WsServer:
    """/ws is the chat socket the page opens; /ctl lets the benchmark ask for N reply frames."""

    GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.chat = None
        self.chats = 0
        self.lock = threading.Lock()
        self.stopped = False
        threading.Thread(target=self.accept, daemon=True).start()

    def stop(self):
        self.stopped = True
        self.sock.close()

    def accept(self):
        while not self.stopped:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    @staticmethod
    def read_exact(conn, n):
        data = b""
        while len(data) < n:
            got = conn.recv(n - len(data))
            if not got:
                raise EOFError
            data += got
        return data

    def read_frame(self, conn):
        b0, b1 = self.read_exact(conn, 2)
        length = b1 & 0x7F
        if length == 126:
            length = struct.unpack(">H", self.read_exact(conn, 2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self.read_exact(conn, 8))[0]
        mask = self.read_exact(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
        payload = bytearray(self.read_exact(conn, length))
        for i in range(len(payload)):
            payload[i] ^= mask[i % 4]
        return b0 & 0x0F, bytes(payload)

    @staticmethod
    def frame(text):
        data = text.encode()
        n = len(data)
        if n < 126:
            head = struct.pack(">BB", 0x81, n)
        elif n < 65536:
            head = struct.pack(">BBH", 0x81, 126, n)
        else:
            head = struct.pack(">BBQ", 0x81, 127, n)
        return head + data

    def control(self, conn, text):
        """A message on the control socket: "go N" sends N reply frames on the
        chat socket and answers "sent"."""
        if text.startswith("go "):
            n = int(text[3:])
            frames = b"".join(self.frame(json.dumps({"type": "reply", "text": f"Reply {i}\n\n- a\n- b\n- c"}))
                              for i in range(n))
            with self.lock:
                self.chat.sendall(frames)
            conn.sendall(self.frame("sent"))

    def serve(self, conn):
        try:
            request = b""
            while b"\r\n\r\n" not in request:
                got = conn.recv(4096)
                if not got:
                    return
                request += got
            lines = request.decode("latin-1").split("\r\n")
            path = lines[0].split()[1]
            key = next(l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:"))
            accept = base64.b64encode(hashlib.sha1(key.encode() + self.GUID).digest()).decode()
            conn.sendall(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          f"Sec-WebSocket-Accept: {accept}\r\n\r\n").encode())
            if path == "/ws":
                with self.lock:
                    self.chat = conn
                    self.chats += 1
            while True:
                opcode, payload = self.read_frame(conn)
                if opcode == 8:
                    return
                text = payload.decode(errors="replace")
                if path == "/ws" and '"session:create"' in text:
                    with self.lock:
                        conn.sendall(self.frame(json.dumps({"type": "session:created", "chatId": "bench"})))
                elif path == "/ctl":
                    self.control(conn, text)
        except (OSError, EOFError, StopIteration, IndexError):
            pass
        finally:
            conn.close()


# ---- page scripts ---------------------------------------------------------------

# Writes the program's own index.html and app.js into a full-window frame of the
# same origin, with a stand-in page-side API whose chat port is the local
# WebSocket server, and exposes renderMarkdown (its pieces joined: the whole
# reply's markup) and appendChatBubble to the benchmark. Resolves once the chat
# is connected and one message of the user is sent (the list is shown from then on).
PAGE_SETUP = r"""
const [wsPort, done] = arguments;
(async () => {
  const old = document.getElementById('bench-frame');
  if (old) old.remove();
  const html = await (await fetch('app://localhost/index.html')).text();
  let app = await (await fetch('app://localhost/app.js')).text();
  const end = app.lastIndexOf('})();');
  app = app.slice(0, end) +
    "window.__bench = {renderMarkdown: typeof renderMarkdown === 'function' ?" +
    " (md) => Array.from(renderMarkdown(md)).join('') : null," +
    " appendChatBubble: typeof appendChatBubble === 'function' ? appendChatBubble : null};\n" + app.slice(end);
  const mock = `(function(){
    const answers = {
      check_setup: {api_key_configured: true, brand_configured: false, claude_installed: true, ready: true},
      get_app_version: '0.5.4', check_for_updates: {updateAvailable: false},
      list_websites: {data: [{id: 'w1', companyName: 'Acme', name: 'acme', url: 'https://acme.test'}]},
      get_account_info: {data: {organization: {name: 'Acme Org', plan: 'pro'}, devices: []}},
      get_claude_md: '', get_mcp_servers: {}, list_custom_skills: [], get_brand_context_from_api: {data: {}},
      take_pending_deep_links: [], get_home_dir: '/home/bench', ensure_dir: null,
      start_channel_session: ${wsPort}, check_channel_ready: true};
    const nothing = () => Promise.resolve(null);
    window.__VORNA__ = {core: {invoke: (n) => Promise.resolve(n in answers ? answers[n] : null)},
      event: {listen: () => Promise.resolve(() => {}), emit: nothing},
      dialog: {open: nothing, save: nothing, message: nothing}, shell: {open: nothing},
      deepLink: {getCurrent: nothing}, app: {serviceOrigin: 'https://vorna.ai'}};
  })();`;
  const safe = (s) => s.split('</script').join('<\\/script');
  // (function replacers: the page's own text holds "$&" patterns)
  const doc = html.replace('<head>', () => '<head><base href="app://localhost/">')
    .replace('<script src="app.js"></script>', () => '<script>' + safe(mock) + '<\/script><script>' + safe(app) + '<\/script>');
  const frame = document.createElement('iframe');
  frame.id = 'bench-frame';
  frame.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647;background:#fff';
  document.body.appendChild(frame);
  // Written into the frame's first empty document: it keeps this page's origin
  // and loads nothing through the navigation guard.
  frame.contentDocument.open();
  frame.contentDocument.write(doc);
  frame.contentDocument.close();
  const deadline = performance.now() + 60000;
  while (performance.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
    const d = frame.contentDocument;
    const ui = d && d.getElementById('chat-ui');
    if (ui && !ui.classList.contains('hidden') && frame.contentWindow.__bench) {
      // Replies come after a message of the user, once the list is shown.
      frame.contentWindow.sendChat('Hello');
      const list = d.getElementById('chat-messages');
      while (performance.now() < deadline && (ui.classList.contains('centered') || list.offsetHeight === 0))
        await new Promise((r) => setTimeout(r, 50));
      await new Promise((r) => setTimeout(r, 600));
      return done(list.offsetHeight > 0 ? 'ok' : 'the chat list is not shown');
    }
  }
  done('the chat did not connect');
})().catch((e) => done('error ' + e));
"""

# A markdown reply of `lines` lines of every kind the page renders.
TEXT_OF = r"""
const kinds = ['## Heading %', 'Some **bold** text with `code` and [a link](https://e.example/%).', '- item %',
  '| a% | b% |', '|---|---|', '| x | y |', 'plain line % with *emphasis*', '> quote %', '1. step %'];
const textOf = (lines) =>
  Array.from({length: lines}, (_, i) => kinds[i % kinds.length].replace(/%/g, String(i))).join('\n');
"""

MARKDOWN = TEXT_OF + render.WHEN_SHOWN + r"""
const [lines, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const text = textOf(lines);
w.__bench.renderMarkdown(text.split('\n').slice(0, 50).join('\n'));  // warm-up
let t = performance.now();
w.__bench.renderMarkdown(text);
const render = performance.now() - t;
const list = w.document.getElementById('chat-messages');
t = performance.now();
w.__bench.appendChatBubble(text, 'assistant');
whenShown(w, list).then(() => {  // a long reply goes in over several frames
  void list.scrollHeight;
  done([render, performance.now() - t]);
});
"""

# The chat bubbles the page makes of each markdown reply and of one reply frame,
# as markup (taken from the page once, for the floor page).
MARKUP = TEXT_OF + render.WHEN_SHOWN + r"""
const [lineCounts, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
const bubble = async (text) => {
  w.__bench.appendChatBubble(text, 'assistant');
  await whenShown(w, list);
  return list.lastElementChild.outerHTML;
};
(async () => {
  const bubbles = {};
  for (const lines of lineCounts) bubbles[lines] = await bubble(textOf(lines));
  done({bubbles: bubbles, frame: await bubble('Reply 0\n\n- a\n- b\n- c')});
})();
"""

# The floor page: the least a page must do to show the same replies. The page's
# style sheet and its list, the page's bubble markup inserted as it is (for a
# reply frame, with the frame's first line put in), and the page's scroll rule:
# to the end, once before the next paint. No markdown, no other element or state.
FLOOR_SETUP = r"""
const [wsPort, frameMarkup, done] = arguments;
const old = document.getElementById('bench-frame');
if (old) old.remove();
const json = (v) => JSON.stringify(v).split('</').join('<\\/');
const doc = '<!doctype html><html><head><meta charset="utf-8"><base href="app://localhost/">' +
  '<link rel="stylesheet" href="styles.css"></head>' +
  '<body style="margin:0;height:100vh;display:flex;flex-direction:column">' +
  '<div id="chat-messages" class="chat-messages"></div><script>(function () {' +
  'const list = document.getElementById("chat-messages");' +
  'let pending = false;' +
  'function scrollListToEnd() { if (pending) return; pending = true;' +
  '  requestAnimationFrame(() => { pending = false; list.scrollTop = list.scrollHeight; }); }' +
  'function insert(markup) { const t = document.createElement("template"); t.innerHTML = markup;' +
  '  list.appendChild(t.content); scrollListToEnd(); }' +
  'const [head, tail] = ' + json(frameMarkup) + '.split("Reply 0");' +
  'const ws = new WebSocket("ws://127.0.0.1:' + wsPort + '/ws");' +
  'ws.onmessage = (e) => { const m = JSON.parse(e.data);' +
  '  if (m.type === "reply") insert(head + m.text.slice(0, m.text.indexOf("\\n")) + tail); };' +
  'window.__floor = {insert: insert, ready: new Promise((r, f) => { ws.onopen = r; ws.onerror = f; })};' +
  '})();<\/script></body></html>';
const frame = document.createElement('iframe');
frame.id = 'bench-frame';
frame.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647;background:#fff';
document.body.appendChild(frame);
frame.contentDocument.open();
frame.contentDocument.write(doc);
frame.contentDocument.close();
(async () => {
  // Its script runs once the style sheet is in.
  const deadline = performance.now() + 60000;
  while (!frame.contentWindow.__floor && performance.now() < deadline) await new Promise((r) => setTimeout(r, 50));
  await frame.contentWindow.__floor.ready;
  await new Promise((r) => setTimeout(r, 600));
  done('ok');
})().catch((e) => done('the floor page did not start: ' + e));
"""

FLOOR_INSERT = r"""
const [markup, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
const t = performance.now();
w.__floor.insert(markup);
void list.scrollHeight;
done(performance.now() - t);
"""

FRAMES = render.WHEN_SHOWN + r"""
const [wsPort, n, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
const marks = [];
let start = 0;
let count = 0;
const atEnd = () => list.scrollTop + list.clientHeight >= list.scrollHeight - 2;
const observer = new MutationObserver((records) => {
  for (const record of records)
    for (const node of record.addedNodes) if (node.classList && node.classList.contains('claude')) count += 1;
  while (marks.length < Math.floor(count / 1000)) marks.push(performance.now() - start);
  if (count >= n) {
    observer.disconnect();
    whenShown(w, list).then(() =>
      w.requestAnimationFrame(() => done({total: performance.now() - start, marks: marks, atEnd: atEnd()})));
  }
});
observer.observe(list, {childList: true});
const ctl = new WebSocket('ws://127.0.0.1:' + wsPort + '/ctl');
ctl.onopen = () => { start = performance.now(); ctl.send('go ' + n); };
ctl.onerror = () => done({error: 'control socket failed'});
"""

ROUND_TRIP = r"""
const [name, n, concurrent, done] = arguments;
const invoke = window.__VORNA__.core.invoke;
(async () => {
  await invoke(name, {});
  const t = performance.now();
  if (concurrent) await Promise.all(Array.from({length: n}, () => invoke(name, {})));
  else for (let i = 0; i < n; i++) await invoke(name, {});
  done(performance.now() - t);
})().catch((e) => done(-1));
"""


# ---- the benchmark --------------------------------------------------------------

class Bench:
    def __init__(self, args):
        self.args = args
        build = args.build_dir
        tools = args.tools_dir
        self.programs = {
            "vorna": (os.path.join(build, "desktop", "vorna"), "Vorna"),
            "reference": (os.path.join(tools, "bench", "bench-reference"), "Reference"),
        }
        self.probe = os.path.join(tools, "bench", "bench-probe")
        self.hook = os.path.join(tools, "bench", "libbench-reply-hook.so")
        service = os.path.join(build, "bench", "bench-service")
        self.service = service if os.path.exists(service) else os.path.join(tools, "bench", "bench-service")
        self.results = {}  # metric -> {"vorna": [...], "reference": [...]}
        self.units = {}
        self.baselines = {}
        self.homes = Homes()

    def add(self, metric, unit, program, value, baseline="reference"):
        """program: "vorna", or "reference" for the figure it is compared with, which
        `baseline` names (the bare program, the floor page, bare libcurl)."""
        if value is None or value < 0:
            return
        self.units[metric] = unit
        self.baselines[metric] = baseline
        self.results.setdefault(metric, {"vorna": [], "reference": []})[program].append(value)

    def order(self, run):
        names = ["vorna", "reference"]
        return names if run % 2 == 0 else names[::-1]

    def log(self, text):
        print(text, file=sys.stderr, flush=True)

    # -- start-up, memory and idle ---------------------------------------------------

    def start(self, program, home, hold=None):
        binary = self.programs[program][0]
        env = Homes.env(home)
        env.update(LD_PRELOAD=self.hook, BENCH_REPLY_MARK=REPLY_MARK)
        probe = subprocess.Popen([self.probe, str(self.args.start_timeout), "--", binary], env=env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = probe.stdout.readline().split()
        figures = {"map": -1.0, "paint": -1.0, "reply": -1.0}
        try:
            fields = dict(zip(line[0::2], line[1::2]))
            pid = int(fields.get("pid", -1))
            figures.update({k: float(fields[k]) for k in figures if k in fields})
            if hold and pid > 0:
                hold(pid)
        finally:
            probe.stdin.close()
            probe.wait()
        return figures

    def idle(self, program):
        def measure(pid):
            # A fixed settle: the start-up's last work (the page's timers, the
            # collections after it) is over by then on both sides alike.
            time.sleep(self.args.settle)
            write_back_mapped(pid)
            ui = rollup(pid)
            pids = tree(pid)
            self.add("idle UI RSS", "MiB", program, ui.get("Rss", -1024) / 1024)
            # Clean private pages (mapped files read once) come and go with what
            # else the machine does; the dirty ones are the process's own.
            self.add("idle UI private (clean + dirty)", "MiB", program,
                     (ui.get("Private_Clean", 0) + ui.get("Private_Dirty", 0)) / 1024 if ui else -1)
            self.add("idle UI private dirty", "MiB", program, ui.get("Private_Dirty", -1024) / 1024)
            self.add("idle tree PSS", "MiB", program, sum(rollup(p).get("Pss", 0) for p in pids) / 1024)
            counted = tree_counters(pids, self.args.idle_seconds)
            if counted is None:
                self.log("idle: perf stat could not count (linux-perf, perf_event_paranoid); no idle CPU figure")
                return
            ns, switches = counted
            self.add(f"idle CPU over {self.args.idle_seconds:g} s", "ms", program, ns / 1e6)
            self.add("idle context switches", "per s", program, switches / self.args.idle_seconds)
        return measure

    def startup(self):
        warm = {}
        for program in self.programs:  # a first start fills each warm data folder
            warm[program] = self.homes.new()
            self.start(program, warm[program])
        for run in range(self.args.runs):
            for program in self.order(run):
                cold = self.homes.new()
                f = self.start(program, cold)
                shutil.rmtree(cold, ignore_errors=True)
                self.add("window mapped cold", "ms", program, f["map"])
                self.add("first paint cold", "ms", program, f["paint"])
                self.add("first bridge answer cold", "ms", program, f["reply"])
            for program in self.order(run + 1):
                hold = self.idle(program) if run < self.args.idle_runs else None
                f = self.start(program, warm[program], hold)
                self.add("window mapped warm", "ms", program, f["map"])
                self.add("first paint warm", "ms", program, f["paint"])
                self.add("first bridge answer warm", "ms", program, f["reply"])
            self.log(f"start-up run {run + 1}/{self.args.runs} done")

    # -- through WebDriver: bridge and page --------------------------------------------

    def driver(self, program, home):
        binary, name = self.programs[program]
        os.environ.update(Homes.env(home))
        options = Options()
        options.binary_location = binary
        options.set_capability("browserName", name)
        driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options,
                                     service_log_path=os.devnull)
        driver.set_script_timeout(self.args.script_timeout)
        return driver

    def bridge(self):
        runs = self.args.bridge_runs or self.args.runs
        for run in range(runs):
            for program in self.order(run):
                home = self.homes.new()
                driver = self.driver(program, home)
                try:
                    self.bridge_run(driver, program)
                except WebDriverException as e:
                    self.log(f"{program}: bridge run failed: {e.msg}")
                finally:
                    driver.quit()
                    shutil.rmtree(home, ignore_errors=True)
            self.log(f"bridge run {run + 1}/{runs} done")

    def bridge_run(self, driver, program):
        n_seq, n_conc = self.args.sequential, self.args.concurrent
        for command, label in (("get_app_version", "get_app_version"), ("get_claude_md", "task")):
            ms = driver.execute_async_script(ROUND_TRIP, command, n_seq, False)
            self.add(f"bridge {n_seq} sequential {label}", "ms", program, ms)
            ms = driver.execute_async_script(ROUND_TRIP, command, n_conc, True)
            self.add(f"bridge {n_conc} concurrent {label}", "ms", program, ms)

    def page(self):
        """The program's page against the floor page, both in the program itself: a
        fresh start for each side of each run, the order alternating."""
        server = WsServer()
        try:
            markup = self.markup(server)
            if not markup:
                return
            runs = self.args.page_runs or self.args.runs
            for run in range(runs):
                for side in (["page", "floor"] if run % 2 == 0 else ["floor", "page"]):
                    home = self.homes.new()
                    driver = self.driver("vorna", home)
                    try:
                        self.page_run(driver, side, server, markup)
                    except WebDriverException as e:  # this run's remaining page figures are lost
                        self.log(f"{side}: page run failed: {e.msg}")
                    finally:
                        driver.quit()
                        shutil.rmtree(home, ignore_errors=True)
                self.log(f"page run {run + 1}/{runs} done")
        finally:
            server.stop()

    def markup(self, server):
        """What the page renders: one chat bubble of each markdown size and of a
        reply frame, which the floor page then inserts as it is."""
        home = self.homes.new()
        driver = self.driver("vorna", home)
        try:
            ready = driver.execute_async_script(PAGE_SETUP, server.port)
            if ready != "ok":
                self.log(f"page set-up failed: {ready}")
                return None
            return driver.execute_async_script(MARKUP, self.LINES)
        except WebDriverException as e:
            self.log(f"the page's markup could not be taken: {e.msg}")
            return None
        finally:
            driver.quit()
            shutil.rmtree(home, ignore_errors=True)

    LINES = [200, 2000, 20000]

    def setup(self, driver, side, server, markup):
        if side == "page":
            ready = driver.execute_async_script(PAGE_SETUP, server.port)
        else:
            ready = driver.execute_async_script(FLOOR_SETUP, server.port, markup["frame"])
        if ready != "ok":
            self.log(f"{side}: page set-up failed: {ready}")
        return ready == "ok"

    def page_run(self, driver, side, server, markup):
        program = "vorna" if side == "page" else "reference"
        if not self.setup(driver, side, server, markup):
            return
        for lines in self.LINES:
            if side == "page":
                render, insert = driver.execute_async_script(MARKDOWN, lines)
                self.add(f"renderMarkdown {lines} lines", "ms", program, render, "floor page")
            else:
                insert = driver.execute_async_script(FLOOR_INSERT, markup["bubbles"][str(lines)])
            self.add(f"reply insertion {lines} lines", "ms", program, insert, "floor page")
        for n in self.args.frames:
            if not self.setup(driver, side, server, markup):  # a fresh chat list
                return
            got = driver.execute_async_script(FRAMES, server.port, n)
            if "error" in got:
                self.log(f"{side}: {got['error']}")
                continue
            self.add(f"{n} reply frames", "ms", program, got["total"], "floor page")
            marks = got["marks"]
            if len(marks) >= 2:
                first, last = marks[0], marks[-1] - marks[-2]
                self.add(f"{n} reply frames, first 1000", "ms", program, first, "floor page")
                self.add(f"{n} reply frames, last 1000", "ms", program, last, "floor page")
                self.add(f"{n} reply frames, last/first 1000", "x", program, last / first if first > 0 else None,
                         "floor page")
            if not got["atEnd"]:
                self.log(f"{side}: the chat list was not at its end after {n} frames")

    # -- service requests, the server in a process of its own ---------------------------

    def service_request(self):
        if not os.path.exists(self.service):
            self.log("no bench-service program: skipping the service requests")
            return
        ca = os.path.join(self.homes.root, "service-ca.pem")
        server = subprocess.Popen([self.service, "serve", ca], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = server.stdout.readline().strip()
            if not port:
                self.log("the service bench server did not start")
                return
            runs = self.args.service_runs
            for run in range(runs):
                for program in self.order(run):  # a new client process each time, the first alternating
                    out = subprocess.run([self.service, program, port, ca, str(self.args.service_requests)],
                                         capture_output=True, text=True, timeout=600)
                    if out.returncode != 0:
                        self.log(f"{program}: {out.stderr.strip()}")
                        continue
                    for line in out.stdout.splitlines():
                        if line.startswith("first "):
                            self.add("service first request of a process", "ms", program, float(line.split()[1]),
                                     "bare libcurl")
                        else:
                            self.add("service request", "ms", program, float(line), "bare libcurl")
            self.log(f"service: {runs} client processes of each, {self.args.service_requests} requests after the first")
        finally:
            server.stdin.close()
            server.wait(timeout=30)

    # -- report ----------------------------------------------------------------------

    def report(self):
        def fmt(v):
            return f"{v:.3g}" if abs(v) < 100 else f"{v:.0f}"

        print()
        print(f"{'metric':44} {'vorna min/median/max':>26} {'compared min/median/max':>26} {'ratio':>6}  runs"
              "  compared with")
        lines = []
        for metric, both in self.results.items():
            unit = self.units[metric]
            baseline = self.baselines[metric]
            v, r = both["vorna"], both["reference"]
            mv = statistics.median(v) if v else None
            mr = statistics.median(r) if r else None
            ratio = f"{mv / mr:.2f}" if mv is not None and mr else "n/a"

            def spread(values, median):
                return f"{fmt(min(values))} / {fmt(median)} / {fmt(max(values))}" if values else "n/a"

            name = f"{metric} ({unit})"
            print(f"{name:44} {spread(v, mv):>26} {spread(r, mr):>26} {ratio:>6}  {len(v)}/{len(r)}  {baseline}")
            lines.append(f"{name}: vorna {fmt(mv) if v else 'n/a'} {baseline.replace(' ', '-')} "
                         f"{fmt(mr) if r else 'n/a'} ratio {ratio}")
        print()
        for line in lines:
            print(line)

    def run(self):
        groups = (self.args.only.split(",") if self.args.only else
                  ["startup", "bridge", "page", "service", "render", "answers", "timing"])
        try:
            if "startup" in groups:
                self.startup()
            if "bridge" in groups:
                self.bridge()
            if "page" in groups:
                self.page()
            if "service" in groups:
                self.service_request()
            if "render" in groups:
                render.measure(self, PAGE_SETUP, WsServer)
            if "answers" in groups:
                answers.run(self)
            if "timing" in groups:
                timing.run(self)
        finally:
            self.homes.remove()
        self.report()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True, help="the build whose desktop/vorna is measured")
    parser.add_argument("--tools-dir", required=True, help="the build holding bench/ (reference, probe, hook)")
    parser.add_argument("--runs", type=int, default=10, help="runs of each program (10)")
    parser.add_argument("--bridge-runs", type=int, help="runs for the bridge figures (--runs)")
    parser.add_argument("--page-runs", type=int, help="runs for the page figures (--runs)")
    parser.add_argument("--idle-runs", type=int, default=10, help="warm starts that also measure idle (10)")
    parser.add_argument("--idle-seconds", type=float, default=30,
                        help="idle CPU and context-switch window; shorter than 30 s the ratio swings "
                             "from about 0.5 to 3 between runs (30)")
    parser.add_argument("--settle", type=float, default=10,
                        help="wait after the start before the idle figures, at least 10 s (10)")
    parser.add_argument("--sequential", type=int, default=10000)
    parser.add_argument("--concurrent", type=int, default=1000)
    parser.add_argument("--frames", type=lambda s: [int(x) for x in s.split(",")], default=[1000, 5000],
                        help="reply frame counts (1000,5000)")
    parser.add_argument("--service-runs", type=int, default=10,
                        help="client processes of each kind for the service figures (10)")
    parser.add_argument("--service-requests", type=int, default=30,
                        help="requests of each client process after its first (30)")
    parser.add_argument("--start-timeout", type=float, default=60)
    parser.add_argument("--script-timeout", type=float, default=1800)
    parser.add_argument("--render-runs", type=int, help="runs for the render figures (--page-runs)")
    parser.add_argument("--answer-runs", type=int, help="runs for the large-answer figures (--runs, at most 5)")
    parser.add_argument("--only", help="comma-separated groups: startup,bridge,page,service,render,answers,timing")
    timing.add_arguments(parser)
    args = parser.parse_args()
    if args.settle < 10:
        parser.error("--settle: at least 10 s (the start-up's own work goes on for seconds)")
    if args.idle_seconds < 30:
        print(f"bench: --idle-seconds {args.idle_seconds:g} is under 30 s: the idle CPU and switch figures are noise",
              file=sys.stderr)
    for name in ("runs", "idle_runs"):
        if getattr(args, name) % 2:
            print(f"bench: --{name.replace('_', '-')} {getattr(args, name)} is odd: one side runs first once more",
                  file=sys.stderr)
    Bench(args).run()


if __name__ == "__main__":
    main()
