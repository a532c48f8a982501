"""Large answers through the bridge (bench.py's group `answers`).

Each run starts the program through WebKitWebDriver in a new home whose agent
files are large: CLAUDE.md (get_claude_md answers it as one string) and mcp.json
(get_mcp_servers answers it as a JSON value), so the answers take the road of
every task answer: written out on a worker, handed to the page. Figures, each
beside what it is compared with:
- one answer's peak growth: how much the UI process's peak resident memory
  (VmHWM) rises over one 15.9 MiB answer, against the answer's size;
- ten answers: the peak after ten such answers in a row (each awaited), against
  the peak after the first;
- mixed answers: the peak after a sequence of answers of other shapes (wide
  arrays, long strings, many keys, escapes, ~8 MiB each), against the peak
  before them;
- pause: the longest gap between answers of an immediate command asked back to
  back while a 15.9 MiB answer arrives, against the same loop with no large
  answer. The gap covers the UI process's main thread and the page's own thread
  (which reads the answer), so it bounds the main thread's pause from above."""
import json
import os
import shutil

from selenium.common.exceptions import WebDriverException

ANSWER_BYTES = 16_672_001  # "[0,…]" with 8,336,000 zeros: ~15.9 MiB

CALL = r"""
const [name, done] = arguments;
window.__VORNA__.core.invoke(name, {}).then((v) => done(typeof v === 'string' ? v.length : 'value'),
                                            (e) => done('err ' + e));
"""

# An immediate command asked back to back while `name` is answered; the longest
# gap between two answers, in ms.
PAUSE = r"""
const [name, done] = arguments;
const invoke = window.__VORNA__.core.invoke;
(async () => {
  let running = true;
  let longest = 0;
  const loop = (async () => {
    let last = performance.now();
    while (running) {
      await invoke('get_app_version', {});
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }
  })();
  if (name) await invoke(name, {});
  else for (let i = 0; i < 200; i++) await invoke('get_app_version', {});
  running = false;
  await loop;
  done(longest);
})().catch((e) => done(-1));
"""


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def ui_pid(driver, binary):
    """The program's process among the driver's children."""
    want = os.path.realpath(binary)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == driver.service.process.pid and os.readlink(f"/proc/{entry}/exe") == want:
                return int(entry)
        except (OSError, ValueError, IndexError):
            pass
    return -1


def write_agent_file(home, name, text):
    folder = os.path.join(home, ".claude")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)


def zeros_text():
    return "[" + ",".join(["0"] * ((ANSWER_BYTES - 1) // 2)) + "]"


def mixed_texts():
    """Answers of other shapes, ~8 MiB each, as mcp.json texts."""
    n = 8 << 20
    return [
        json.dumps([[i, i * 0.5, "x"] for i in range(n // 24)], separators=(",", ":")),
        json.dumps({"s": "y" * (n - 8)}),
        json.dumps({f"key{i:07d}": i for i in range(n // 20)}, separators=(",", ":")),
        json.dumps({"e": "\"\\\n\u00e9\u2028<" * (n // 24)}, ensure_ascii=False),
    ]


def one_run(bench, driver, pid, home, run):
    def call(name):
        return driver.execute_async_script(CALL, name)

    base = peak_kib(pid)
    if call("get_claude_md") != ANSWER_BYTES:
        bench.log("answers: the large answer did not arrive")
        return
    first = peak_kib(pid)
    bench.add("answer peak growth, one 15.9 MiB answer", "MiB", "vorna", (first - base) / 1024, "answer size")
    bench.add("answer peak growth, one 15.9 MiB answer", "MiB", "reference", ANSWER_BYTES / 2**20, "answer size")
    for _ in range(9):
        call("get_claude_md")
    bench.add("UI peak after ten 15.9 MiB answers", "MiB", "vorna", peak_kib(pid) / 1024, "peak after one")
    bench.add("UI peak after ten 15.9 MiB answers", "MiB", "reference", first / 1024, "peak after one")

    before = peak_kib(pid)
    for text in mixed_texts():
        write_agent_file(home, "mcp.json", text)
        call("get_mcp_servers")
    bench.add("UI peak after four mixed 8 MiB answers", "MiB", "vorna", peak_kib(pid) / 1024, "peak before")
    bench.add("UI peak after four mixed 8 MiB answers", "MiB", "reference", before / 1024, "peak before")

    for name, side in ((None, "reference"), ("get_claude_md", "vorna")) if run % 2 == 0 else \
            (("get_claude_md", "vorna"), (None, "reference")):
        bench.add("longest pause while a 15.9 MiB answer arrives", "ms", side,
                  driver.execute_async_script(PAUSE, name), "no large answer")


def run(bench):
    runs = bench.args.answer_runs or min(bench.args.runs, 5)
    zeros = zeros_text()
    binary = bench.programs["vorna"][0]
    for r in range(runs):
        home = bench.homes.new()
        write_agent_file(home, "CLAUDE.md", zeros)
        driver = bench.driver("vorna", home)
        try:
            pid = ui_pid(driver, binary)
            if pid < 0:
                bench.log("answers: the program's process was not found")
            else:
                one_run(bench, driver, pid, home, r)
        except WebDriverException as e:
            bench.log(f"answers run failed: {e.msg}")
        finally:
            driver.quit()
            shutil.rmtree(home, ignore_errors=True)
        bench.log(f"answers run {r + 1}/{runs} done")
