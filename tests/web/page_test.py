#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page in headless chromium, against qel-headless: the same machine on the same ticks.

Usage: page_test.py WEB_DIR QEL_HEADLESS --examples DIR --axe AXE_JS [--chromium PATH] [PageTest.test_...].
Most tests open the page with ?hold, so its clock stands still and they step it tick by tick (qel.step),
as the headless runner's virtual clock does; those of the page as an app (offline, rest, the run kept
across a reload) let it run on its own clock. The page is served from a copy of WEB_DIR with a few of the
examples under games/, for ?url=. axe-core (scripts/install-test-tools) judges its accessibility."""

import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, StaticServer  # noqa: E402


def read_wav_samples(path):
    """The 16-bit samples of a PCM WAV file's data chunk."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if chunk == b"data":
            body = data[pos + 8:pos + 8 + size]
            return list(struct.unpack("<%dh" % (len(body) // 2), body))
        pos += 8 + size + (size & 1)
    raise AssertionError("no data chunk in " + path)


# Keys as the keyboard gives them: (code, key, Windows virtual-key code).
TAB = ("Tab", "Tab", 0x09)
ENTER = ("Enter", "Enter", 0x0D)
ESC = ("Escape", "Escape", 0x1B)
SHIFT = 8  # DevTools' modifier bit
CTRL = 2


def site(web_dir, examples, folder):
    """The page's files with a few games beside them under games/ (for ?url=)."""
    shutil.copytree(web_dir, folder)
    os.makedirs(os.path.join(folder, "games"))
    for name in ("hello", "snake"):
        shutil.copy(os.path.join(examples, name + ".rkp"), os.path.join(folder, "games"))
    return folder


class PageTest(unittest.TestCase):
    web_dir = headless = chromium = examples = axe = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.site = site(cls.web_dir, cls.examples, os.path.join(cls.tmp.name, "site"))
        cls.server = StaticServer(cls.site)
        cls.browser = Browser(cls.chromium)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()
        cls.tmp.cleanup()

    def tearDown(self):
        # An exception in the page's own code fails the test that met it.
        thrown = [c for c in self.browser.console if c.startswith("exception")]
        self.browser.console.clear()
        self.assertEqual(thrown, [])

    def open(self, query="hold", width=1024, height=768, mobile=False):
        self.browser.open(self.server.url("index.html?" + query), width, height, mobile)
        self.browser.wait_for("document.documentElement.dataset.ready")

    def active(self):
        return self.browser.evaluate("document.activeElement.id || document.activeElement.tagName")

    def game_bytes(self, name):
        with open(os.path.join(self.examples, name + ".rkp"), "rb") as f:
            return f.read()

    def drop(self, name, size=None, data=(1, 2, 3, 4, 5), unreadable=False):
        """Drops a file on the picture: its bytes (or a zero-filled size), or one whose read fails."""
        self.browser.evaluate("""(() => {
            const bytes = %s ? new Uint8Array(%s) : new Uint8Array(%s);
            const f = new File([bytes], %s);
            if (%s) { f.arrayBuffer = () => Promise.reject(new Error("the disk went away")); return qel.openFile(f); }
            const dt = new DataTransfer();
            dt.items.add(f);
            document.getElementById("stage").dispatchEvent(new DragEvent("drop", {dataTransfer: dt, bubbles: true}));
        })()""" % (json.dumps(size is not None), json.dumps(size or 0), json.dumps(list(data)), json.dumps(name),
                   json.dumps(unreadable)))

    def step(self, ticks):
        self.browser.evaluate("qel.step(%d)" % ticks)

    def screen(self):
        return self.browser.evaluate("qel.screenText()")

    def run_headless(self, *args):
        result = subprocess.run([self.headless, *args], capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def headless_screen(self, *args):
        """The screen text qel-headless --text prints (its last line counts the beeps)."""
        out = self.run_headless(*args, "--text")
        return re.sub(r"beeps: \d+\n?$", "", out)

    def type_keys(self, keys, modifiers=0, hold=4):
        """Presses and releases each key by its place, held a few ticks, as a keyboard would."""
        for code, key, vk in keys:
            self.browser.key(code, key, vk, True, modifiers)
            self.step(hold)
            self.browser.key(code, key, vk, False, modifiers)
            self.step(4)

    def test_boot_screen_equals_headless(self):
        self.open()
        self.step(60)
        ticks = self.browser.evaluate("qel.ticks()")
        self.assertEqual(ticks, 60)
        page = self.screen()
        self.assertIn("QEL MONITOR", page)
        # qel-headless runs 0.25 s before its (empty) key script ends, then --run seconds: 60 ticks in all.
        self.assertEqual(page, self.headless_screen("--run", "0.95"))
        self.assertEqual(self.browser.evaluate("document.getElementById('load').textContent"), "Load…")

    def test_keys_by_place_whatever_the_layout(self):
        self.open("hold&lang=ru")
        self.assertEqual(self.browser.evaluate("document.getElementById('load').textContent"), "Открыть…")
        self.step(60)
        # A Russian layout: the keys of Q, W, E give й, ц, у; the machine sees the keys' places.
        self.type_keys([("KeyQ", "й", 0x51), ("KeyW", "ц", 0x57), ("KeyE", "у", 0x45), ("Digit7", "7", 0x37)])
        # Ctrl never reaches the machine.
        self.type_keys([("KeyA", "a", 0x41)], modifiers=2)
        self.step(10)
        self.assertRegex(self.screen(), r"\n *> QWE7\n")
        # The session's notes come worded in the page's language.
        self.browser.evaluate("document.getElementById('pause').click()")
        self.assertEqual(self.browser.evaluate("qel.note()"), "Приостановлено")
        self.browser.evaluate("document.getElementById('pause').click()")
        # The first key started the sound: the worklet plays and reports its latency for the help panel.
        self.browser.wait_for("/^\\d+ ms$/.test(document.getElementById('latency').textContent)")

    def test_game_snake_moves_under_arrows(self):
        self.open("hold&game=snake")
        heads = ",/-."  # the chomper facing right, down, left, up, next to a link of its body ("1")

        def head():
            lines = self.screen().split("\n")
            self.assertIn("QEL SNAKE", lines[0])
            for row, line in enumerate(lines[1:-1], 1):
                for col, c in enumerate(line):
                    near = [line[col - 1:col], line[col + 1:col + 2],
                            lines[row - 1][col:col + 1], lines[row + 1][col:col + 1]]
                    if c in heads and "1" in near:
                        return row, col, c
            return None

        for _ in range(100):
            self.step(10)
            if "PRESS ANY KEY TO START" in self.screen():
                break
        else:
            self.fail("the game never started:\n" + self.screen())
        # Any key starts it once its jingle is over: held until it does, as a player would.
        self.browser.key("Space", " ", 0x20, True)
        for _ in range(60):
            self.step(5)
            if "PRESS ANY KEY TO START" not in self.screen():
                break
        self.browser.key("Space", " ", 0x20, False)
        self.step(4)
        start = head()
        self.assertIsNotNone(start, "no snake:\n" + self.screen())
        self.assertEqual(start[2], ",", "the snake starts heading right")
        self.step(60)
        moved = head()
        self.assertIsNotNone(moved, "no snake:\n" + self.screen())
        self.assertEqual(moved[0], start[0])
        self.assertGreater(moved[1], start[1], "the snake moves on by itself")
        self.type_keys([("ArrowUp", "ArrowUp", 0x26)], hold=10)
        self.step(20)
        turned = head()
        self.assertIsNotNone(turned, "no snake:\n" + self.screen())
        self.assertEqual(turned[2], ".", "the snake heads up after the up arrow:\n" + self.screen())
        self.assertLess(turned[0], moved[0])

    def test_page_snapshot_loads_in_headless_and_back(self):
        self.open()
        self.step(60)
        self.type_keys([("KeyD", "d", 0x44), ("Digit0", "0", 0x30), ("Enter", "Enter", 0x0D)])
        self.step(30)
        page = self.screen()
        self.assertIn("0000", page)
        path = os.path.join(self.tmp.name, "page.qelsnap")
        with open(path, "wb") as f:
            f.write(bytes(self.browser.evaluate("qel.saveSnapshot()")))
        self.assertEqual(self.headless_screen("--load-state", path, "--run", "0.1"), page)

        # And back: a snapshot qel-headless saves loads in the page with the same screen.
        back = os.path.join(self.tmp.name, "headless.qelsnap")
        shown = self.headless_screen("--keys", "D 100<Enter>", "--run", "0.5", "--save-state", back)
        with open(back, "rb") as f:
            data = list(f.read())
        self.assertTrue(self.browser.evaluate("qel.loadSnapshot(%s, 'headless.qelsnap')" % data))
        self.step(5)
        self.assertEqual(self.screen(), shown)

    def test_saved_states_keep_the_last_ten(self):
        self.open()
        self.step(60)
        for i in range(12):
            self.type_keys([("Digit%d" % (i % 10), str(i % 10), 0x30 + i % 10)])
            self.browser.evaluate("qel.storeState()")
        states = self.browser.evaluate("qel.savedStates()")
        self.assertEqual(len(states), 10)
        self.assertTrue(all(s["game"] == "monitor" and s["size"] > 60000 for s in states), states)
        typed = self.screen()
        self.assertIn("> 012345678901", typed)
        # The oldest kept is the third saved: "012" typed.
        self.assertTrue(self.browser.evaluate("qel.restoreState(9)"))
        self.assertIn("> 012\n", self.screen())

    def test_sound_samples_match_headless_wav(self):
        self.open()
        self.step(60)
        self.assertTrue(self.browser.evaluate("qel.runExample('tones')"))
        self.step(150)  # loaded and started: the tones are playing
        # Both go on from the same snapshot, whose loading starts the synthesiser afresh on both sides.
        state = self.browser.evaluate("qel.saveSnapshot()")
        snapshot = os.path.join(self.tmp.name, "tones.qelsnap")
        with open(snapshot, "wb") as f:
            f.write(bytes(state))
        self.assertTrue(self.browser.evaluate("qel.loadSnapshot(%s)" % state))
        self.browser.evaluate("qel.captureSamples()")
        self.step(100)
        page = self.browser.evaluate("qel.takeSamples()")
        self.assertGreater(len(page), 90 * 960, "two seconds of samples at 48 000 Hz")
        self.assertGreater(max(abs(s) for s in page), 1000, "the program makes sound")
        wav = os.path.join(self.tmp.name, "tones.wav")
        self.run_headless("--load-state", snapshot, "--run", "2", "--wav", wav)
        headless = read_wav_samples(wav)
        self.assertGreaterEqual(len(headless), len(page))
        self.assertEqual(page, headless[:len(page)])

    def test_bad_rkp_dropped_shows_message_and_changes_nothing(self):
        self.open()
        self.step(60)
        before = (self.screen(), self.browser.evaluate("qel.saveSnapshot()"))
        self.browser.evaluate("""(() => {
            const dt = new DataTransfer();
            dt.items.add(new File([new Uint8Array([1, 2, 3, 4, 5])], "bad.rkp"));
            document.getElementById("stage").dispatchEvent(new DragEvent("drop", {dataTransfer: dt, bubbles: true}));
        })()""")
        note = self.browser.wait_for("qel.noteIsError() && qel.note()")
        self.assertIn("bad.rkp", note)
        self.assertIn("Cannot load", note)
        self.assertEqual((self.screen(), self.browser.evaluate("qel.saveSnapshot()")), before)
        self.step(200)
        self.assertEqual(self.screen(), before[0], "nothing is typed or loaded afterwards")

    # ---- the page as an app -------------------------------------------------------------------
    def test_installable_offline_and_updated(self):
        """Chromium finds nothing missing to install the page; a newer build's worker is offered and
        replaces the old cache; with the server stopped, a reload still shows the prompt."""
        folder = site(self.web_dir, self.examples, os.path.join(self.tmp.name, "offline"))
        b = self.browser
        server = StaticServer(folder)
        try:
            b.errors.clear()
            b.open(server.url("index.html"))
            b.wait_for("document.documentElement.dataset.prompt")
            self.assertEqual(b.send("Page.getInstallabilityErrors")["installabilityErrors"], [])
            manifest = b.send("Page.getAppManifest")
            self.assertEqual(manifest.get("errors"), [])
            self.assertIn('"file_handlers"', manifest["data"])
            first = b.wait_for("navigator.serviceWorker.ready.then(() => caches.keys())"
                               ".then((k) => k.length === 1 && caches.open(k[0]).then((c) => c.keys())"
                               ".then((r) => r.length >= 8 && k[0]))")
            # A new build: another version of the worker, which waits until the page lets it take over.
            with open(os.path.join(folder, "sw.js")) as f:
                worker = f.read()
            with open(os.path.join(folder, "sw.js"), "w") as f:
                f.write(re.sub(r'Version = "(\w+)"', 'Version = "0\\1"', worker))
            b.evaluate("navigator.serviceWorker.getRegistration().then((r) => r.update())")
            b.wait_for("qel.note() === 'A newer version of QEL is ready'")
            b.evaluate("document.querySelector('#note button').click()")
            b.wait_event("Page.loadEventFired")  # the page reloads itself under the new worker
            b.wait_for("document.documentElement.dataset.prompt")
            self.assertEqual(b.wait_for("caches.keys().then((k) => k.length === 1 && k[0] !== %s && k)" % json.dumps(first)),
                             ["qel-0" + first[4:]])
            self.assertEqual(b.errors, [], "nothing the page asks for is missing (the favicon among them)")
        finally:
            server.close()
        b.reload()
        b.wait_for("document.documentElement.dataset.prompt")
        self.assertIn("QEL MONITOR", b.evaluate("qel.screenText()"))

    def test_rests_at_the_prompt_and_when_paused(self):
        """At the prompt the page calls the session only for the cursor's blinks and draws only its band;
        paused, it sleeps until input."""
        b = self.browser
        self.open("")
        b.wait_for("document.documentElement.dataset.prompt")
        b.wait_for("qel.rest().restTicks > 0")
        before = b.evaluate("[qel.tickCost().count, qel.stats().ticks, qel.drawn().draws, qel.drawn().lines]")
        time.sleep(1.5)
        after = b.evaluate("[qel.tickCost().count, qel.stats().ticks, qel.drawn().draws, qel.drawn().lines]")
        calls, ticks, draws, lines = (a - b_ for a, b_ in zip(after, before))
        self.assertGreater(ticks, 50, "the machine runs on: 50 ticks a second")
        self.assertLess(calls, ticks / 3, "the page rests between the blinks")
        self.assertGreater(draws, 0, "the cursor blinks")
        self.assertLessEqual(lines / draws, 20, "only the cursor's band is drawn")
        b.press("Pause", "Pause", 0x13)
        b.wait_for("qel.rest().sleeping")
        count = b.evaluate("qel.tickCost().count")
        time.sleep(0.5)
        self.assertEqual(b.evaluate("qel.tickCost().count"), count, "paused, nothing runs")
        self.assertFalse(b.evaluate("qel.rest().timer"))
        b.press("Pause", "Pause", 0x13)
        b.wait_for("qel.tickCost().count > %d" % count)

    def test_run_kept_across_reload_and_started_afresh(self):
        b = self.browser
        self.open("")
        b.wait_for("document.documentElement.dataset.prompt")
        b.evaluate("qel.typeText('D0\\n')")
        b.wait_for("/> D0\\n *0000/.test(qel.screenText())")
        b.reload()
        b.wait_for("document.documentElement.dataset.ready")
        self.assertEqual(b.evaluate("qel.note()"), "The last run goes on")
        self.assertRegex(b.evaluate("qel.screenText()"), r"> D0\n *0000")
        b.evaluate("document.querySelector('#note button').click()")  # "Start afresh"
        b.wait_for("document.documentElement.dataset.prompt && /QEL MONITOR/.test(qel.screenText())")
        self.assertNotIn("0000", b.evaluate("qel.screenText()"))
        b.reload()  # the fresh run is the one kept now
        b.wait_for("document.documentElement.dataset.ready")
        self.assertNotIn("0000", b.evaluate("qel.screenText()"))
        # A kept run this build cannot load (an older build's, or damaged) is dropped, the session saying
        # why, and the page starts afresh.
        damage = b.send("Page.addScriptToEvaluateOnNewDocument", {
            "source": "localStorage.setItem('qel-run', JSON.stringify({game: 'x', data: 'AAAA'}))"})["identifier"]
        b.reload()
        b.send("Page.removeScriptToEvaluateOnNewDocument", {"identifier": damage})
        b.wait_for("document.documentElement.dataset.prompt")
        self.assertIsNone(b.evaluate("localStorage.getItem('qel-run')"))
        self.assertEqual(b.evaluate("document.querySelector('#errors span').textContent"),
                         "Snapshot refused: not a QEL snapshot: no snapshot header")

    # ---- keyboard, focus and screen readers ----------------------------------------------------
    def test_keyboard_walk(self):
        """Tab and Shift+Tab move through the bar and back to the picture; Enter on Help opens it and types
        nothing; Esc closes it; keys typed after the volume slider reach the machine; on-screen keys
        work by click()."""
        b = self.browser
        self.open()
        self.step(60)
        start = self.screen()
        self.assertEqual(self.active(), "screen")
        bar = b.evaluate("[...document.querySelectorAll('#bar button, #bar select, #bar input')].map((e) => e.id)")
        walked = []
        for _ in bar:
            b.press(*TAB, modifiers=SHIFT)
            walked.append(self.active())
        self.assertEqual(walked, bar[::-1], "Shift+Tab walks the bar backwards")
        for _ in bar:
            b.press(*TAB)
        self.assertEqual(self.active(), "screen", "and Tab comes back to the picture")
        b.press(*TAB, modifiers=SHIFT)
        self.assertEqual(self.active(), "helpButton")
        b.press(*ENTER, text="\r")
        self.assertFalse(b.evaluate("document.getElementById('help').hidden"), "Enter opens Help")
        self.assertEqual(self.active(), "helpClose", "the panel has the focus")
        b.press(*ESC)
        self.assertTrue(b.evaluate("document.getElementById('help').hidden"), "Esc closes the panel first")
        self.assertEqual(self.active(), "screen")
        self.step(20)
        self.assertEqual(self.screen(), start, "neither Enter nor Esc reached the machine")
        # The volume slider keeps its arrows; a letter goes to the machine and the focus to the picture.
        b.evaluate("document.getElementById('volume').focus()")
        b.press("ArrowLeft", "ArrowLeft", 0x25)
        self.assertEqual(b.evaluate("document.getElementById('volume').value"), "69")
        self.type_keys([("KeyD", "d", 0x44)])
        self.assertEqual(self.active(), "screen")
        # Enter on a button acts, and the focus goes back to the picture.
        b.evaluate("document.getElementById('keyboard').focus()")
        b.press(*ENTER, text="\r")
        self.assertEqual(self.active(), "screen")
        self.assertTrue(b.evaluate("document.getElementById('osk').classList.contains('shown')"))
        # On-screen keys by click(), as a screen reader activates them.
        b.evaluate("[...document.querySelectorAll('#osk button')].find((k) => k.textContent === '0').click()")
        self.step(10)
        self.assertRegex(self.screen(), r"\n *> D0\n")

    def test_screen_reader_mirror(self):
        b = self.browser
        self.open()
        self.step(60)
        self.type_keys([("KeyD", "d", 0x44), ("Digit0", "0", 0x30), ENTER])
        self.step(30)
        spoken = b.wait_for("/0000/.test(qel.spoken()) && qel.spoken()")
        self.assertNotIn("QEL MONITOR", spoken, "only the new lines are announced")
        b.evaluate("document.getElementById('readScreen').click()")
        self.assertEqual(self.active(), "screenText")
        self.assertEqual(b.evaluate("document.getElementById('screenText').textContent"), self.screen())

    def test_accessibility_axe(self):
        """axe-core finds no serious or critical fault on a desktop and a phone, with every panel open once."""
        with open(self.axe) as f:
            axe = f.read()
        panels = ["", "help", "snapshots", "tape", "textPanel"]
        faults = []
        for width, height, mobile in ((1280, 800, False), (390, 844, True)):
            self.open("hold", width, height, mobile)
            self.step(60)
            self.browser.evaluate(axe)
            self.browser.evaluate("qel.openFile(new File([new Uint8Array(3)], 'notes.txt'))")  # an error shown
            self.browser.evaluate("document.getElementById('keyboard').click(); document.getElementById('padButton').click()")
            for panel in panels:
                if panel:
                    self.browser.evaluate("document.getElementById(%s).hidden = false" % json.dumps(panel))
                found = self.browser.evaluate("""axe.run(document, {resultTypes: ["violations"]}).then((r) =>
                    r.violations.filter((v) => v.impact === "serious" || v.impact === "critical")
                     .map((v) => v.id + " (" + v.impact + "): " + v.nodes.map((n) => n.target.join(" ")).join(", ")))""")
                faults += ["%dx%d %s: %s" % (width, height, panel or "bar", f) for f in found]
                if panel:
                    self.browser.evaluate("document.getElementById(%s).hidden = true" % json.dumps(panel))
        self.assertEqual(faults, [])

    # ---- every screen size --------------------------------------------------------------------
    def test_nothing_covered_at_any_size(self):
        """Phones sideways and upright and a small window: the picture inside its stage, every control
        seen whole where it is on screen, the on-screen keyboard within 320 px; the picture as large as fits."""
        b = self.browser
        check = """(() => {
            const W = innerWidth, H = innerHeight, bad = [];
            const canvas = document.getElementById("screen").getBoundingClientRect();
            const stage = document.getElementById("stage").getBoundingClientRect();
            if (canvas.left < stage.left - 0.5 || canvas.right > stage.right + 0.5 || canvas.top < stage.top - 0.5 ||
                canvas.bottom > stage.bottom + 0.5) bad.push("the picture overflows its stage");
            for (const el of document.querySelectorAll("#bar > button, #bar > select, #bar > input, #osk button, #pad button")) {
                const r = el.getBoundingClientRect();
                if (!r.width) continue;
                if (el.closest("#osk") && (r.left < 0 || r.right > W + 0.5)) bad.push("key " + el.textContent + " clipped");
                const x = r.left + r.width / 2, y = r.top + r.height / 2;
                if (x < 0 || x > W || y < 0 || y > H) continue; // scrolled out of the bar
                const top = document.elementFromPoint(x, y);
                if (top !== el && !el.contains(top)) bad.push((el.id || el.textContent) + " covered by " + (top && (top.id || top.tagName)));
            }
            return {bad, scale: canvas.width / 480};
        })()"""
        for width, height, mobile in ((844, 390, True), (667, 375, True), (390, 844, True), (320, 568, True), (900, 600, False)):
            self.open("hold", width, height, mobile)
            self.step(60)
            for shown in ("", "keyboard", "padButton"):
                if shown:
                    b.evaluate("document.getElementById('%s').click()" % shown)
                    b.evaluate("new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))")
                result = b.evaluate(check)
                self.assertEqual(result["bad"], [], "%dx%d %s" % (width, height, shown))
                self.assertGreater(result["scale"], 0.3)
        # 900 x 600: no whole multiple fills the space within 10 %, so a fractional scale does.
        self.open("hold", 900, 600)
        scale = b.evaluate(check)["scale"]
        self.assertGreater(scale, 1.5)
        self.assertNotEqual(scale, int(scale))
        self.open("hold", 1000, 700)
        self.assertEqual(b.evaluate(check)["scale"], 2, "a whole multiple when it comes within 10 %")

    def test_dark_border(self):
        b = self.browser
        self.open()
        self.step(60)
        pixel = "Array.from(document.getElementById('screen').getContext('2d').getImageData(10, 2, 1, 1).data.slice(0, 3))"
        self.assertEqual(b.evaluate(pixel), [255, 255, 255])
        b.evaluate("document.getElementById('darkBorder').click()")
        self.assertEqual(b.evaluate(pixel), [0, 0, 0])
        b.evaluate("document.getElementById('darkBorder').click()")
        self.assertEqual(b.evaluate(pixel), [255, 255, 255])

    # ---- keys and shortcuts -------------------------------------------------------------------
    def test_diagnostics_speed_and_shortcuts(self):
        b = self.browser
        self.open()
        self.step(60)
        self.type_keys([("F5", "F5", 0x74)])
        self.browser.key("KeyA", "a", 0x41, True)
        self.step(4)
        shown = b.evaluate("qel.diagnostics()").split("\n")
        self.browser.key("KeyA", "a", 0x41, False)
        self.assertEqual(shown[0], "41", "the last key code")
        self.assertEqual(len([l for l in shown[2:] if re.fullmatch(r"[0-9A-F]{2}", l)]), 8, "the key matrix's columns")
        self.assertNotEqual(set(shown[2:]), {"00"}, "A is down in the matrix")
        self.type_keys([("F6", "F6", 0x75)])
        self.assertEqual(b.evaluate("qel.diagnostics()"), "")
        self.browser.key("F8", "F8", 0x77, True)
        self.step(20)
        self.browser.key("F8", "F8", 0x77, False)
        self.step(2)
        self.assertEqual(b.evaluate("document.getElementById('speed').textContent"), "Fast")
        b.press("F9", "F9", 0x78)
        self.assertEqual(b.evaluate("document.getElementById('speed').textContent"), "1×")
        self.assertEqual(b.evaluate("qel.stats().reached <= 1.01 && document.getElementById('speed').getAttribute('aria-pressed')"), "false")
        # Ctrl+S and Ctrl+L: the quick state; Ctrl+P pauses. None reaches the browser.
        b.evaluate("window.addEventListener('keydown', (e) => { if (e.ctrlKey) window.kept = e.defaultPrevented; })")
        self.step(10)
        b.press("KeyS", "s", 0x53, CTRL)
        self.assertTrue(b.evaluate("window.kept"))
        saved = self.screen()
        self.type_keys([("KeyX", "x", 0x58)])
        self.step(10)
        self.assertNotEqual(self.screen(), saved)
        b.press("KeyL", "l", 0x4C, CTRL)
        self.assertEqual(self.screen(), saved)
        b.press("KeyP", "p", 0x50, CTRL)
        self.assertTrue(b.evaluate("window.kept"))
        self.assertEqual(b.evaluate("document.getElementById('pause').getAttribute('aria-pressed')"), "true")

    # ---- links and input ----------------------------------------------------------------------
    def test_links_boot_their_program(self):
        b = self.browser
        hello = self.game_bytes("hello")
        link = base64.urlsafe_b64encode(hello).decode().rstrip("=")
        self.open("hold")
        self.step(60)
        self.assertTrue(b.evaluate("qel.startGame(%s, 'hello.rkp')" % list(hello)))
        self.step(200)
        expected = self.screen()
        self.assertEqual(b.evaluate("qel.link()"), self.server.url("index.html") + "?name=hello#rkp=" + link)
        for query in ("hold&rkp=" + link, "hold&name=hello#rkp=" + link, "hold&url=games/hello.rkp"):
            self.open(query)
            if "url=" in query:
                b.wait_for("qel.typing()")
            self.step(260)
            self.assertEqual(self.screen(), expected, query)
        self.assertEqual(b.evaluate("qel.link()"), self.server.url("index.html") + "?url=games%2Fhello.rkp")
        self.open("hold&game=snake")
        self.assertEqual(b.evaluate("qel.link()"), self.server.url("index.html") + "?game=snake")
        self.open("hold&url=http://example.invalid/x.rkp")
        self.assertEqual(b.evaluate("qel.note()"), "Only files from this site can be loaded: http://example.invalid/x.rkp")

    def test_files_given_by_the_system(self):
        """An installed page opens the files the system hands it (launchQueue): a game runs."""
        b = self.browser
        b.open(self.server.url("index.html?hold"),
               before="Object.defineProperty(window, 'launchQueue', {value: {setConsumer: (f) => { window.launchConsumer = f; }}});")
        b.wait_for("document.documentElement.dataset.ready")
        self.step(60)
        b.evaluate("""window.launchConsumer({files: [{getFile: () =>
            Promise.resolve(new File([new Uint8Array(%s)], "hello.rkp"))}]})""" % list(self.game_bytes("hello")))
        b.wait_for("qel.typing()")
        self.step(260)
        launched = self.screen()
        self.open()
        self.step(60)
        self.assertTrue(b.evaluate("qel.startGame(%s, 'hello.rkp')" % list(self.game_bytes("hello"))))
        self.step(260)
        self.assertEqual(launched, self.screen())
        self.assertIn("HELLO FROM QEL!", launched)

    def test_pad_keys(self):
        """The on-screen pad's arrows, Space and Enter and a game pad's reach the machine as its keys."""
        b = self.browser
        self.open()
        self.step(60)
        self.type_keys([("F5", "F5", 0x74)])
        b.evaluate("document.getElementById('padButton').click()")
        for vk, code in ((32, "20"), (37, "25"), (38, "26"), (39, "27"), (40, "28"), (13, "0D")):
            b.evaluate("document.querySelector('#pad button[data-vk=\"%d\"]').click()" % vk)
            self.step(2)
            shown = b.evaluate("qel.diagnostics()").split("\n")
            self.assertEqual(shown[0], code)
            self.assertNotEqual(set(shown[2:]), {"00"}, "the key is down in the matrix")
            self.step(10)
        self.assertRegex(self.screen(), r"\n *>\n *> *\n", "Enter reached the monitor")
        # A game pad: its d-pad and first button, polled at every tick.
        b.evaluate("""window.padButtons = Array.from({length: 16}, () => ({pressed: false}));
            navigator.getGamepads = () => [{buttons: window.padButtons, axes: [0, 0]}];
            window.dispatchEvent(new Event("gamepadconnected"))""")
        for button, code in ((0, "20"), (12, "26"), (15, "27")):
            b.evaluate("window.padButtons[%d].pressed = true" % button)
            self.step(2)
            self.assertEqual(b.evaluate("qel.diagnostics()").split("\n")[0], code)
            b.evaluate("window.padButtons[%d].pressed = false" % button)
            self.step(2)
            self.assertEqual(set(b.evaluate("qel.diagnostics()").split("\n")[2:]), {"00"}, "released")

    # ---- pictures, messages, movies -----------------------------------------------------------
    def test_notes_say_what_went_wrong_and_stay(self):
        b = self.browser
        cases = [
            (lambda: self.drop("notes.txt", data=b"just some text\n"), "notes.txt is not an RKP game"),
            (lambda: self.drop("huge.rkp", size=3 << 20), "huge.rkp is too large: 3.0 MB (at most 1 MB)"),
            (lambda: self.drop("gone.rkp", unreadable=True), "Cannot read gone.rkp: the disk went away"),
        ]
        for act, message in cases:
            self.open()
            self.step(60)
            act()
            self.assertEqual(b.wait_for("qel.noteIsError() && qel.note()"), message)
        self.open("hold&game=nosuch")
        self.assertRegex(b.evaluate("qel.note()"), r"^There is no example called “nosuch” \(there are: .*snake")
        self.step(400)  # errors stay until dismissed
        self.assertEqual(b.evaluate("document.querySelectorAll('#errors div').length"), 1)
        b.evaluate("document.querySelector('#errors button').click()")
        self.assertEqual(b.evaluate("document.querySelectorAll('#errors div').length"), 0)

    def test_sound_waits_for_a_click(self):
        """Until the browser lets the page play, the Sound button says so; a click starts the sound."""
        with Browser(self.chromium, autoplay=False) as b:
            b.open(self.server.url("index.html?game=tones"))
            b.wait_for("document.documentElement.dataset.ready")
            sound = ("[...document.getElementById('sound').children]"
                     ".find((s) => getComputedStyle(s).visibility === 'visible').textContent")
            self.assertEqual(b.wait_for(sound), "Sound: click to start")
            b.click(200, 300)
            b.wait_for(sound + " === 'Sound'")
            self.assertEqual(b.evaluate("document.getElementById('sound').getAttribute('aria-pressed')"), "true")

    def test_loads_without_layout_shift(self):
        """The bar and the picture are laid out before the module arrives: nothing moves when it does."""
        for width, height, mobile in ((390, 844, True), (1280, 800, False)):
            self.browser.open(self.server.url("index.html?hold"), width, height, mobile)
            self.browser.wait_for("document.documentElement.dataset.ready")
            shift = self.browser.evaluate("""new Promise((resolve) => {
                let sum = 0;
                new PerformanceObserver((list) => { for (const e of list.getEntries()) sum += e.value; })
                    .observe({type: "layout-shift", buffered: true});
                setTimeout(() => resolve(sum), 300);
            })""")
            self.assertLess(shift, 0.05, "%dx%d" % (width, height))

    def test_missing_module_says_so_and_stays(self):
        """Without qel.wasm the page says QEL stopped, and the message stays until dismissed."""
        folder = site(self.web_dir, self.examples, os.path.join(self.tmp.name, "broken"))
        os.remove(os.path.join(folder, "qel.wasm"))
        with StaticServer(folder) as server:
            self.browser.open(server.url("index.html"))
            message = self.browser.wait_for("document.querySelector('#errors span') && document.querySelector('#errors span').textContent")
            self.assertEqual(message, "QEL stopped: qel.wasm could not be loaded; check the connection and reload the page")
            time.sleep(6.5)  # a note would have faded by now
            self.assertTrue(self.browser.evaluate("!!document.querySelector('#errors div')"), "the error stays")
        self.browser.errors.clear()  # the missing file, and the module's abort, are this test's own
        self.browser.console.clear()

    def test_tape_panel_answered_and_cancelled(self):
        """The monitor's I asks for a tape: the panel takes the focus; a file answers it, Esc cancels it."""
        b = self.browser
        self.open()
        self.step(60)
        self.type_keys([("KeyI", "i", 0x49), ENTER])
        self.step(10)
        self.assertFalse(b.evaluate("document.getElementById('tape').hidden"))
        self.assertEqual(self.active(), "tapeChoose")
        b.evaluate("qel.answerTape(new File([new Uint8Array(%s)], 'hello.rkp'))" % list(self.game_bytes("hello")))
        b.wait_for("document.getElementById('tape').hidden")
        self.step(10)
        self.assertRegex(self.screen(), r"> I\n *[0-9A-F]{4}-[0-9A-F]{4} CHECKSUM")
        self.type_keys([("KeyI", "i", 0x49), ENTER])
        self.step(10)
        self.assertFalse(b.evaluate("document.getElementById('tape').hidden"))
        b.press(*ESC)
        self.assertTrue(b.evaluate("document.getElementById('tape').hidden"))
        self.assertEqual(self.active(), "screen")
        self.step(10)
        self.assertIn("NO FILE", self.screen())

    def test_screenshot_is_compressed(self):
        self.open()
        self.step(60)
        size = self.browser.evaluate("qel.screenshotSize()")
        self.assertLess(size, 20000, "the stored picture would be 446 808 bytes")

    def test_page_movie_replays_in_headless(self):
        b = self.browser
        self.open()
        self.step(60)
        self.assertIsNone(b.evaluate("qel.record()"))  # recording from here
        self.assertEqual(b.evaluate("document.getElementById('record').textContent"), "Stop recording")
        self.type_keys([("KeyD", "d", 0x44), ("Digit1", "1", 0x31), ("Digit0", "0", 0x30), ENTER])
        self.step(40)
        movie = bytes(b.evaluate("qel.record()"))
        shown = self.screen()
        self.assertRegex(shown, r"> D10\n *0010")
        path = os.path.join(self.tmp.name, "page.qelmov")
        with open(path, "wb") as f:
            f.write(movie)
        self.assertEqual(self.headless_screen("--replay", path), shown)
        # And the page plays it back to the same screen.
        self.open()
        self.step(5)
        self.assertTrue(b.evaluate("qel.openBytes(%s, 'page.qelmov')" % list(movie)))
        for _ in range(100):
            self.step(5)
            if b.evaluate("document.getElementById('record').textContent") == "Record":
                break
        self.assertEqual(self.screen(), shown)


def main():
    parser = argparse.ArgumentParser(description="The web page's tests in headless chromium.")
    parser.add_argument("web_dir")
    parser.add_argument("headless")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--examples", required=True, help="the built examples (.rkp)")
    parser.add_argument("--axe", required=True, help="axe-core's axe.min.js (scripts/install-test-tools)")
    parser.add_argument("tests", nargs="*", help="tests to run (PageTest.test_...), all by default")
    args = parser.parse_args()
    PageTest.web_dir, PageTest.headless, PageTest.chromium = args.web_dir, args.headless, args.chromium
    PageTest.examples, PageTest.axe = args.examples, args.axe
    if not os.path.isfile(args.axe):
        print("no %s: scripts/install-test-tools installs it (make test runs it)" % args.axe)
        return 1
    program = unittest.main(argv=sys.argv[:1] + args.tests, exit=False, verbosity=2)
    result = program.result
    if result.skipped:
        print("skipped tests count as failures here")
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
