"""Render figures of long replies, in the program's own page (WebKitGTK's
script engine and layout), called from bench.py's "render" group.

Each reply kind is about 250 KB: plain prose, mixed Markdown (headings, bold,
code spans, links, items, tables, quotes, fenced code), and prose with 5,000
links; and 10,000 against 40,000 unmatched "[" (the ratio of the two shows
whether the cost grows with the length alone, 4 for a linear rule). For each:
- render: renderMarkdown alone, the median of several calls;
- longest pause: the reply sent as a real reply frame over the chat socket;
  the longest gap between two turns of a zero-delay timer loop on the page's
  thread, from the frame being sent until the reply is painted (its parsing,
  rendering, insertion, layout and paint).
And the insertion of a 20,000-line mixed reply against a 2,000-line one (each
appendChatBubble until the whole reply is in, over as many frames as the page
takes, and the layout that then forces), as a ratio of the two.

Then, for a 250 KB mixed reply and a 20,000-line one, the time until it is all
in and painted, and the longest pause meanwhile, beside the same reply put in
at once: rendered whole, its bubble's markup inserted in one go and the list
scrolled to its end before the next paint (what the page did before it put
long replies in over several frames). The order of the two alternates.

The page puts a long reply in over several frames; its bubble carries
aria-busy until the reply is all in (WHEN_SHOWN waits for that)."""
import shutil

from selenium.common.exceptions import WebDriverException

KB = 1024

# Reply texts of about `size` bytes, built in the page (no 250 KB round trips
# through WebDriver's JSON).
TEXTS = r"""
const fill = (unit, size) => {
  const out = [];
  let n = 0, i = 0;
  while (n < size) { const s = unit(i++); out.push(s); n += s.length + 1; }
  return out.join('\n');
};
const mixedLines = ['## Heading %', 'Some **bold** text with `code` and [a link](https://e.example/%).', '- item %',
  '| a% | b% |', '|---|---|', '| x | y |', 'plain line % with *emphasis*', '> quote %', '1. step %',
  '```js', 'const v% = f(a * b * c); // # not a heading', '```'];
const texts = {
  plain: (size) => fill((i) => 'Plain line ' + i + ' of a long reply, ordinary words and nothing else to mark up.', size),
  mixed: (size) => fill((i) => mixedLines[i % mixedLines.length].replace(/%/g, String(i)), size),
  links: (size) => fill((i) => 'See [link ' + i + '](https://e.example/p/' + i + ') for it.', size),
  brackets: (count) => '['.repeat(count),
  lines: (count) => Array.from({length: count}, (_, i) => mixedLines[i % 9].replace(/%/g, String(i))).join('\n'),
};
"""

# whenShown(w, list): resolves once no reply in the list is still coming in
# (no bubble with aria-busy), at the end of the task that put the last piece in.
WHEN_SHOWN = r"""
const whenShown = (w, list) => new Promise((resolve) => {
  const shown = () => !list.querySelector('.message.claude[aria-busy]');
  if (shown()) return resolve();
  const observer = new w.MutationObserver(() => {
    if (!shown()) return;
    observer.disconnect();
    resolve();
  });
  observer.observe(list, {subtree: true, attributes: true, attributeFilter: ['aria-busy']});
});
"""

# beat(): a zero-delay timer loop of the page's thread (the script's `w`);
# `longest` is the longest gap between two of its turns, until `running` is
# false.
HEARTBEAT = r"""
let last = 0, longest = 0, running = true;
const beat = () => {
  const now = performance.now();
  longest = Math.max(longest, now - last);
  last = now;
  if (running) w.setTimeout(beat, 0);
};
"""

# The clock is coarse: a short render is timed over enough calls to take 50 ms.
RENDER = TEXTS + r"""
const [kind, size, repeats, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const text = texts[kind](size);
let calls = 1;
for (;;) {
  const t = performance.now();
  for (let i = 0; i < calls; i++) w.__bench.renderMarkdown(text);
  if (performance.now() - t >= 50 || calls >= 1 << 16) break;
  calls *= 2;
}
const times = [];
for (let i = 0; i < repeats; i++) {
  const t = performance.now();
  for (let c = 0; c < calls; c++) w.__bench.renderMarkdown(text);
  times.push((performance.now() - t) / calls);
}
times.sort((a, b) => a - b);
done({length: text.length, ms: times[Math.floor(times.length / 2)]});
"""

PAUSE = TEXTS + WHEN_SHOWN + HEARTBEAT + r"""
const [ctlPort, kind, size, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
list.textContent = '';
const text = texts[kind](size);
const observer = new w.MutationObserver(() => {
  if (!list.querySelector('.message.claude')) return;
  observer.disconnect();
  // All in, then painted: the frame after the one that shows it has begun.
  whenShown(w, list).then(() => w.requestAnimationFrame(() => w.requestAnimationFrame(() => w.setTimeout(() => {
    running = false;
    done({ms: longest});
  }, 50))));
});
observer.observe(list, {childList: true});
const ctl = new WebSocket('ws://127.0.0.1:' + ctlPort + '/ctl');
ctl.onopen = () => {
  last = performance.now();
  beat();
  ctl.send('reply ' + JSON.stringify({type: 'reply', text: text}));
};
ctl.onerror = () => done({error: 'control socket failed'});
"""

INSERT = TEXTS + WHEN_SHOWN + r"""
const [count, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
list.textContent = '';
void list.scrollHeight;
const text = texts.lines(count);
const t = performance.now();
w.__bench.appendChatBubble(text, 'assistant');
whenShown(w, list).then(() => {
  void list.scrollHeight;
  done(performance.now() - t);
});
"""


# The time from appendChatBubble until the reply is all in and painted (the
# frame after the one that shows it has begun), and the longest pause of the
# page's thread meanwhile; `atOnce` puts the same reply in at once instead.
ALL_IN = TEXTS + WHEN_SHOWN + HEARTBEAT + r"""
const [kind, size, atOnce, done] = arguments;
const w = document.getElementById('bench-frame').contentWindow;
const list = w.document.getElementById('chat-messages');
list.textContent = '';
void list.scrollHeight;
const text = texts[kind](size);
// The bubble the page makes, empty: the at-once side fills it in one go.
w.__bench.appendChatBubble('x', 'assistant');
const shell = list.lastElementChild.outerHTML.replace(/<div class="md-content">.*<\/div>/s, '<div class="md-content">');
list.textContent = '';
void list.scrollHeight;
const painted = () => new Promise((r) => w.requestAnimationFrame(() => w.requestAnimationFrame(r)));
const t = performance.now();
last = t;
beat();
let shown;
if (atOnce) {
  list.insertAdjacentHTML('beforeend', shell + w.__bench.renderMarkdown(text) + '</div></div>');
  w.requestAnimationFrame(() => { list.scrollTop = list.scrollHeight; });
  shown = painted();
} else {
  w.__bench.appendChatBubble(text, 'assistant');
  shown = whenShown(w, list).then(painted);
}
shown.then(() => {
  const ms = performance.now() - t;
  running = false;
  done({ms: ms, pause: longest, atEnd: list.scrollHeight - list.clientHeight - list.scrollTop <= 2});
});
"""

ALL_IN_CASES = [("mixed", 250 * KB, "a 250 KB mixed reply"), ("lines", 20000, "a 20000-line reply")]


def reply_server(base):
    """The bench's WebSocket server whose control socket also takes
    "reply <frame>": the frame is sent as it is on the chat socket."""

    class ReplyServer(base):
        def control(self, conn, text):
            if text.startswith("reply "):
                with self.lock:
                    self.chat.sendall(self.frame(text[len("reply "):]))
            else:
                super().control(conn, text)

    return ReplyServer


KINDS = [("plain", 250 * KB, "250 KB plain"), ("mixed", 250 * KB, "250 KB mixed Markdown"),
         ("links", 250 * KB, "250 KB, 5000 links")]
BRACKETS = [10000, 40000]


def measure(bench, page_setup, ws_server):
    """bench: the Bench (driver, add, homes, args, log); page_setup: its script
    that opens the program's page in a frame; ws_server: its WebSocket server."""
    server = reply_server(ws_server)()
    runs = bench.args.render_runs or bench.args.page_runs or bench.args.runs
    try:
        for run in range(runs):
            home = bench.homes.new()
            driver = bench.driver("vorna", home)
            try:
                ready = driver.execute_async_script(page_setup, server.port)
                if ready != "ok":
                    bench.log(f"render: page set-up failed: {ready}")
                    continue
                one_run(bench, driver, server, run)
            except WebDriverException as e:
                bench.log(f"render run failed: {e.msg}")
            finally:
                driver.quit()
                shutil.rmtree(home, ignore_errors=True)
            bench.log(f"render run {run + 1}/{runs} done")
    finally:
        server.stop()


def one_run(bench, driver, server, run=0):
    add = lambda metric, unit, value: bench.add(metric, unit, "vorna", value, "nothing")
    for kind, size, label in KINDS:
        got = driver.execute_async_script(RENDER, kind, size, 5)
        add(f"render {label}", "ms", got["ms"])
        got = driver.execute_async_script(PAUSE, server.port, kind, size)
        if "error" in got:
            bench.log(f"render: {got['error']}")
        else:
            add(f"longest pause {label}", "ms", got["ms"])
    renders = {}
    for count in BRACKETS:
        renders[count] = driver.execute_async_script(RENDER, "brackets", count, 5)["ms"]
        add(f"render {count} unmatched [", "ms", renders[count])
        got = driver.execute_async_script(PAUSE, server.port, "brackets", count)
        if "error" not in got:
            add(f"longest pause {count} unmatched [", "ms", got["ms"])
    lo, hi = BRACKETS
    if renders[lo] > 0:
        add(f"render {hi}/{lo} unmatched [", "x", renders[hi] / renders[lo])
    inserts = {count: driver.execute_async_script(INSERT, count) for count in (2000, 20000)}
    add("insertion 2000 lines", "ms", inserts[2000])
    add("insertion 20000 lines", "ms", inserts[20000])
    if inserts[2000] > 0:
        add("insertion 20000/2000 lines", "x", inserts[20000] / inserts[2000])
    for kind, size, label in ALL_IN_CASES:
        for at_once in ([False, True] if run % 2 == 0 else [True, False]):
            got = driver.execute_async_script(ALL_IN, kind, size, at_once)
            program = "reference" if at_once else "vorna"
            bench.add(f"all in, {label}", "ms", program, got["ms"], "at once")
            bench.add(f"longest pause until all in, {label}", "ms", program, got["pause"], "at once")
            if not got["atEnd"]:
                bench.log(f"render: the list was not at its end after {label}" + (" at once" if at_once else ""))
