#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page's figures: bench/web_bench.py BUILD (make bench-web).

- 8080EXM through RunMachine in WebAssembly (bench-cpu's sources built by em++ -O3) under node and under
  headless chromium, against the native bench-cpu of the same run, by wall clock and by CPU time. The
  WebAssembly program's own CPU clock reads zero, so its CPU time is taken from outside: node's
  process.cpuUsage() round the run, and chromium's main-thread time (DevTools' ThreadTime metric).
- one tick's cost on the page's main thread, with the picture drawn into the canvas (snake playing);
- the page's weight: index.html, qel.js and qel.wasm compressed with gzip -9;
- the time from navigation to the first monitor prompt drawn, in headless chromium;
- chromium's CPU at rest: all of its processes' processor time (from /proc) over a while with the page at
  the monitor's prompt, then paused, against a page that only blinks one cell of a canvas of the same
  size at the cursor's pace, all in one browser; the goal is at most 1.5 times the blink page.
On a computer shared with other work the wall-clock figures grow with its load: the best of several runs
comes nearest to the page's own cost, and the MHz ratio compares runs made one after the other."""

import gzip
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
from devtools import Browser, StaticServer  # noqa: E402

NODE_PATH = "/usr/share/nodejs"


def figure(pattern, text, what):
    m = re.search(pattern, text)
    if not m:
        raise SystemExit("web_bench: no %s in:\n%s" % (what, text[-2000:]))
    return float(m.group(1))


def cpu_tests_dir(build):
    cache = os.path.join(build, "CMakeCache.txt")
    with open(cache) as f:
        m = re.search(r"^QEL_CPU_TESTS_DIR:PATH=(.*)$", f.read(), re.M)
    return m.group(1)


def native_cpu(build, tests):
    out = subprocess.run([os.path.join(build, "bench", "bench-cpu"), tests], capture_output=True, text=True,
                         check=True).stdout
    return figure(r"wall MHz: ([\d.]+)", out, "wall MHz"), figure(r"emulated MHz: ([\d.]+)", out, "emulated MHz")


def cycles_of(out):
    return figure(r"cycles: (\d+)", out, "cycles")


def node_cpu(build, tests):
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, NODE_PATH=NODE_PATH)
    out = subprocess.run(["node", "--no-experimental-fetch", os.path.join(here, "web_cpu_node.js"),
                          os.path.join(build, "web-wasm", "bench", "bench-cpu-wasm.js"), tests],
                         capture_output=True, text=True, check=True, env=env).stdout
    if "output: as expected" not in out:
        raise SystemExit("web_bench: the exerciser under node printed something else:\n" + out[-2000:])
    cpu = figure(r"process cpu seconds: ([\d.]+)", out, "process cpu seconds")
    return figure(r"wall MHz: ([\d.]+)", out, "wall MHz"), cycles_of(out) / cpu / 1e6


Harness = """<!doctype html><meta charset="utf-8"><title>bench-cpu</title>
<script>
var benchOutput = []; // (the module has its own "out")
var Module = { print: (t) => benchOutput.push(t), printErr: (t) => benchOutput.push(t),
  onRuntimeInitialized: async () => {
    FS.mkdirTree("/cpu-tests/expected");
    for (const name of ["8080EXM.COM", "expected/8080EXM.txt"])
      FS.writeFile("/cpu-tests/" + name, new Uint8Array(await (await fetch(name)).arrayBuffer()));
    window.benchReady = true;
  } };
function runBench() { Module.callMain([]); return benchOutput.join("\\n"); }
</script>
<script src="bench-cpu-wasm.js"></script>
"""


def chromium_cpu(build, tests, browser):
    folder = tempfile.mkdtemp(prefix="qel-bench-")
    try:
        for name in ("bench-cpu-wasm.js", "bench-cpu-wasm.wasm"):
            shutil.copy(os.path.join(build, "web-wasm", "bench", name), folder)
        os.makedirs(os.path.join(folder, "expected"))
        shutil.copy(os.path.join(tests, "8080EXM.COM"), folder)
        shutil.copy(os.path.join(tests, "expected", "8080EXM.txt"), os.path.join(folder, "expected"))
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(Harness)
        with StaticServer(folder) as server:
            browser.open(server.url("index.html"))
            browser.wait_for("window.benchReady")
            browser.send("Performance.enable", {"timeDomain": "threadTicks"})
            before = thread_time(browser)
            browser.ws.settimeout(3600)  # the exerciser holds the page's thread: the answer waits for it
            out = browser.evaluate("runBench()")
            browser.ws.settimeout(browser.timeout)
            cpu = thread_time(browser) - before
    finally:
        shutil.rmtree(folder)
    if "output: as expected" not in out:
        raise SystemExit("web_bench: the exerciser in chromium printed something else:\n" + out[-2000:])
    return figure(r"wall MHz: ([\d.]+)", out, "wall MHz"), cycles_of(out) / cpu / 1e6


def thread_time(browser):
    """The page's main-thread CPU seconds."""
    metrics = browser.send("Performance.getMetrics")["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "ThreadTime")


def page_figures(web, browser):
    with StaticServer(web) as server:
        prompts = []
        for _ in range(5):
            browser.open(server.url("index.html"))
            prompts.append(float(browser.wait_for("document.documentElement.dataset.prompt")))
        browser.open(server.url("index.html?hold&game=snake"))
        browser.wait_for("document.documentElement.dataset.ready")
        browser.evaluate("qel.step(400)")  # loaded, started and playing
        browser.send("Performance.enable", {"timeDomain": "threadTicks"})
        before = thread_time(browser)
        per_tick = browser.evaluate("""(() => {
            const times = [];
            for (let i = 0; i < 1000; ++i) { const t0 = performance.now(); qel.step(1); times.push(performance.now() - t0); }
            times.sort((a, b) => a - b);
            return { min: times[0], median: times[500], mean: times.reduce((a, b) => a + b) / times.length,
                     p99: times[990] };
        })()""")
        per_tick["cpu"] = (thread_time(browser) - before) * 1000 / 1000  # ms of main-thread CPU per tick
    return prompts, per_tick


# One cell of the picture blinking as the cursor does (every 8 ticks), on a canvas scaled as the page's.
BlinkPage = """<!doctype html><meta charset="utf-8"><title>blink</title>
<style>html, body { margin: 0; height: 100%; background: #1c1c1c; } body { display: flex; align-items: center;
justify-content: center; } canvas { image-rendering: pixelated; width: WIDTHpx; height: HEIGHTpx; }</style>
<canvas width="480" height="310"></canvas>
<script>
const c = document.querySelector("canvas").getContext("2d", { alpha: false });
c.fillStyle = "#fff"; c.fillRect(0, 0, 480, 310); c.fillStyle = "#000"; c.fillRect(0, 5, 480, 300);
let on = false;
setInterval(() => { on = !on; c.fillStyle = on ? "#0f0" : "#000"; c.fillRect(60, 35, 6, 10); }, 160);
document.documentElement.dataset.ready = "1";
</script>
"""


def tree_cpu(root):
    """Processor time (user and system, in clock ticks) of a process and each of its descendants."""
    parents, times = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        pid = int(entry)
        parents[pid] = int(fields[1])
        times[pid] = int(fields[11]) + int(fields[12])
    tree, todo = set(), [root]
    while todo:
        pid = todo.pop()
        tree.add(pid)
        todo += [p for p, parent in parents.items() if parent == pid and p not in tree]
    return {p: times[p] for p in tree if p in times}


def share_of_core(browser, seconds):
    """Chromium's CPU over the next seconds, as a percentage of one core: each process's time since the
    start (a process that ends meanwhile, such as the page closed before, counts no more)."""
    before, wall0 = tree_cpu(browser.proc.pid), time.monotonic()
    time.sleep(seconds)
    after = tree_cpu(browser.proc.pid)
    ticks = sum(t - before.get(p, 0) for p, t in after.items())
    return 100 * ticks / os.sysconf("SC_CLK_TCK") / (time.monotonic() - wall0)


def rest_figures(web, browser, rounds=3, seconds=8, settle=3):
    """Chromium's share of a core at the prompt, paused, and with the blink page: rounds of each in turn
    (the browser's own occasional work falls on all three alike), added up."""
    folder = tempfile.mkdtemp(prefix="qel-blink-")
    totals = {"prompt": 0.0, "paused": 0.0, "blink": 0.0}
    try:
        with StaticServer(web) as page, StaticServer(folder) as blink:
            for _ in range(rounds):
                browser.open(page.url("index.html"))
                browser.wait_for("document.documentElement.dataset.prompt")
                size = browser.evaluate("[parseFloat(getComputedStyle(document.getElementById('screen')).width),"
                                        " parseFloat(getComputedStyle(document.getElementById('screen')).height)]")
                time.sleep(settle)
                totals["prompt"] += share_of_core(browser, seconds)
                browser.evaluate("document.getElementById('pause').click()")
                time.sleep(settle)
                totals["paused"] += share_of_core(browser, seconds)
                browser.evaluate("localStorage.clear()")  # the next round starts at the prompt again
                with open(os.path.join(folder, "index.html"), "w") as f:
                    f.write(BlinkPage.replace("WIDTH", str(size[0])).replace("HEIGHT", str(size[1])))
                browser.open(blink.url("index.html"))
                browser.wait_for("document.documentElement.dataset.ready")
                time.sleep(settle)
                totals["blink"] += share_of_core(browser, seconds)
    finally:
        shutil.rmtree(folder)
    return totals["prompt"] / rounds, totals["paused"] / rounds, totals["blink"] / rounds


def rest_numbers(web, browser):
    prompt, paused, blink = rest_figures(web, browser)
    print("chromium at rest, all processes, %% of one core (3 rounds of 8 s each): the page at the prompt %.2f %%, "
          "paused %.2f %%, the blink page %.2f %%" % (prompt, paused, blink))
    print("at the prompt / blink page: %.2fx, paused / blink page: %.2fx (goal: at most 1.5x)"
          % (prompt / blink, paused / blink))


def page_weight(web):
    total = 0
    rows = []
    for name in ("index.html", "qel.js", "qel.wasm", "sw.js", "manifest.webmanifest", "icon.svg"):
        with open(os.path.join(web, name), "rb") as f:
            data = f.read()
        packed = len(gzip.compress(data, 9))
        rows.append((name, len(data), packed))
        total += packed
    return rows, total


def page_numbers(web, browser):
    prompt, tick = page_figures(web, browser)
    print("first prompt: %.0f ms after navigation at best, %.0f ms median (5 loads)"
          % (min(prompt), statistics.median(prompt)))
    print("one tick with drawing: %.3f ms of main-thread CPU time; by wall clock %.3f ms at best, %.3f ms median, "
          "%.3f ms mean, %.3f ms p99 (1000 ticks)" % (tick["cpu"], tick["min"], tick["median"], tick["mean"], tick["p99"]))


def cpu_numbers(build, tests, browser):
    native_wall, native_cpu_mhz = native_cpu(build, tests)
    print("native bench-cpu: %.1f MHz by CPU time, %.1f MHz by wall clock" % (native_cpu_mhz, native_wall))
    for name, run in (("node", lambda: node_cpu(build, tests)), ("chromium", lambda: chromium_cpu(build, tests, browser))):
        wall, cpu = run()
        print("wasm in %s: %.1f MHz by CPU time (%.0f %% of native), %.1f MHz by wall clock (%.0f %% of native)"
              % (name, cpu, 100 * cpu / native_cpu_mhz, wall, 100 * wall / native_wall))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    parts = set(sys.argv[2:]) or {"page", "rest", "cpu"}  # web_bench.py BUILD [page] [rest] [cpu]: some of them
    web = os.path.join(build, "web")
    rows, weight = page_weight(web)
    for name, raw, packed in rows:
        print("page file %-20s %8d bytes, %7d gzip" % (name, raw, packed))
    print("page weight gzip: %.1f KB" % (weight / 1024))
    with Browser(timeout=60) as browser:
        if "page" in parts:
            page_numbers(web, browser)
        if "rest" in parts:
            rest_numbers(web, browser)
        if "cpu" in parts:
            cpu_numbers(build, cpu_tests_dir(build), browser)
    return 0


if __name__ == "__main__":
    sys.exit(main())
