# SPDX-License-Identifier: MIT
"""A small driver for headless chromium over the DevTools protocol: start the browser, open a page,
evaluate JavaScript in it, send key events. Used by the web page's tests and benchmarks."""

import http.server
import json
import os
import shutil
import socketserver
import subprocess
import tempfile
import threading
import time

import websocket


class DevToolsError(RuntimeError):
    pass


class Browser:
    """Headless chromium with a DevTools connection to one page."""

    def __init__(self, chromium="chromium", timeout=30.0, extra_args=(), autoplay=True):
        """autoplay: pages may play sound before the user has clicked or typed (else, as browsers do
        by default, only after)."""
        self.timeout = timeout
        self.profile = tempfile.mkdtemp(prefix="qel-chromium-")
        args = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking", "--mute-audio",
                "--remote-debugging-port=0", "--user-data-dir=" + self.profile, *extra_args]
        if autoplay:
            args.append("--autoplay-policy=no-user-gesture-required")
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # chromium refuses to run as root with its sandbox
        args.append("about:blank")
        self.log = tempfile.TemporaryFile()  # chromium's messages, read only if it fails to start
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.log)
        # No Origin header: chromium takes DevTools connections without one from any client.
        self.ws = websocket.create_connection(self._browser_url(), timeout=timeout, suppress_origin=True)
        self.next_id = 0
        self.events = []
        self.session = self.target = None
        self.console = []
        self.errors = []  # the page's errors the browser logs (a failed request, a refused resource)

    def _browser_url(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.log.seek(0)
                raise DevToolsError("chromium exited: " + self.log.read().decode(errors="replace")[-2000:])
            try:
                with open(port_file) as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[1]:
                    return "ws://127.0.0.1:%s%s" % (lines[0].strip(), lines[1].strip())
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise DevToolsError("chromium did not open its DevTools port")

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- the protocol ---------------------------------------------------------------------------
    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        self.ws.send(json.dumps(message))
        while True:
            reply = json.loads(self.ws.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise DevToolsError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            self._event(reply)

    def _event(self, message):
        method = message.get("method", "")
        if method == "Log.entryAdded" and message["params"]["entry"].get("level") == "error":
            entry = message["params"]["entry"]
            self.errors.append("%s %s" % (entry.get("text", ""), entry.get("url", "")))
        elif method == "Runtime.consoleAPICalled":
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in message["params"]["args"]))
        elif method == "Runtime.exceptionThrown":
            self.console.append("exception: " + json.dumps(message["params"]["exceptionDetails"])[:2000])
        else:
            self.events.append(message)

    def open(self, url, width=1024, height=768, mobile=False, before=None):
        """Opens url in a new page (closing the one before) and waits for its load event; mobile: a
        phone's screen with touch; before: a script run in the page before its own."""
        if self.session:
            self.send("Target.closeTarget", {"targetId": self.target}, session=False)
            self.session = None
        self.target = target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)["targetId"]
        self.session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True},
                                 session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Log.enable")
        if before:
            self.send("Page.addScriptToEvaluateOnNewDocument", {"source": before})
        self.resize(width, height, mobile)
        self.events.clear()
        self.send("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")

    def resize(self, width, height, mobile=False):
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": mobile})
        self.send("Emulation.setTouchEmulationEnabled", {"enabled": mobile, "maxTouchPoints": 5 if mobile else 1})

    def reload(self):
        self.events.clear()
        self.send("Page.reload", {"ignoreCache": False})
        self.wait_event("Page.loadEventFired")

    def wait_event(self, method):
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            for e in self.events:
                if e.get("method") == method:
                    self.events.remove(e)
                    return e.get("params", {})
            self._event(json.loads(self.ws.recv()))
        raise DevToolsError("no " + method)

    def evaluate(self, expression, await_promise=True):
        """The value of a JavaScript expression in the page (JSON-able values only)."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": await_promise})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError("%s: %s" % (expression[:80], text))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=None):
        """Polls until the expression is truthy; returns its value."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise DevToolsError("timed out waiting for " + expression)
            time.sleep(0.02)

    def key(self, code, key, vk, down, modifiers=0, text=None):
        """A key event as the keyboard gives it: its place (code), its character (key) and its
        Windows virtual-key code; text, when given, is the character it types (a key press whose
        default action the page may keep, as Enter on a button)."""
        params = {"type": "keyUp", "code": code, "key": key,
                  "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk, "modifiers": modifiers}
        if down:
            params["type"] = "keyDown" if text is not None else "rawKeyDown"
            if text is not None:
                params["text"] = params["unmodifiedText"] = text
        self.send("Input.dispatchKeyEvent", params)

    def press(self, code, key, vk, modifiers=0, text=None):
        self.key(code, key, vk, True, modifiers, text)
        self.key(code, key, vk, False, modifiers)

    def click(self, x, y):
        """A mouse click at a point of the page, as a user's (it lets the page play sound)."""
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def screenshot(self, path):
        import base64
        data = self.send("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


class StaticServer:
    """A plain static file server for a folder on 127.0.0.1 (the page needs nothing more)."""

    def __init__(self, folder):
        folder = os.path.abspath(folder)

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                pass

        Handler.extensions_map = dict(Handler.extensions_map, **{".wasm": "application/wasm", ".js": "text/javascript"})
        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
