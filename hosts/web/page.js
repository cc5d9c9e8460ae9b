// SPDX-License-Identifier: MIT
// The page's glue, appended to qel.js: events in (keys, files, the bar), frames and samples out. The
// machine, its pacing, the key latch, the typing engine, snapshots and screenshots are the session's
// (page_api.cpp); this only carries bytes between it and the browser.
//
// The clock: the page counts ticks and hands the session tick x 20 ms, as the headless runner does, so
// a run is the same whatever the browser's timing. requestAnimationFrame decides how many ticks are due
// by the page's clock; a page that falls behind catches up at most MaxCatchUpTicks and drops the rest,
// and a hidden page runs nothing and catches nothing up.
(function () {
  "use strict";

  const TickMs = 20;
  const TickNs = 20e6;
  const MaxCatchUpTicks = 5; // the session's own bound on a burst: 0.1 s of emulated time
  const FastSpeed = 1000;    // the desktop's top speed; the session bounds each tick's share of host time
  const SampleRate = 48000;
  const SnapshotsKept = 10;
  const Width = 480, Height = 310;

  // ---- words ---------------------------------------------------------------------------------
  const Words = {
    en: {
      load: "Load…", loadTip: "Load a game (.rkp) and run it; files can be dropped on the picture too",
      examples: "Examples", examplesTip: "Run a bundled example program", pause: "Pause", resume: "Resume", rewind: "◀◀ Rewind",
      rewindTip: "Hold to run the picture backwards; let go to play on from there",
      reset: "Reset", resetTip: "Power off and on again: memory cleared", speedTip: "Normal speed or as fast as it goes",
      fast: "Fast", sound: "Sound", volume: "Volume", snapSave: "Save state", snapLoad: "Load state…",
      screenshot: "Screenshot", paste: "Paste", pasteTip: "Type the clipboard's text (Ctrl+V)",
      copy: "Copy", copyTip: "Put the screen's text on the clipboard (Ctrl+C)", keyboard: "Keyboard",
      fullscreen: "Full screen", help: "Help", helpTitle: "QEL in the browser",
      helpIntro: "An 8-bit home computer with an Intel 8080. Type to its monitor, or load a game.",
      helpKeys: "the machine's keys, where they sit on a PC keyboard, whatever its layout",
      helpEsc: "restart the monitor (the program is left in memory)",
      helpPaste: "type the clipboard's text; copy the screen's text",
      helpDropKey: "Drop a file", helpDrop: ".rkp: load and run it; .qelsnap: load the state",
      helpGame: "in the address: start that example", latency: "Sound latency:", tickCost: "One tick:",
      close: "Close", cancel: "Cancel", snapTitle: "Saved states", snapFromFile: "From a file…",
      snapNone: "No saved states yet.", snapRestore: "Load", snapDownload: "Download",
      tapeTitle: "The tape", tapeText: "The monitor is reading a tape. Choose an .rkp file, or cancel.",
      tapeChoose: "Choose a file…", cannotLoad: "Cannot load {0}: {1}", notRkp: "not an .rkp file",
      saved: "State saved: {0}", tapeSaved: "The block {0} is saved as {1}",
      noStorage: "The browser keeps no saved states here ({0}); use Download.",
      pasteSkipped: "{0} characters have no key and were left out", audioOff: "no sound",
      noWasm: "This browser cannot run QEL (no WebAssembly).", copied: "The screen's text is on the clipboard",
      failed: "QEL stopped: {0}",
    },
    ru: {
      load: "Открыть…", loadTip: "Загрузить игру (.rkp) и запустить; файл можно и бросить на картинку",
      examples: "Примеры", examplesTip: "Запустить пример из комплекта", pause: "Пауза", resume: "Продолжить", rewind: "◀◀ Назад",
      rewindTip: "Удерживайте, чтобы изображение шло назад; отпустите — игра пойдёт дальше с этого места",
      reset: "Сброс", resetTip: "Выключить и включить: память очищается", speedTip: "Обычная скорость или как можно быстрее",
      fast: "Быстро", sound: "Звук", volume: "Громкость", snapSave: "Сохранить", snapLoad: "Восстановить…",
      screenshot: "Снимок", paste: "Вставить", pasteTip: "Напечатать текст из буфера обмена (Ctrl+V)",
      copy: "Копировать", copyTip: "Скопировать текст экрана в буфер обмена (Ctrl+C)", keyboard: "Клавиатура",
      fullscreen: "Во весь экран", help: "Справка", helpTitle: "QEL в браузере",
      helpIntro: "8-битный домашний компьютер на Intel 8080. Пишите монитору или загрузите игру.",
      helpKeys: "клавиши машины — там же, где на клавиатуре ПК, при любой раскладке",
      helpEsc: "перезапуск монитора (программа остаётся в памяти)",
      helpPaste: "напечатать текст из буфера; скопировать текст экрана",
      helpDropKey: "Бросьте файл", helpDrop: ".rkp — загрузить и запустить; .qelsnap — восстановить состояние",
      helpGame: "в адресе: запустить этот пример", latency: "Задержка звука:", tickCost: "Один такт:",
      close: "Закрыть", cancel: "Отмена", snapTitle: "Сохранённые состояния", snapFromFile: "Из файла…",
      snapNone: "Сохранённых состояний пока нет.", snapRestore: "Восстановить", snapDownload: "Скачать",
      tapeTitle: "Магнитофон", tapeText: "Монитор читает ленту. Выберите файл .rkp или отмените.",
      tapeChoose: "Выбрать файл…", cannotLoad: "Не удалось загрузить {0}: {1}", notRkp: "это не файл .rkp",
      saved: "Состояние сохранено: {0}", tapeSaved: "Блок {0} сохранён в {1}",
      noStorage: "Браузер не хранит здесь состояния ({0}); скачайте файл.",
      pasteSkipped: "Пропущено символов без клавиши: {0}", audioOff: "звука нет",
      noWasm: "Этот браузер не может запустить QEL (нет WebAssembly).", copied: "Текст экрана скопирован",
      failed: "QEL остановлен: {0}",
    },
  };

  const params = new URLSearchParams(location.search);
  const lang = (params.get("lang") || (navigator.languages && navigator.languages[0]) || navigator.language || "en")
    .toLowerCase().startsWith("ru") ? "ru" : "en";
  const W = Words[lang];
  function t(key, ...args) {
    return (W[key] || Words.en[key] || key).replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)]));
  }
  function fmt(x) { return Number.isInteger(x) ? String(x) : x.toFixed(x < 10 ? 2 : 1); }

  // ---- the module's memory -------------------------------------------------------------------
  function withString(s, fn) {
    const n = lengthBytesUTF8(s) + 1;
    const p = _malloc(n);
    stringToUTF8(s, p, n);
    try { return fn(p); } finally { _free(p); }
  }
  function withBytes(bytes, fn) {
    const p = _malloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, p);
    try { return fn(p, bytes.length); } finally { _free(p); }
  }
  function takeBytes(size) {
    return HEAPU8.slice(_qel_bytes(page), _qel_bytes(page) + size);
  }

  // ---- state ---------------------------------------------------------------------------------
  let page = 0;
  let tick = 0;          // ticks run; the session's clock is tick x 20 ms
  let origin = 0;        // performance.now() of tick 0
  let held = false;      // the page's clock is stopped: only step() runs ticks
  let loopId = 0;
  let waitShown = 0;     // the wait whose panel is up
  let game = "monitor";  // names saved states
  let capture = null;    // samples kept for a caller of captureSamples
  let firstPromptMs = -1;
  const tickCost = { count: 0, sumMs: 0, maxMs: 0 };
  const keysDown = new Map(); // KeyboardEvent.code -> virtual-key code sent down
  const codeCache = new Map();
  let canvas, ctx2d, image;

  // ---- sound ---------------------------------------------------------------------------------
  // The worklet keeps a queue of the session's samples and plays it at 48 000 Hz; it starts once a few
  // ticks are queued, and when the queue runs dry it eases the last level to rest instead of jumping.
  const WorkletSource = `
class QelSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = []; this.pos = 0; this.queued = 0; this.level = 0; this.playing = false; this.frames = 0;
    this.port.onmessage = (e) => {
      if (e.data.clear) { this.chunks = []; this.pos = 0; this.queued = 0; this.playing = false; return; }
      this.chunks.push(e.data); this.queued += e.data.length;
      while (this.queued > ${SampleRate / 5} && this.chunks.length > 1) {
        this.queued -= this.chunks[0].length - this.pos; this.chunks.shift(); this.pos = 0;
      }
    };
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.playing && this.queued >= ${SampleRate / 25}) this.playing = true;
    for (let i = 0; i < out.length; ++i) {
      if (this.playing && this.queued > 0) {
        const c = this.chunks[0];
        this.level = c[this.pos++]; --this.queued;
        if (this.pos >= c.length) { this.chunks.shift(); this.pos = 0; }
      } else {
        this.playing = false; this.level *= 0.995;
      }
      out[i] = this.level;
    }
    if ((this.frames += out.length) >= ${SampleRate / 4}) { this.frames = 0; this.port.postMessage(this.queued); }
    return true;
  }
}
registerProcessor("qel-sound", QelSound);
`;
  const audio = { ctx: null, node: null, gain: null, on: true, volume: 0.7, queued: 0, starting: false };

  function startAudio() {
    if (audio.ctx || audio.starting || !window.AudioContext || !window.AudioWorkletNode) {
      if (audio.ctx && audio.ctx.state === "suspended" && !document.hidden) audio.ctx.resume();
      return;
    }
    audio.starting = true;
    const ctx = new AudioContext({ sampleRate: SampleRate, latencyHint: "interactive" });
    const url = URL.createObjectURL(new Blob([WorkletSource], { type: "text/javascript" }));
    ctx.audioWorklet.addModule(url).then(() => {
      const node = new AudioWorkletNode(ctx, "qel-sound", { numberOfInputs: 0, outputChannelCount: [1] });
      const gain = ctx.createGain();
      gain.gain.value = audio.on ? audio.volume : 0;
      node.connect(gain).connect(ctx.destination);
      node.port.onmessage = (e) => { audio.queued = e.data; showLatency(); };
      Object.assign(audio, { ctx, node, gain });
      ctx.resume();
    }).catch(() => { byId("latency").textContent = t("audioOff"); })
      .finally(() => { audio.starting = false; URL.revokeObjectURL(url); });
  }
  function setGain() {
    if (audio.gain) audio.gain.gain.setTargetAtTime(audio.on ? audio.volume : 0, audio.ctx.currentTime, 0.02);
  }
  function showLatency() {
    if (!audio.ctx) return;
    const s = (audio.ctx.baseLatency || 0) + (audio.ctx.outputLatency || 0) + audio.queued / SampleRate;
    byId("latency").textContent = Math.round(s * 1000) + " ms";
  }
  function feedSamples() {
    const n = _qel_sample_count(page);
    if (n === 0) return;
    const p = _qel_samples(page) >> 1;
    const samples = HEAP16.subarray(p, p + n);
    if (capture) capture.push(Int16Array.from(samples));
    if (!audio.node || !audio.on || document.hidden) return;
    const f = new Float32Array(n);
    for (let i = 0; i < n; ++i) f[i] = samples[i] / 32768;
    audio.node.port.postMessage(f, [f.buffer]);
  }

  // ---- ticks and the picture -----------------------------------------------------------------
  function nowNs() { return tick * TickNs; }

  function runTick() {
    const t0 = performance.now();
    ++tick;
    const r = _qel_tick(page, nowNs());
    feedSamples();
    const cost = performance.now() - t0;
    tickCost.count++; tickCost.sumMs += cost; tickCost.maxMs = Math.max(tickCost.maxMs, cost);
    answerWait((r >> 4) & 15);
    takeNotes();
    return (r & 1) !== 0;
  }

  function draw() {
    const p = _qel_frame_rgba(page);
    if (image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== p)
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, p, Width * Height * 4), Width, Height);
    ctx2d.putImageData(image, 0, 0);
    if (firstPromptMs < 0 && PromptLine.test(screenText())) {
      firstPromptMs = performance.now();
      document.documentElement.dataset.prompt = String(Math.round(firstPromptMs));
      document.documentElement.dataset.promptTick = String(tick);
    }
  }
  // The monitor's prompt: a line that holds the prompt sign alone.
  const PromptLine = /(^|\n) *> *(\n|$)/;

  function loop(now) {
    loopId = requestAnimationFrame(loop);
    if (held) return;
    let due = Math.floor((now - origin) / TickMs);
    if (due - tick > MaxCatchUpTicks) {
      origin = now - (tick + MaxCatchUpTicks) * TickMs;
      due = tick + MaxCatchUpTicks;
    }
    let drawn = false;
    while (tick < due) drawn = runTick() || drawn;
    if (drawn) draw();
  }
  // The monitor's start-up up to its first frame (a few ticks) runs at once instead of at the page's pace:
  // the session's clock is the tick count, so the machine computes the same, and the prompt shows sooner.
  const MaxBootTicks = 50;
  function runBoot() {
    let drawn = false;
    while (!drawn && tick < MaxBootTicks) drawn = runTick();
    if (drawn) draw();
  }
  function startLoop() {
    if (loopId) return;
    origin = performance.now() - tick * TickMs;
    loopId = requestAnimationFrame(loop);
  }
  function stopLoop() {
    if (loopId) cancelAnimationFrame(loopId);
    loopId = 0;
  }

  // ---- notes ---------------------------------------------------------------------------------
  let noteTimer = 0;
  function note(text, error) {
    const el = byId("note");
    el.textContent = text;
    el.classList.toggle("error", !!error);
    el.classList.add("shown");
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => el.classList.remove("shown"), error ? 6000 : 2500);
  }
  function takeNotes() {
    const text = UTF8ToString(_qel_take_notes(page));
    if (!text) return;
    for (const line of text.split("\n")) {
      if (!line) continue;
      // The session words each note in the page's language (its one catalogue of notes).
      const fields = line.split("\t");
      note(fields[5], fields[6] === "1");
    }
    syncBar();
  }

  // ---- the tape ------------------------------------------------------------------------------
  function answerWait(wait) {
    if (wait === waitShown) return;
    waitShown = wait;
    byId("tape").hidden = wait !== 1;
    if (wait === 2) {
      const bytes = takeBytes(_qel_pending_tape_save(page));
      const range = _qel_pending_tape_range(page) >>> 0;
      const name = "qel-" + hex4(range >>> 16) + "-" + hex4(range & 0xFFFF) + ".rkp";
      download(new Blob([bytes]), name);
      _qel_finish_tape_save(page, 1);
      note(t("tapeSaved", hex4(range >>> 16) + "–" + hex4(range & 0xFFFF), name));
      waitShown = 0;
    }
  }
  function hex4(x) { return x.toString(16).toUpperCase().padStart(4, "0"); }

  // ---- files ---------------------------------------------------------------------------------
  function baseName(name) { return name.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, ""); }

  // Load-and-run; a file that is not a whole RKP changes nothing and says why.
  function startGame(bytes, name) {
    const ok = withString(name, (n) => withBytes(bytes, (p, size) => _qel_start_game(page, p, size, n)));
    if (!ok) {
      note(t("cannotLoad", name, UTF8ToString(_qel_text(page)) || t("notRkp")), true);
      return false;
    }
    game = baseName(name);
    takeNotes();
    return true;
  }
  function loadSnapshot(bytes, name) {
    const ok = withBytes(bytes, (p, size) => _qel_load_snapshot(page, p, size, nowNs()));
    if (!ok) note(t("cannotLoad", name, UTF8ToString(_qel_text(page))), true);
    else if (name) game = baseName(name).replace(/ .*$/, "");
    takeNotes();
    draw();
    return !!ok;
  }
  function saveSnapshot() {
    const size = _qel_save_snapshot(page, nowNs());
    return takeBytes(size);
  }
  function openFile(file) {
    file.arrayBuffer().then((buffer) => {
      const bytes = new Uint8Array(buffer);
      if (/\.qelsnap$/i.test(file.name)) loadSnapshot(bytes, file.name);
      else startGame(bytes, file.name);
    });
  }
  function download(blob, name) {
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }
  function stamp() {
    const d = new Date(), p = (x) => String(x).padStart(2, "0");
    return d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) + "-" + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds());
  }

  // ---- saved states in IndexedDB: the last ten -----------------------------------------------
  function openDb() {
    return new Promise((resolve, reject) => {
      if (!window.indexedDB) { reject(new Error("IndexedDB")); return; }
      const req = indexedDB.open("qel", 1);
      req.onupgradeneeded = () => req.result.createObjectStore("snapshots", { keyPath: "id", autoIncrement: true });
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  }
  function dbRun(mode, fn) {
    return openDb().then((db) => new Promise((resolve, reject) => {
      const tx = db.transaction("snapshots", mode);
      const result = fn(tx.objectStore("snapshots"));
      tx.oncomplete = () => { db.close(); resolve(result && result.result !== undefined ? result.result : result); };
      tx.onerror = () => { db.close(); reject(tx.error); };
    }));
  }
  function listSnapshots() {
    return dbRun("readonly", (store) => store.getAll()).then((all) => all.sort((a, b) => b.id - a.id));
  }
  function storeSnapshot(bytes) {
    const name = game + " " + new Date().toLocaleString(lang === "ru" ? "ru-RU" : "en-GB");
    return dbRun("readwrite", (store) => {
      store.add({ name, game, time: Date.now(), bytes });
      const keys = store.getAllKeys();
      keys.onsuccess = () => {
        const old = keys.result.sort((a, b) => a - b);
        for (let i = 0; i + SnapshotsKept - 1 < old.length - 1; ++i) store.delete(old[i]);
      };
    }).then(() => name);
  }
  function showSnapshots() {
    const list = byId("snapList");
    list.textContent = "";
    byId("snapshots").hidden = false;
    listSnapshots().then((all) => {
      if (!all.length) list.textContent = t("snapNone");
      for (const s of all) {
        const li = document.createElement("li");
        li.append(s.name + " ");
        li.append(button(t("snapRestore"), () => { loadSnapshot(new Uint8Array(s.bytes), s.game); byId("snapshots").hidden = true; }));
        li.append(" ");
        li.append(button(t("snapDownload"), () => download(new Blob([s.bytes]), s.game + "-" + s.time + ".qelsnap")));
        list.append(li);
      }
    }).catch((e) => { list.textContent = t("noStorage", e.message || e); });
  }
  function button(text, fn) {
    const b = document.createElement("button");
    b.textContent = text;
    b.onclick = fn;
    return b;
  }

  // ---- keys ----------------------------------------------------------------------------------
  function vkFor(code) {
    let vk = codeCache.get(code);
    if (vk === undefined) codeCache.set(code, (vk = withString(code, (p) => _qel_key_code(p))));
    return vk;
  }
  function panelTyping(e) {
    return e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement;
  }
  function onKeyDown(e) {
    startAudio();
    if (panelTyping(e) || e.ctrlKey || e.metaKey || e.altKey) return; // Ctrl never reaches the machine
    if (e.code === "Pause") { // the desktop's pause key; it never reaches the machine
      e.preventDefault();
      if (!e.repeat) byId("pause").click();
      return;
    }
    const vk = vkFor(e.code);
    if (!vk) return;
    e.preventDefault();
    if (keysDown.has(e.code)) return;
    keysDown.set(e.code, vk);
    _qel_key_down(page, vk);
  }
  function onKeyUp(e) {
    const vk = keysDown.get(e.code);
    if (vk === undefined) return;
    e.preventDefault();
    keysDown.delete(e.code);
    _qel_key_up(page, vk);
  }
  function releaseAll() {
    keysDown.clear();
    _qel_release_all(page);
  }
  function typeText(text) {
    const skipped = withString(text.replace(/\r\n?/g, "\n"), (p) => _qel_type_text(page, p));
    takeNotes();
    if (skipped > 0) note(t("pasteSkipped", skipped));
    return skipped;
  }
  function screenText() { return UTF8ToString(_qel_screen_text(page)); }

  // The on-screen keyboard: the machine's keys, sent by virtual-key code through the same latch.
  const OskRows = [
    [["F1", 0x70], ["F2", 0x71], ["F3", 0x72], ["F4", 0x73], ["Esc", 0x1B]],
    "1234567890:-".split("").map((c) => [c, c === ":" ? 0x3A : c === "-" ? 0x3D : c.charCodeAt(0)]),
    "QWERTYUIOP@[]".split("").map((c) => [c, c.charCodeAt(0)]).concat([["⌫", 0x08, "wide"]]),
    "ASDFGHJKL;^\\".split("").map((c) => [c, c.charCodeAt(0)]).concat([["Enter", 0x0D, "wide"]]),
    "ZXCVBNM,./".split("").map((c) => [c, { ",": 0x3C, ".": 0x3E, "/": 0x3F }[c] || c.charCodeAt(0)]),
    [["←", 0x25], ["↑", 0x26], ["↓", 0x28], ["→", 0x27], ["", 0x20, "space"]],
  ];
  function buildOsk() {
    const osk = byId("osk");
    for (const row of OskRows) {
      const div = document.createElement("div");
      for (const key of row) { // (no destructuring here: emscripten 3.1.6's optimizer drops it)
        const label = key[0], vk = key[1], cls = key[2];
        const b = document.createElement("button");
        b.textContent = label;
        if (cls) b.className = cls;
        b.addEventListener("pointerdown", (e) => {
          e.preventDefault(); startAudio(); b.setPointerCapture(e.pointerId);
          b.classList.add("down"); _qel_key_down(page, vk);
        });
        const up = () => { if (b.classList.contains("down")) { b.classList.remove("down"); _qel_key_up(page, vk); } };
        b.addEventListener("pointerup", up);
        b.addEventListener("pointercancel", up);
        div.append(b);
      }
      osk.append(div);
    }
  }

  // ---- the bar -------------------------------------------------------------------------------
  function byId(id) { return document.getElementById(id); }
  function syncBar() {
    const paused = _qel_paused(page) !== 0;
    byId("pause").setAttribute("aria-pressed", String(paused));
    byId("pause").textContent = paused ? t("resume") : t("pause");
    const fast = _qel_speed(page) > 1;
    byId("speed").setAttribute("aria-pressed", String(fast));
    byId("speed").textContent = fast ? t("fast") : "1×";
    byId("sound").setAttribute("aria-pressed", String(audio.on));
  }
  function fitCanvas() {
    const stage = byId("stage");
    const dpr = window.devicePixelRatio || 1;
    const scale = Math.max(1, Math.floor(Math.min(stage.clientWidth * dpr / Width, stage.clientHeight * dpr / Height)));
    canvas.style.width = (Width * scale / dpr) + "px";
    canvas.style.height = (Height * scale / dpr) + "px";
  }
  function wireBar() {
    for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
    for (const el of document.querySelectorAll("[data-tip]")) el.title = t(el.dataset.tip);
    document.documentElement.lang = lang;
    const examples = byId("examples");
    for (let i = 0; i < _qel_example_count(); ++i) {
      const o = document.createElement("option");
      o.value = o.textContent = UTF8ToString(_qel_example_name(i));
      examples.append(o);
    }
    examples.onchange = () => { if (examples.value) runExample(examples.value); examples.value = ""; canvas.focus(); };
    byId("load").onclick = () => byId("file").click();
    byId("file").onchange = (e) => { if (e.target.files[0]) openFile(e.target.files[0]); e.target.value = ""; };
    const rewind = (on) => { _qel_set_rewinding(page, on ? 1 : 0, nowNs()); takeNotes(); };
    byId("rewind").onpointerdown = () => rewind(true);
    for (const ev of ["pointerup", "pointerleave", "pointercancel"]) byId("rewind").addEventListener(ev, () => rewind(false));
    byId("pause").onclick = () => { _qel_set_paused(page, _qel_paused(page) ? 0 : 1, nowNs()); takeNotes(); syncBar(); };
    byId("reset").onclick = () => { _qel_reset(page, nowNs()); game = "monitor"; takeNotes(); };
    byId("speed").onclick = () => { _qel_set_speed(page, _qel_speed(page) > 1 ? 1 : FastSpeed, nowNs()); takeNotes(); syncBar(); };
    byId("sound").onclick = () => { audio.on = !audio.on; _qel_set_sound(page, audio.on ? 1 : 0); setGain(); syncBar(); };
    byId("volume").oninput = (e) => { audio.volume = e.target.value / 100; setGain(); };
    byId("snapSave").onclick = () => {
      const bytes = saveSnapshot();
      storeSnapshot(bytes).then((name) => note(t("saved", name)))
        .catch((e) => { note(t("noStorage", e.message || e), true); download(new Blob([bytes]), game + "-" + stamp() + ".qelsnap"); });
    };
    byId("snapOpen").onclick = showSnapshots;
    byId("snapClose").onclick = () => { byId("snapshots").hidden = true; };
    byId("snapFile").onclick = () => byId("snapInput").click();
    byId("snapInput").onchange = (e) => {
      const f = e.target.files[0];
      if (f) f.arrayBuffer().then((b) => { if (loadSnapshot(new Uint8Array(b), f.name)) byId("snapshots").hidden = true; });
      e.target.value = "";
    };
    byId("shot").onclick = () => download(new Blob([takeBytes(_qel_screenshot_png(page))], { type: "image/png" }), "qel-" + stamp() + ".png");
    byId("paste").onclick = () => {
      if (navigator.clipboard && navigator.clipboard.readText) navigator.clipboard.readText().then(typeText, () => {});
    };
    byId("copy").onclick = () => {
      if (navigator.clipboard) navigator.clipboard.writeText(screenText()).then(() => note(t("copied")), () => {});
    };
    byId("keyboard").onclick = () => {
      const shown = byId("osk").classList.toggle("shown");
      byId("keyboard").setAttribute("aria-pressed", String(shown));
      fitCanvas();
    };
    byId("full").onclick = () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen();
    };
    byId("helpButton").onclick = () => { byId("help").hidden = !byId("help").hidden; showTickCost(); };
    byId("helpClose").onclick = () => { byId("help").hidden = true; };
    byId("tapeChoose").onclick = () => byId("tapeInput").click();
    byId("tapeInput").onchange = (e) => {
      const f = e.target.files[0];
      e.target.value = "";
      if (!f) return;
      f.arrayBuffer().then((b) => {
        const ok = withBytes(new Uint8Array(b), (p, size) => _qel_answer_tape_load(page, p, size));
        if (!ok) note(t("cannotLoad", f.name, UTF8ToString(_qel_text(page))), true);
        else { byId("tape").hidden = true; waitShown = 0; game = baseName(f.name); }
      });
    };
    byId("tapeCancel").onclick = () => { _qel_cancel_tape_load(page); byId("tape").hidden = true; waitShown = 0; };
    // Buttons keep no focus, so keys go on reaching the machine after a click.
    for (const b of document.querySelectorAll("#bar button")) b.addEventListener("mouseup", () => canvas.focus());
  }
  function showTickCost() {
    if (!tickCost.count) return;
    byId("tickCost").textContent = (tickCost.sumMs / tickCost.count).toFixed(3) + " ms (max " + tickCost.maxMs.toFixed(2) + " ms)";
  }

  function runExample(name) {
    for (let i = 0; i < _qel_example_count(); ++i) {
      if (UTF8ToString(_qel_example_name(i)) !== name) continue;
      const p = _qel_example_data(i);
      return startGame(HEAPU8.slice(p, p + _qel_example_size(i)), name + ".rkp");
    }
    note(t("cannotLoad", name, "?"), true);
    return false;
  }

  function wireEvents() {
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", releaseAll);
    window.addEventListener("pointerdown", startAudio);
    document.addEventListener("paste", (e) => {
      if (panelTyping(e)) return;
      const text = e.clipboardData && e.clipboardData.getData("text");
      if (text) { e.preventDefault(); typeText(text); }
    });
    document.addEventListener("copy", (e) => {
      if (panelTyping(e) || (window.getSelection && String(window.getSelection()))) return;
      e.clipboardData.setData("text/plain", screenText());
      e.preventDefault();
      note(t("copied"));
    });
    document.addEventListener("visibilitychange", () => {
      if (document.hidden) {
        stopLoop(); releaseAll();
        if (audio.ctx) audio.ctx.suspend();
      } else {
        startLoop();
        if (audio.ctx) { audio.node.port.postMessage({ clear: true }); audio.ctx.resume(); }
      }
    });
    const stage = byId("stage");
    stage.addEventListener("dragover", (e) => { e.preventDefault(); stage.classList.add("drop"); });
    stage.addEventListener("dragleave", () => stage.classList.remove("drop"));
    stage.addEventListener("drop", (e) => {
      e.preventDefault();
      stage.classList.remove("drop");
      const f = e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) openFile(f);
    });
    window.addEventListener("resize", fitCanvas);
    document.addEventListener("fullscreenchange", fitCanvas);
    if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(stage);
  }

  // ---- the page's interface, for the bar and for scripts (tests, benchmarks) ------------------
  window.qel = {
    // The page's clock stopped: scripts step it, and bursts run whole, so the ticks are the headless
    // runner's whatever the computer's load.
    hold() { held = true; stopLoop(); _qel_bound_bursts(page, 0); },
    release() { held = false; _qel_bound_bursts(page, 1); startLoop(); },
    typing: () => _qel_typing(page) !== 0,
    // Runs n ticks now; returns whether a frame was drawn.
    step(n) {
      let drawn = false;
      for (let i = 0; i < n; ++i) drawn = runTick() || drawn;
      if (drawn) draw();
      return drawn;
    },
    ticks: () => tick,
    screenText,
    typeText,
    runExample,
    startGame: (bytes, name) => startGame(Uint8Array.from(bytes), name),
    saveSnapshot: () => Array.from(saveSnapshot()),
    loadSnapshot: (bytes, name) => loadSnapshot(Uint8Array.from(bytes), name || ""),
    // The saved states in the browser, newest first: [{name, game, time, bytes}]; saving one.
    savedStates: () => listSnapshots().then((all) => all.map((s) => ({ name: s.name, game: s.game, time: s.time, size: s.bytes.byteLength }))),
    storeState: () => storeSnapshot(saveSnapshot()),
    restoreState: (index) => listSnapshots().then((all) => loadSnapshot(new Uint8Array(all[index].bytes), all[index].game)),
    captureSamples() { capture = []; },
    takeSamples() {
      const all = capture ? capture : [];
      capture = null;
      const out = [];
      for (const c of all) for (const s of c) out.push(s);
      return out;
    },
    stats() {
      const p = _qel_stats(page) >> 3;
      return { ticks: HEAPF64[p], cycles: HEAPF64[p + 1], load: HEAPF64[p + 2], reached: HEAPF64[p + 3], beeps: HEAPF64[p + 4] };
    },
    tickCost: () => Object.assign({}, tickCost),
    resetTickCost() { tickCost.count = 0; tickCost.sumMs = 0; tickCost.maxMs = 0; },
    firstPromptMs: () => firstPromptMs,
    note: () => byId("note").textContent,
    noteIsError: () => byId("note").classList.contains("error"),
  };

  function start() {
    canvas = byId("screen");
    ctx2d = canvas.getContext("2d", { alpha: false });
    image = ctx2d.createImageData(Width, Height);
    page = _qel_create(1);
    withString(lang, (p) => _qel_set_language(page, p));
    wireBar();
    buildOsk();
    wireEvents();
    if (window.matchMedia && matchMedia("(pointer: coarse)").matches) byId("keyboard").click();
    fitCanvas();
    syncBar();
    draw();
    const name = params.get("game");
    if (name) runExample(name);
    if (params.has("hold")) {
      window.qel.hold();
    } else {
      runBoot();
      startLoop();
    }
    canvas.focus();
    document.documentElement.dataset.ready = String(Math.round(performance.now()));
  }

  Module.onAbort = (what) => note(t("failed", what), true);
  if (typeof WebAssembly !== "object") document.body.textContent = t("noWasm");
  else if (runtimeInitialized) start();
  else Module.onRuntimeInitialized = start;
})();
