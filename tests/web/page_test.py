#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The web page in headless chromium, against qel-headless: the same machine on the same ticks.

Usage: page_test.py WEB_DIR QEL_HEADLESS [--chromium PATH] [PageTest.test_...]. The page is opened with ?hold, so its clock stands
still and the tests step it tick by tick (qel.step), as the headless runner's virtual clock does."""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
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


class PageTest(unittest.TestCase):
    web_dir = headless = chromium = None

    @classmethod
    def setUpClass(cls):
        cls.server = StaticServer(cls.web_dir)
        cls.browser = Browser(cls.chromium)
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()
        cls.tmp.cleanup()

    def open(self, query="hold"):
        self.browser.open(self.server.url("index.html?" + query))
        self.browser.wait_for("document.documentElement.dataset.ready")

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


def main():
    parser = argparse.ArgumentParser(description="The web page's tests in headless chromium.")
    parser.add_argument("web_dir")
    parser.add_argument("headless")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("tests", nargs="*", help="tests to run (PageTest.test_...), all by default")
    args = parser.parse_args()
    PageTest.web_dir, PageTest.headless, PageTest.chromium = args.web_dir, args.headless, args.chromium
    program = unittest.main(argv=sys.argv[:1] + args.tests, exit=False, verbosity=2)
    result = program.result
    if result.skipped:
        print("skipped tests count as failures here")
        return 1
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
