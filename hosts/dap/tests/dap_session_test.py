#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# qel-dap driven as an editor drives it: a client of the Debug Adapter Protocol launches the loop
# program from its source, stops at a line, steps over and into, steps back, reads registers and memory,
# stops on a watched write, runs back to earlier stops, and disconnects; and a second adapter is sent
# malformed input, which it must answer without dying.
# Arguments: QEL_DAP QEL_ASM DATA_DIR [TRANSCRIPT]
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

QEL_DAP, QEL_ASM, DATA = sys.argv[1], sys.argv[2], sys.argv[3]
TRANSCRIPT = sys.argv[4] if len(sys.argv) > 4 else None
TIMEOUT = 60

# Where the loop program's lines are (data/loop.asm, data/loop.map).
LINE_LOOP, LINE_DCR, LINE_BUMP, LINE_BUMP_RET, LINE_END = 6, 7, 11, 12, 14
ADDR_LOOP, ADDR_DCR, ADDR_BUMP, ADDR_BUMP_RET, ADDR_COUNT = 0x0005, 0x0008, 0x000F, 0x0010, 0x0011


class Adapter:
    """One qel-dap process and the client's side of the protocol."""

    def __init__(self, log):
        self.proc = subprocess.Popen([QEL_DAP], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""
        self.seq = 1
        self.events = []
        self.log = log

    def write_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, command, arguments=None):
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.seq += 1
        body = json.dumps(message).encode()
        self.log.append("-> " + body.decode())
        self.write_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        return message["seq"]

    def read_message(self, deadline):
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end >= 0:
                header = self.buffer[:end].decode()
                length = int(header.split(":")[1])
                if len(self.buffer) >= end + 4 + length:
                    body = self.buffer[end + 4:end + 4 + length]
                    self.buffer = self.buffer[end + 4 + length:]
                    self.log.append("<- " + body.decode())
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message from qel-dap in %d s" % TIMEOUT)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError("qel-dap closed its output")
                self.buffer += chunk

    def request(self, command, arguments=None):
        """The response to the request; events that come meanwhile are kept."""
        seq = self.send(command, arguments)
        deadline = time.monotonic() + TIMEOUT
        while True:
            m = self.read_message(deadline)
            if m["type"] == "response" and m["request_seq"] == seq:
                return m
            self.events.append(m)

    def ok(self, command, arguments=None):
        r = self.request(command, arguments)
        assert r["success"], "%s failed: %s" % (command, r.get("message"))
        return r.get("body", {})

    def event(self, name):
        deadline = time.monotonic() + TIMEOUT
        while True:
            for i, e in enumerate(self.events):
                if e.get("event") == name:
                    return self.events.pop(i)["body"]
            self.events.append(self.read_message(deadline))

    def close(self):
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        return self.proc.wait(timeout=TIMEOUT)


class DapSession(unittest.TestCase):
    def setUp(self):
        self.log = []
        self.dir = tempfile.mkdtemp()
        for name in ("loop.asm", "loop.map", "keys.asm"):
            shutil.copy(os.path.join(DATA, name), self.dir)
        self.source = os.path.join(self.dir, "loop.asm")
        self.dap = Adapter(self.log)

    def tearDown(self):
        if self.dap.proc.poll() is None:
            self.dap.proc.kill()
            self.dap.proc.wait()
        shutil.rmtree(self.dir)
        if TRANSCRIPT:
            with open(TRANSCRIPT, "a") as f:
                f.write("# %s\n%s\n" % (self.id(), "\n".join(self.log)))

    def launch(self, **extra):
        caps = self.dap.ok("initialize", {"adapterID": "qel", "linesStartAt1": True, "columnsStartAt1": True})
        for cap in ("supportsStepBack", "supportsDataBreakpoints", "supportsReadMemoryRequest",
                    "supportsWriteMemoryRequest", "supportsSetVariable", "supportsConfigurationDoneRequest"):
            self.assertTrue(caps.get(cap), cap)
        args = {"program": self.source, "map": os.path.join(self.dir, "loop.map"), "assembler": QEL_ASM,
                "realTime": False}
        args.update(extra)
        self.dap.ok("launch", args)
        self.dap.event("initialized")

    def frame(self):
        frames = self.dap.ok("stackTrace", {"threadId": 1})["stackFrames"]
        self.assertEqual(len(frames), 1)
        return frames[0]

    def registers(self):
        scopes = self.dap.ok("scopes", {"frameId": self.frame()["id"]})["scopes"]
        self.assertEqual([s["name"] for s in scopes], ["Registers", "Flags", "Screen"])
        ref = scopes[0]["variablesReference"]
        return {v["name"]: int(v["value"], 16) for v in self.dap.ok("variables", {"variablesReference": ref})["variables"]}

    def count(self):
        body = self.dap.ok("readMemory", {"memoryReference": "0x%04X" % ADDR_COUNT, "count": 1})
        self.assertEqual(body["address"], "0x0011")
        return base64.b64decode(body["data"])[0]

    def stopped(self, reason):
        body = self.dap.event("stopped")
        self.assertEqual(body["reason"], reason, body)
        self.assertEqual(body["threadId"], 1)
        return body

    def where(self):
        """The line and PC of the stop."""
        f = self.frame()
        return f["line"], int(f["instructionPointerReference"], 16)

    def test_session_from_source(self):
        self.launch()
        answer = self.dap.ok("setBreakpoints", {"source": {"path": self.source},
                                                "breakpoints": [{"line": LINE_LOOP}, {"line": LINE_END}]})["breakpoints"]
        self.assertTrue(answer[0]["verified"])
        self.assertEqual(answer[0]["line"], LINE_LOOP)
        self.assertFalse(answer[1]["verified"], "END emits no code, and nothing follows it")
        self.dap.ok("configurationDone")

        # First round of the loop: A = 2, HL at COUNT, COUNT still 0.
        stop = self.stopped("breakpoint")
        self.assertEqual(stop["hitBreakpointIds"], [answer[0]["id"]])
        f = self.frame()
        self.assertEqual((f["line"], f["name"]), (LINE_LOOP, "LOOP"))
        self.assertEqual(os.path.realpath(f["source"]["path"]), os.path.realpath(self.source))
        regs = self.registers()
        self.assertEqual((regs["PC"], regs["A"], regs["HL"]), (ADDR_LOOP, 2, ADDR_COUNT))
        self.assertEqual(self.count(), 0)

        # next runs the CALL whole; stepping back comes back over the subroutine to the CALL, with the
        # memory it wrote as it was.
        self.dap.ok("next", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.where(), (LINE_DCR, ADDR_DCR))
        self.assertEqual(self.count(), 1)
        self.dap.ok("stepBack", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.where(), (LINE_LOOP, ADDR_LOOP))
        self.assertEqual(self.count(), 0)
        sp = self.registers()["SP"]
        # Forward again through the history: into the subroutine, and back out to its call.
        self.dap.ok("stepIn", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.where(), (LINE_BUMP, ADDR_BUMP))
        self.assertEqual(self.frame()["name"], "BUMP")
        self.assertEqual(self.registers()["SP"], sp - 2, "the return address pushed")
        self.dap.ok("stepBack", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.where(), (LINE_LOOP, ADDR_LOOP))

        # A watch on COUNT's writes: it stops after INR M, at the subroutine's RET.
        info = self.dap.ok("dataBreakpointInfo", {"name": "COUNT"})
        self.assertIn("write", info["accessTypes"])
        for ref, name in ((1, "HL"), (3, "05")):  # a register, a screen line
            self.assertIsNone(self.dap.ok("dataBreakpointInfo", {"variablesReference": ref, "name": name})["dataId"])
        watch = self.dap.ok("setDataBreakpoints", {"breakpoints": [{"dataId": info["dataId"],
                                                                    "accessType": "write"}]})["breakpoints"]
        self.assertTrue(watch[0]["verified"])
        self.dap.ok("continue", {"threadId": 1})
        stop = self.stopped("data breakpoint")
        self.assertEqual(stop["hitBreakpointIds"], [watch[0]["id"]])
        self.assertEqual(self.where(), (LINE_BUMP_RET, ADDR_BUMP_RET))
        self.assertEqual(self.count(), 1)
        # Second round: the line breakpoint with A = 1, then the watch with COUNT = 2.
        self.dap.ok("continue", {"threadId": 1})
        self.stopped("breakpoint")
        self.assertEqual(self.registers()["A"], 1)
        self.dap.ok("continue", {"threadId": 1})
        self.stopped("data breakpoint")
        self.assertEqual(self.count(), 2)

        # Back to the stops before: the second round's line breakpoint, then the first round's write.
        self.dap.ok("reverseContinue", {"threadId": 1})
        self.stopped("breakpoint")
        self.assertEqual(self.where(), (LINE_LOOP, ADDR_LOOP))
        self.assertEqual((self.registers()["A"], self.count()), (1, 1))
        self.dap.ok("reverseContinue", {"threadId": 1})
        self.stopped("data breakpoint")
        self.assertEqual(self.where(), (LINE_BUMP_RET, ADDR_BUMP_RET))
        self.assertEqual((self.registers()["A"], self.count()), (2, 1))

        # The screen: 30 lines, the monitor's command that started the program among them.
        screen = self.dap.ok("evaluate", {"expression": "screen", "context": "repl"})["result"]
        self.assertEqual(len(screen.splitlines()), 30)
        self.assertIn("G", screen)

        # Jump to a line: PC set there (an edit), the program goes on from it.
        self.assertEqual(self.dap.ok("breakpointLocations", {"source": {"path": self.source}, "line": 1,
                                                             "endLine": LINE_END})["breakpoints"],
                         [{"line": n} for n in range(4, 14)])
        targets = self.dap.ok("gotoTargets", {"source": {"path": self.source}, "line": LINE_DCR})["targets"]
        self.assertEqual(len(targets), 1)
        self.dap.ok("goto", {"threadId": 1, "targetId": targets[0]["id"]})
        self.stopped("goto")
        self.assertEqual(self.where(), (LINE_DCR, ADDR_DCR))
        self.assertEqual(self.dap.ok("gotoTargets", {"source": {"path": self.source}, "line": 1})["targets"], [])

        self.dap.ok("disconnect", {})
        self.dap.event("terminated")
        self.assertEqual(self.dap.close(), 0)

    def test_entry_instructions_and_disassembly(self):
        self.launch(stopOnEntry=True)
        self.dap.ok("setExceptionBreakpoints", {"filters": []})
        self.dap.ok("configurationDone")
        self.stopped("entry")
        self.assertEqual(self.where(), (4, 0x0000))
        # By instruction: MVI then LXI.
        self.dap.ok("stepIn", {"threadId": 1, "granularity": "instruction"})
        self.stopped("step")
        self.assertEqual(self.where(), (5, 0x0002))
        body = self.dap.ok("disassemble", {"memoryReference": "0x0002", "instructionOffset": -1,
                                           "instructionCount": 4})
        self.assertEqual([(i["address"], i["instruction"]) for i in body["instructions"]],
                         [("0x0000", "MVI A,02H"), ("0x0002", "LXI H,COUNT"), ("0x0005", "CALL BUMP"),
                          ("0x0008", "DCR A")])
        # A breakpoint by name, a stop after its hit count, the registers as evaluate gives them.
        points = self.dap.ok("setFunctionBreakpoints", {"breakpoints": [{"name": "BUMP", "hitCondition": "2"},
                                                                        {"name": "NOSUCH"}]})["breakpoints"]
        self.assertEqual([p["verified"] for p in points], [True, False])
        self.dap.ok("continue", {"threadId": 1})
        self.stopped("function breakpoint")
        self.assertEqual(self.where(), (LINE_BUMP, ADDR_BUMP))
        self.assertEqual(self.dap.ok("evaluate", {"expression": "a"})["result"], "0x01")
        at_hl = self.dap.ok("evaluate", {"expression": "[HL]", "context": "watch"})
        self.assertEqual((at_hl["result"], at_hl["memoryReference"]), ("0x01", "0x0011"), "COUNT after one round")
        for bad in ("[[HL]]", "[A]", "NOSUCH"):
            self.assertFalse(self.dap.request("evaluate", {"expression": bad})["success"], bad)
        # Edits by hand: a register, a flag and memory; the history begins afresh from them.
        self.assertTrue(self.dap.ok("variables", {"variablesReference": 1}))
        self.assertEqual(self.dap.ok("setVariable", {"variablesReference": 1, "name": "A", "value": "0x05"})["value"],
                         "0x05")
        self.assertEqual(self.dap.ok("setVariable", {"variablesReference": 1, "name": "DE", "value": "COUNT"})["value"],
                         "0x0011")
        self.assertEqual(self.dap.ok("setVariable", {"variablesReference": 2, "name": "CY", "value": "1"})["value"], "1")
        for ref, name, value in ((1, "A", "256"), (1, "Q", "1"), (2, "Z", "2"), (1, "PC", "LOST")):
            self.assertFalse(self.dap.request("setVariable", {"variablesReference": ref, "name": name,
                                                              "value": value})["success"], (name, value))
        self.dap.ok("writeMemory", {"memoryReference": "0x0011", "data": base64.b64encode(b"\x2a").decode()})
        self.assertEqual(self.count(), 0x2A)
        regs = self.registers()
        self.assertEqual((regs["A"], regs["DE"], regs["PSW"] & 1), (5, ADDR_COUNT, 1))
        self.assertFalse(self.dap.request("stepBack", {"threadId": 1})["success"], "nothing before the edit")
        self.dap.ok("stepIn", {"threadId": 1, "granularity": "instruction"})  # INR M on the edited byte
        self.stopped("step")
        self.assertEqual(self.count(), 0x2B)
        self.dap.ok("stepOut", {"threadId": 1})
        self.stopped("step")
        self.assertEqual(self.where(), (LINE_DCR, ADDR_DCR))
        self.dap.ok("disconnect", {})
        self.assertEqual(self.dap.close(), 0)

    def test_pause_and_keys_in_real_time(self):
        # The line map is the one qel-asm writes.
        self.source = os.path.join(self.dir, "keys.asm")
        self.launch(map="", realTime=True)
        self.dap.ok("setFunctionBreakpoints", {"breakpoints": [{"name": "START"}]})
        self.dap.ok("configurationDone")
        self.stopped("function breakpoint")
        self.assertEqual(self.frame()["name"], "START")
        self.assertEqual(self.where(), (6, 0x0000))
        self.dap.ok("setFunctionBreakpoints", {"breakpoints": []})
        info = self.dap.ok("dataBreakpointInfo", {"name": "KEY"})
        self.dap.ok("setDataBreakpoints", {"breakpoints": [{"dataId": info["dataId"], "accessType": "write"}]})
        for _ in range(100):  # until the program waits in the monitor for a key
            self.dap.ok("continue", {"threadId": 1})
            time.sleep(0.05)
            self.dap.ok("pause", {"threadId": 1})
            self.stopped("pause")
            if self.where()[1] >= 0xE000:
                break
        f = self.frame()
        self.assertNotIn("source", f, "paused in the monitor, which has no source")
        self.assertGreaterEqual(int(f["instructionPointerReference"], 16), 0xE000)
        self.assertEqual(self.dap.ok("evaluate", {"expression": "type Q", "context": "repl"})["result"],
                         'typing "Q"')
        self.dap.ok("continue", {"threadId": 1})
        self.stopped("data breakpoint")
        key = self.dap.ok("evaluate", {"expression": "KEY"})
        self.assertEqual(key["result"], "0x000B (holds 0x51)")
        self.assertEqual(key["memoryReference"], "0x000B")
        self.dap.ok("disconnect", {})
        self.assertEqual(self.dap.close(), 0)

    def test_conditions_and_logpoints(self):
        self.launch()
        answer = self.dap.ok("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [
            {"line": LINE_LOOP, "condition": "A == 1"},
            {"line": LINE_BUMP, "logMessage": "bump {[HL]} with A={A}, {NOSUCH}"},
            {"line": LINE_DCR, "condition": "A ~ 1"}]})["breakpoints"]
        self.assertTrue(all(b["verified"] for b in answer))
        self.assertIn("condition not understood", answer[2]["message"])
        # Without the one whose condition was not understood (it would stop every time).
        self.dap.ok("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [
            {"line": LINE_LOOP, "condition": "A == 1"},
            {"line": LINE_BUMP, "logMessage": "bump {[HL]} with A={A}, {NOSUCH}"}]})
        self.dap.ok("configurationDone")
        # The first round passes the line with A = 2 and logs its bump; the second stops.
        self.stopped("breakpoint")
        self.assertEqual((self.where(), self.registers()["A"], self.count()), ((LINE_LOOP, ADDR_LOOP), 1, 1))
        logged = [e["body"]["output"] for e in self.dap.events if e.get("event") == "output"]
        self.assertIn("bump 0x00 with A=0x02, {NOSUCH?}\n", logged)
        # A condition on a watch: the write that makes COUNT 2 (the logpoint says the second bump first).
        info = self.dap.ok("dataBreakpointInfo", {"name": "COUNT"})
        self.dap.ok("setDataBreakpoints", {"breakpoints": [{"dataId": info["dataId"], "accessType": "write",
                                                            "condition": "[COUNT] == 2"}]})
        self.dap.ok("continue", {"threadId": 1})
        self.stopped("data breakpoint")
        self.assertEqual(self.count(), 2)
        self.assertIn("bump 0x01 with A=0x01, {NOSUCH?}\n",
                      [e["body"]["output"] for e in self.dap.events if e.get("event") == "output"])
        # Back: past the logpoint and past the first round's stop that did not hold, to the second round's.
        self.dap.ok("reverseContinue", {"threadId": 1})
        self.stopped("breakpoint")
        self.assertEqual((self.where(), self.registers()["A"], self.count()), ((LINE_LOOP, ADDR_LOOP), 1, 1))
        self.dap.ok("reverseContinue", {"threadId": 1})
        self.stopped("step")  # no stop before it: the oldest moment kept, in the monitor's start-up
        self.assertGreaterEqual(self.where()[1], 0xE000)
        self.dap.ok("disconnect", {})
        self.assertEqual(self.dap.close(), 0)

    def test_run_without_debugging(self):
        self.launch(noDebug=True, stopOnEntry=True)
        answer = self.dap.ok("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [{"line": LINE_LOOP}]})
        self.assertFalse(answer["breakpoints"][0]["verified"])
        self.dap.ok("configurationDone")
        for _ in range(100):  # until the program has run through, back to the monitor
            time.sleep(0.05)
            self.dap.ok("pause", {"threadId": 1})
            self.stopped("pause")  # every stop a pause: neither the entry nor the line stops it
            if self.count() == 2:
                break
            self.dap.ok("continue", {"threadId": 1})
        self.assertEqual(self.count(), 2)
        self.dap.ok("disconnect", {})
        self.assertEqual(self.dap.close(), 0)

    def test_assembler_without_line_maps(self):
        # An assembler that refuses --map: the program still runs, debugged by names and addresses.
        fake = os.path.join(self.dir, "old-asm")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nfor a in "$@"; do [ "$a" = --map ] && { echo "--map: unknown option" >&2; exit 2; }; done\n'
                    'exec "%s" "$@"\n' % os.path.abspath(QEL_ASM))
        os.chmod(fake, 0o755)
        self.launch(map="", assembler=fake)
        out = self.dap.event("output")
        self.assertIn("writes no line map", out["output"])
        answer = self.dap.ok("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [{"line": LINE_LOOP}]})
        self.assertFalse(answer["breakpoints"][0]["verified"])
        self.dap.ok("setFunctionBreakpoints", {"breakpoints": [{"name": "LOOP"}]})
        self.dap.ok("configurationDone")
        self.stopped("function breakpoint")
        f = self.frame()
        self.assertEqual((f["name"], f["line"], f["instructionPointerReference"]), ("LOOP", 0, "0x0005"))
        self.assertNotIn("source", f)
        self.dap.ok("disconnect", {})
        self.assertEqual(self.dap.close(), 0)

    def test_malformed_input_is_refused(self):
        dap = self.dap
        for raw in (b"Content-Length: abc\r\n\r\n",
                    b"Content-Type: json\r\n\r\n",
                    b"Content-Length: 5\r\n\r\n{bad}",
                    b"Content-Length: 99999999999\r\n\r\n",
                    b"Content-Length: 2001\r\n\r\n" + b"[" * 2000 + b"]",
                    b"Content-Length: 2\r\n\r\n[]",
                    b"Content-Length: 10\r\n\r\n\"\\ud800\"  "):
            dap.write_raw(raw)
            out = dap.event("output")
            self.assertEqual(out["category"], "stderr")
            self.log.append("   (" + out["output"].strip() + ")")
        r = dap.request("noSuchRequest", {})
        self.assertFalse(r["success"])
        r = dap.request("stackTrace", {"threadId": 1})
        self.assertFalse(r["success"], "nothing launched yet")
        r = dap.request("launch", {"program": os.path.join(self.dir, "missing.rkp")})
        self.assertFalse(r["success"])
        self.assertIn("missing.rkp", r["message"])
        self.assertTrue(dap.ok("initialize", {})["supportsStepBack"])
        self.assertEqual(dap.close(), 0, "the end of its input ends it")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
