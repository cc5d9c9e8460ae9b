// SPDX-License-Identifier: MIT
// The page's glue, appended to qel.js: events in (keys, files, the bar), frames and samples out. The
// machine, its pacing, the key latch, the typing engine, snapshots and movies are the session's
// (page_api.cpp); this only carries bytes between it and the browser.
//
// The clock: the page counts ticks and hands the session tick x 20 ms, as the headless runner does, so
// a run is the same whatever the browser's timing. A timer wakes the page when the next tick is due by
// its clock; when the session says the machine rests (an idle loop, nothing new on the screen), the page
// sleeps until the next blink and lets the session run the ticks between within the next call. Input
// wakes it at once. A page that falls behind catches up at most MaxCatchUpTicks and drops the rest; a
// hidden or paused page runs nothing. Only the band of lines that changed goes to the canvas.
(function () {
  "use strict";

  const TickMs = 20;
  const TickNs = 20e6;
  const MaxCatchUpTicks = 5; // the session's own bound on a burst: 0.1 s of emulated time
  const FastSpeed = 1000;    // the desktop's top speed; the session bounds each tick's share of host time
  const SampleRate = 48000;
  const SnapshotsKept = 10;
  const Width = 480, Height = 310;
  const TapTicks = 4;        // an on-screen key activated without a pointer is held this long
  const LinkBytes = 6000;    // programs up to this size travel in the link itself (?rkp=)
  const Mb = 1 << 20;
  const FileLimits = { rkp: Mb, snap: 16 * Mb, movie: 256 * Mb, other: Mb };
  const RunKey = "qel-run", QuickKey = "qel-quick", BorderKey = "qel-dark-border";

  // ---- words ---------------------------------------------------------------------------------
  const Words = {
    en: {
      load: "Load…", loadTip: "Load a game (.rkp), a state (.qelsnap) or a movie (.qelmov); files can be dropped on the picture too",
      examples: "Examples", examplesTip: "Run a bundled example program", pause: "Pause", resume: "Resume", rewind: "◀◀ Rewind",
      rewindTip: "Hold to run the picture backwards; let go to play on from there",
      reset: "Reset", resetTip: "Power off and on again: memory cleared", speedTip: "Normal speed or as fast as it goes",
      speed: "Speed", fast: "Fast", sound: "Sound", soundWaiting: "Sound: click to start", volume: "Volume",
      snapSave: "Save state", snapSaveTip: "Keep the machine's state in the browser (Ctrl+S keeps a quick one)",
      snapLoad: "Load state…", snapLoadTip: "The states kept in the browser (Ctrl+L loads the quick one)",
      record: "Record", stopRecord: "Stop recording", stopMovie: "Stop movie",
      recordTip: "Record a movie of the run (.qelmov, played by the desktop program and qel-headless --replay too)",
      screenshot: "Screenshot", paste: "Paste", pasteTip: "Type the clipboard's text (Ctrl+V)",
      copy: "Copy", copyTip: "Put the screen's text on the clipboard (Ctrl+C)",
      link: "Copy link", linkTip: "Put a link that starts what is loaded on the clipboard",
      readScreen: "Screen text", readScreenTip: "The whole screen as text, for reading",
      keyboard: "Keyboard", pad: "Pad", padTip: "Arrows, Space and Enter for games", space: "Space",
      fullscreen: "Full screen", help: "Help", helpTitle: "QEL in the browser",
      helpIntro: "An 8-bit home computer with an Intel 8080. Type to its monitor, or load a game.",
      helpKeys: "the machine's keys, where they sit on a PC keyboard, whatever its layout",
      helpEsc: "restart the monitor (the program is left in memory); closes an open panel first",
      helpDiag: "show / hide the diagnostic display: the last key code and the key matrix",
      helpSpeed: "slower / faster while held (0.1 to 1000 times)", helpNormal: "back to normal speed (1×)",
      helpQuick: "save / load the quick state", helpPause: "pause / resume",
      helpPaste: "type the clipboard's text; copy the screen's text",
      helpTab: "the keys go to the machine while the picture has the focus; Tab and Shift+Tab move through the bar",
      helpDropKey: "Drop a file", helpDrop: ".rkp: load and run it; .qelsnap: load the state; .qelmov: play the movie",
      helpGame: "in the address: start that example", helpLink: "in the address: a program in the link, or one from this site",
      darkBorder: "Dark border", fresh: "Start afresh", freshText: "(the run is kept when the page is closed)",
      latency: "Sound latency:", tickCost: "One tick:",
      close: "Close", cancel: "Cancel", dismiss: "Dismiss", snapTitle: "Saved states", snapFromFile: "From a file…",
      snapNone: "No saved states yet.", snapRestore: "Load", snapDownload: "Download",
      tapeTitle: "The tape", tapeText: "The monitor is reading a tape. Choose an .rkp file, or cancel.",
      tapeChoose: "Choose a file…", textTitle: "The screen's text", loading: "Loading QEL…", loadingFile: "Loading {0}…",
      screenHint: "The machine's screen. While it has the focus, keys go to the machine; Tab leaves it.",
      focusHint: "Keys go to the machine while the picture has the focus",
      cannotLoad: "Cannot load {0}: {1}", notRkp: "not an .rkp file", notGame: "{0} is not an RKP game",
      cannotRead: "Cannot read {0}: {1}", tooLarge: "{0} is too large: {1} MB (at most {2} MB)",
      noMemory: "Not enough memory for {0}", noExample: "There is no example called “{0}” (there are: {1})",
      notSameSite: "Only files from this site can be loaded: {0}", cannotFetch: "Cannot fetch {0}: {1}",
      badLink: "The link's program is damaged: {0}",
      saved: "State saved: {0}", quickSaved: "Quick state saved", quickNone: "No quick state saved yet",
      tapeSaved: "The block {0} is saved as {1}",
      noStorage: "The browser keeps no saved states here ({0}); use Download.",
      pasteSkipped: "{0} characters have no key and were left out", audioOff: "no sound",
      noWasm: "This browser cannot run QEL (no WebAssembly).", copied: "The screen's text is on the clipboard",
      linkCopied: "The link is on the clipboard", linkTooLarge: "The program is too large for a link; the link starts the monitor",
      restored: "The last run goes on", newVersion: "A newer version of QEL is ready", reload: "Reload",
      movieSaved: "The movie is saved as {0}", failed: "QEL stopped: {0}",
      noModule: "qel.wasm could not be loaded; check the connection and reload the page",
    },
    ru: {
      load: "Открыть…", loadTip: "Загрузить игру (.rkp), состояние (.qelsnap) или фильм (.qelmov); файл можно и бросить на картинку",
      examples: "Примеры", examplesTip: "Запустить пример из комплекта", pause: "Пауза", resume: "Продолжить", rewind: "◀◀ Назад",
      rewindTip: "Удерживайте, чтобы изображение шло назад; отпустите — игра пойдёт дальше с этого места",
      reset: "Сброс", resetTip: "Выключить и включить: память очищается", speedTip: "Обычная скорость или как можно быстрее",
      speed: "Скорость", fast: "Быстро", sound: "Звук", soundWaiting: "Звук: нажмите, чтобы включить", volume: "Громкость",
      snapSave: "Сохранить", snapSaveTip: "Сохранить состояние машины в браузере (Ctrl+S — быстрое сохранение)",
      snapLoad: "Восстановить…", snapLoadTip: "Состояния, сохранённые в браузере (Ctrl+L — быстрое)",
      record: "Запись", stopRecord: "Остановить запись", stopMovie: "Остановить фильм",
      recordTip: "Записать фильм (.qelmov; его играют и настольная программа, и qel-headless --replay)",
      screenshot: "Снимок", paste: "Вставить", pasteTip: "Напечатать текст из буфера обмена (Ctrl+V)",
      copy: "Копировать", copyTip: "Скопировать текст экрана в буфер обмена (Ctrl+C)",
      link: "Ссылка", linkTip: "Скопировать ссылку, которая запускает загруженное",
      readScreen: "Текст экрана", readScreenTip: "Весь экран текстом, для чтения",
      keyboard: "Клавиатура", pad: "Джойстик", padTip: "Стрелки, пробел и Enter для игр", space: "Пробел",
      fullscreen: "Во весь экран", help: "Справка", helpTitle: "QEL в браузере",
      helpIntro: "8-битный домашний компьютер на Intel 8080. Пишите монитору или загрузите игру.",
      helpKeys: "клавиши машины — там же, где на клавиатуре ПК, при любой раскладке",
      helpEsc: "перезапуск монитора (программа остаётся в памяти); сначала закрывает открытую панель",
      helpDiag: "показать / скрыть диагностику: код последней клавиши и матрицу клавиатуры",
      helpSpeed: "медленнее / быстрее, пока нажата (от 0,1 до 1000 раз)", helpNormal: "обычная скорость (1×)",
      helpQuick: "быстрое сохранение / восстановление", helpPause: "пауза / продолжить",
      helpPaste: "напечатать текст из буфера; скопировать текст экрана",
      helpTab: "клавиши идут машине, пока картинка в фокусе; Tab и Shift+Tab переходят по панели",
      helpDropKey: "Бросьте файл", helpDrop: ".rkp — загрузить и запустить; .qelsnap — восстановить состояние; .qelmov — показать фильм",
      helpGame: "в адресе: запустить этот пример", helpLink: "в адресе: программа в самой ссылке или с этого сайта",
      darkBorder: "Тёмная рамка", fresh: "Начать заново", freshText: "(работа сохраняется, когда страница закрыта)",
      latency: "Задержка звука:", tickCost: "Один такт:",
      close: "Закрыть", cancel: "Отмена", dismiss: "Закрыть", snapTitle: "Сохранённые состояния", snapFromFile: "Из файла…",
      snapNone: "Сохранённых состояний пока нет.", snapRestore: "Восстановить", snapDownload: "Скачать",
      tapeTitle: "Магнитофон", tapeText: "Монитор читает ленту. Выберите файл .rkp или отмените.",
      tapeChoose: "Выбрать файл…", textTitle: "Текст экрана", loading: "Загрузка QEL…", loadingFile: "Загрузка {0}…",
      screenHint: "Экран машины. Пока он в фокусе, клавиши идут машине; Tab уводит фокус.",
      focusHint: "Клавиши идут машине, пока картинка в фокусе",
      cannotLoad: "Не удалось загрузить {0}: {1}", notRkp: "это не файл .rkp", notGame: "{0} — не игра RKP",
      cannotRead: "Не удалось прочитать {0}: {1}", tooLarge: "{0} слишком велик: {1} МБ (не больше {2} МБ)",
      noMemory: "Не хватает памяти для {0}", noExample: "Примера «{0}» нет (есть: {1})",
      notSameSite: "Загружать можно только файлы с этого сайта: {0}", cannotFetch: "Не удалось получить {0}: {1}",
      badLink: "Программа в ссылке повреждена: {0}",
      saved: "Состояние сохранено: {0}", quickSaved: "Быстрое сохранение сделано", quickNone: "Быстрого сохранения пока нет",
      tapeSaved: "Блок {0} сохранён в {1}",
      noStorage: "Браузер не хранит здесь состояния ({0}); скачайте файл.",
      pasteSkipped: "Пропущено символов без клавиши: {0}", audioOff: "звука нет",
      noWasm: "Этот браузер не может запустить QEL (нет WebAssembly).", copied: "Текст экрана скопирован",
      linkCopied: "Ссылка скопирована", linkTooLarge: "Программа слишком велика для ссылки; ссылка запускает монитор",
      restored: "Прошлая работа продолжается", newVersion: "Готова новая версия QEL", reload: "Обновить",
      movieSaved: "Фильм сохранён в {0}", failed: "QEL остановлен: {0}",
      noModule: "не удалось загрузить qel.wasm; проверьте связь и обновите страницу",
    },
  };
  const params = new URLSearchParams(location.search);
  const lang = (params.get("lang") || (navigator.languages && navigator.languages[0]) || navigator.language || "en")
    .toLowerCase().startsWith("ru") ? "ru" : "en";
  const W = Words[lang];
  function t(key, ...args) {
    return (W[key] || Words.en[key] || key).replace(/\{(\d)\}/g, (_, i) => String(args[Number(i)]));
  }
  function byId(id) { return document.getElementById(id); }

  // ---- the module's memory -------------------------------------------------------------------
  // An allocation the module cannot make: the caller says which file it was for.
  class NoMemory extends Error {}
  function alloc(n) {
    const p = _malloc(n);
    if (!p) throw new NoMemory("malloc");
    return p;
  }
  function withString(s, fn) {
    const n = lengthBytesUTF8(s) + 1;
    const p = alloc(n);
    stringToUTF8(s, p, n);
    try { return fn(p); } finally { _free(p); }
  }
  function withBytes(bytes, fn) {
    const p = alloc(Math.max(1, bytes.length));
    HEAPU8.set(bytes, p);
    try { return fn(p, bytes.length); } finally { _free(p); }
  }
  function takeBytes(size) {
    return HEAPU8.slice(_qel_bytes(page), _qel_bytes(page) + size);
  }
  // Runs fn for the named file; a failed allocation is a note naming it, not a stopped page.
  function guarded(name, fn) {
    try { return fn(); } catch (e) {
      if (e instanceof NoMemory || e instanceof RangeError) { error(t("noMemory", name)); return false; }
      throw e;
    }
  }

  // ---- state ---------------------------------------------------------------------------------
  let page = 0;
  let tick = 0;          // ticks run; the session's clock is tick x 20 ms
  let origin = 0;        // performance.now() of tick 0
  let held = false;      // the page's clock is stopped: only step() runs ticks
  let timer = 0, timerAt = 0; // the wake-up set, and the page time it is set for
  let restTicks = 0;     // ticks the session lets pass before the next
  let sleeping = false;  // paused or waiting: no timer until input or an answer
  let waitShown = 0;     // the wait whose panel is up
  let game = "monitor";  // names saved states and movies
  let loaded = null;     // what a link would start: {example} | {bytes, name} | {url}
  let capture = null;    // samples kept for a caller of captureSamples
  let firstPromptMs = -1;
  let darkBorder = false;
  let lastKey = 0;       // the diagnostic display's last key code
  let gamepads = 0;      // connected game pads: polled every tick while any is
  let pointerAt = -Infinity; // the time of the last pointer press on an on-screen key
  const tickCost = { count: 0, sumMs: 0, maxMs: 0 };
  const drawn = { draws: 0, lines: 0 }; // frames put on the canvas, and their lines
  const keysDown = new Map(); // KeyboardEvent.code -> virtual-key code sent down
  const padKeys = new Set();  // virtual-key codes a game pad holds down
  const codeCache = new Map();
  const canvas = byId("screen");
  let ctx2d = null, image = null;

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
  // allowed: the browser has let the sound play once (until then the Sound button asks for a click);
  // idle: suspended by the page while the machine is silent, so a resting page costs no audio thread.
  const audio = { ctx: null, node: null, gain: null, on: true, volume: 0.7, queued: 0, starting: false,
    allowed: false, idle: false, soundAt: 0, fill: 0 };

  function startAudio() {
    if (audio.ctx) {
      if (audio.ctx.state === "suspended" && !document.hidden && (!audio.allowed || !audio.idle)) audio.ctx.resume();
      return;
    }
    if (audio.starting || !window.AudioContext || !window.AudioWorkletNode) return;
    audio.starting = true;
    const ctx = new AudioContext({ sampleRate: SampleRate, latencyHint: "interactive" });
    ctx.onstatechange = () => { if (ctx.state === "running") audio.allowed = true; syncSound(); };
    const url = URL.createObjectURL(new Blob([WorkletSource], { type: "text/javascript" }));
    ctx.audioWorklet.addModule(url).then(() => {
      const node = new AudioWorkletNode(ctx, "qel-sound", { numberOfInputs: 0, outputChannelCount: [1] });
      const gain = ctx.createGain();
      gain.gain.value = audio.on ? audio.volume : 0;
      node.connect(gain).connect(ctx.destination);
      node.port.onmessage = (e) => { audio.queued = e.data; showLatency(); trimSound(); };
      Object.assign(audio, { ctx, node, gain, soundAt: performance.now() });
      ctx.resume().catch(() => {});
    }).catch(() => { byId("latency").textContent = t("audioOff"); })
      .finally(() => { audio.starting = false; URL.revokeObjectURL(url); syncSound(); });
  }
  // The worklet's queue kept near its aim (60 ms) by the session's rate trim, while it plays; a held
  // page (a script's) keeps the samples on the emulated time base, as the headless runner's.
  const QueueAim = SampleRate * 6 / 100;
  function trimSound() {
    const playing = !held && !audio.idle && performance.now() - audio.soundAt < 500;
    const error = playing ? Math.max(-1, Math.min(1, (audio.queued - QueueAim) / QueueAim)) : 0;
    audio.fill = playing ? audio.fill + 0.3 * (error - audio.fill) : 0;
    _qel_set_sound_trim(page, audio.fill);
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
    let still = true;
    for (let i = 1; i < n && still; ++i) still = samples[i] === samples[0];
    if (still && audio.idle) return; // the audio thread rests: nothing to hear
    if (!still) {
      audio.soundAt = performance.now();
      if (audio.idle) { audio.idle = false; audio.ctx.resume().catch(() => {}); }
    }
    const f = new Float32Array(n);
    for (let i = 0; i < n; ++i) f[i] = samples[i] / 32768;
    audio.node.port.postMessage(f, [f.buffer]);
  }
  // A second without sound: the audio thread stops until the machine sounds again.
  function restAudio() {
    if (!audio.ctx || audio.idle || audio.ctx.state !== "running") return;
    if (performance.now() - audio.soundAt < 1000) return;
    audio.idle = true;
    audio.ctx.suspend().catch(() => {});
  }

  // ---- ticks and the picture -----------------------------------------------------------------
  function nowNs() { return tick * TickNs; }

  function runTick() {
    const t0 = performance.now();
    ++tick;
    const r = _qel_tick(page, nowNs());
    restTicks = r >>> 8;
    feedSamples();
    const cost = performance.now() - t0;
    tickCost.count++; tickCost.sumMs += cost; tickCost.maxMs = Math.max(tickCost.maxMs, cost);
    answerWait((r >> 4) & 15);
    takeNotes();
    return (r & 1) !== 0;
  }

  // Only the band of lines the session changed goes to the canvas.
  function draw() {
    const band = _qel_take_frame(page, darkBorder ? 1 : 0);
    showDiagnostics();
    if (band < 0) return;
    const p = _qel_frame_rgba(page);
    if (image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== p)
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, p, Width * Height * 4), Width, Height);
    const first = band >> 16, last = band & 0xFFFF;
    ctx2d.putImageData(image, 0, 0, 0, first, Width, last - first + 1);
    drawn.draws++; drawn.lines += last - first + 1;
    reader.changed = true;
    if (firstPromptMs < 0 && PromptLine.test(screenText())) {
      firstPromptMs = performance.now();
      document.documentElement.dataset.prompt = String(Math.round(firstPromptMs));
      document.documentElement.dataset.promptTick = String(tick);
    }
  }
  // The monitor's prompt: a line that holds the prompt sign alone.
  const PromptLine = /(^|\n) *> *(\n|$)/;

  function showDiagnostics() {
    const el = byId("diagnostics");
    const matrix = UTF8ToString(_qel_diagnostics(page));
    if (!matrix) { if (!el.hidden) el.hidden = true; return; }
    const text = lastKey.toString(16).toUpperCase().padStart(2, "0") + "\n\n" + matrix.replace(/\n$/, "");
    if (el.textContent !== text) el.textContent = text;
    el.hidden = false;
  }

  // The timer: one wake-up at a time, set for a tick's page time.
  function wakeAt(tickNumber) {
    const at = origin + tickNumber * TickMs;
    if (timer && timerAt <= at) return;
    clearTimeout(timer);
    timerAt = at;
    timer = setTimeout(wake, Math.max(0, Math.ceil(at - performance.now()) + 1)); // never a little early
  }
  // Input: the next tick comes on time whatever rest the session allowed.
  function wakeSoon() {
    if (held || document.hidden || !page) return;
    if (sleeping) { sleeping = false; origin = performance.now() - tick * TickMs; }
    wakeAt(tick + 1);
  }
  function wake() {
    timer = 0;
    if (held || document.hidden || !page) return;
    const now = performance.now();
    let due = Math.floor((now - origin) / TickMs);
    if (due <= tick) { wakeAt(tick + 1); return; }
    const bound = tick + restTicks + 1 + MaxCatchUpTicks;
    if (due > bound) { origin = now - bound * TickMs; due = bound; }
    pollGamepads();
    let drawn = false;
    while (tick < due) {
      tick += Math.min(restTicks, due - tick - 1); // the ticks the session let pass: it runs them itself
      drawn = runTick() || drawn;
    }
    if (drawn) draw();
    readScreenChanges(now);
    planWake();
  }
  // After the ticks: sleep while paused or waiting for an answer, else until the session's next tick.
  function planWake() {
    if (held || document.hidden) return;
    const paused = _qel_paused(page) !== 0 && !rewinding;
    if (paused || waitShown) { sleeping = true; restAudio(); return; }
    if (restTicks > 0) restAudio();
    const next = Math.round(_qel_next_tick_ns(page) / TickNs); // the session's next tick, later while it rests
    wakeAt(gamepads ? tick + 1 : Math.max(tick + 1, next));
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
    origin = performance.now() - tick * TickMs;
    sleeping = false;
    wakeAt(tick + 1);
  }
  function stopLoop() {
    clearTimeout(timer);
    timer = 0;
  }

  // ---- notes and errors ----------------------------------------------------------------------
  // A note fades after a while; an error stays until dismissed. lastMessage serves scripts.
  let noteTimer = 0;
  const lastMessage = { text: "", error: false };
  function note(text, action) {
    const el = byId("note");
    el.textContent = text;
    el.classList.toggle("action", !!action);
    if (action) {
      const b = button(action.label, () => { el.classList.remove("shown"); action.run(); });
      el.append(b);
    }
    el.classList.add("shown");
    Object.assign(lastMessage, { text, error: false });
    clearTimeout(noteTimer);
    noteTimer = setTimeout(() => el.classList.remove("shown", "action"), action ? 10000 : 2500);
  }
  function error(text) {
    const list = byId("errors");
    while (list.children.length >= 3) list.firstChild.remove();
    const row = document.createElement("div");
    const words = document.createElement("span");
    words.textContent = text;
    const close = button("×", () => { row.remove(); canvas.focus(); });
    close.setAttribute("aria-label", t("dismiss"));
    row.append(words, close);
    list.append(row);
    Object.assign(lastMessage, { text, error: true });
  }
  function takeNotes() {
    const text = UTF8ToString(_qel_take_notes(page));
    if (!text) return;
    for (const line of text.split("\n")) {
      if (!line) continue;
      // The session words each note in the page's language (its one catalogue of notes).
      const fields = line.split("\t");
      if (fields[6] === "1") error(fields[5]); else note(fields[5]);
    }
    syncBar();
  }

  // ---- the screen for screen readers ---------------------------------------------------------
  // New lines go to a live region at a pace a listener can follow (a few at a time, the surplus
  // counted); the whole screen is in the "Screen text" panel. The screen is read at most once a second,
  // and only after a frame changed.
  const ReadEveryMs = 1000, SpeakEveryMs = 1500, SpeakLines = 2, QueueLines = 12;
  const reader = { changed: false, at: 0, lines: [], queue: [], timer: 0 };
  function readScreenChanges(now, force) {
    if (!reader.changed || (!force && now - reader.at < ReadEveryMs)) return;
    reader.changed = false;
    reader.at = now;
    const lines = screenText().split("\n").slice(0, 30);
    const fresh = newLines(reader.lines, lines);
    reader.lines = lines;
    if (!fresh.length) return;
    reader.queue.push(...fresh);
    if (reader.queue.length > QueueLines) {
      const dropped = reader.queue.length - QueueLines;
      reader.queue.splice(0, dropped + 1, "(" + (dropped + 1) + " …)");
    }
    if (!reader.timer) speak();
  }
  // The lines shown now that were not there before: after a scroll, the lines that came in at the
  // bottom; else each changed line that holds something.
  function newLines(before, now) {
    for (let shift = 1; shift < Math.min(before.length, 25); ++shift) {
      let same = true;
      for (let i = 0; i + shift < before.length && same; ++i) same = before[i + shift] === now[i];
      if (same && before.slice(shift).some((l) => l.trim())) return now.slice(before.length - shift).filter((l) => l.trim());
    }
    return now.filter((l, i) => l.trim() && l !== before[i]);
  }
  function speak() {
    reader.timer = 0;
    if (!reader.queue.length) return;
    byId("live").textContent = reader.queue.splice(0, SpeakLines).join("\n");
    reader.timer = setTimeout(speak, SpeakEveryMs);
  }

  // ---- the tape ------------------------------------------------------------------------------
  function answerWait(wait) {
    if (wait === waitShown) return;
    waitShown = wait;
    if (wait === 1) openPanel("tape", byId("tapeChoose"));
    else if (!byId("tape").hidden) closePanel("tape");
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
  function answerTape(bytes, name) {
    const ok = guarded(name, () => withBytes(bytes, (p, size) => _qel_answer_tape_load(page, p, size)));
    if (ok === false) return;
    if (!ok) { error(t("cannotLoad", name, UTF8ToString(_qel_text(page)))); return; }
    waitShown = 0; closePanel("tape"); game = baseName(name); // answered: closing the panel cancels nothing
    wakeSoon();
  }

  // ---- files ---------------------------------------------------------------------------------
  function baseName(name) { return name.replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, ""); }
  function kindOf(name) {
    return /\.qelsnap$/i.test(name) ? "snap" : /\.qelmov$/i.test(name) ? "movie" : /\.rkp$/i.test(name) ? "rkp" : "other";
  }

  // Load-and-run; a file that is not a whole RKP changes nothing and says why.
  function startGame(bytes, name, from) {
    const ok = guarded(name, () => withString(name, (n) => withBytes(bytes, (p, size) => _qel_start_game(page, p, size, n))));
    if (ok === false) return false; // no memory for it: said already
    if (!ok) {
      const why = UTF8ToString(_qel_text(page));
      if (why || kindOf(name) === "rkp") error(t("cannotLoad", name, why || t("notRkp")));
      return false;
    }
    game = baseName(name);
    loaded = from || { bytes: Uint8Array.from(bytes), name };
    takeNotes();
    if (coarse && !byId("pad").classList.contains("shown")) { showOsk(false); showPad(true); }
    wakeSoon();
    return true;
  }
  function loadSnapshot(bytes, name) {
    const ok = guarded(name || "state", () => withBytes(bytes, (p, size) => _qel_load_snapshot(page, p, size, nowNs())));
    if (!ok) { if (ok === 0) error(t("cannotLoad", name, UTF8ToString(_qel_text(page)))); }
    else if (name) game = baseName(name).replace(/ .*$/, "");
    takeNotes();
    draw();
    wakeSoon();
    return !!ok;
  }
  function saveSnapshot() {
    const size = _qel_save_snapshot(page, nowNs());
    return takeBytes(size);
  }
  function playMovie(bytes, name) {
    const ok = guarded(name, () => withBytes(bytes, (p, size) => _qel_start_replay(page, p, size, nowNs())));
    if (!ok) { if (ok === 0) error(t("cannotLoad", name, UTF8ToString(_qel_text(page)))); return false; }
    game = baseName(name);
    takeNotes(); syncBar(); wakeSoon();
    return true;
  }
  // Bytes from a file, a link or launchQueue, by the name's ending; anything else is tried as a game.
  function openBytes(bytes, name, from) {
    const kind = kindOf(name);
    if (kind === "snap") return loadSnapshot(bytes, name);
    if (kind === "movie") return playMovie(bytes, name);
    if (startGame(bytes, name, from)) return true;
    if (kind === "other") error(t("notGame", name));
    return false;
  }
  function tooLarge(name, size) {
    const limit = FileLimits[kindOf(name)];
    if (size <= limit) return false;
    error(t("tooLarge", name, (size / Mb).toFixed(1), limit / Mb));
    return true;
  }
  function openFile(file, then) {
    if (tooLarge(file.name, file.size)) return Promise.resolve(false);
    loading(file.name);
    return file.arrayBuffer()
      .then((buffer) => (then || openBytes)(new Uint8Array(buffer), file.name))
      .catch((e) => { error(t("cannotRead", file.name, (e && e.message) || e)); return false; })
      .finally(() => loading(null));
  }
  function loading(name) {
    const el = byId("loading");
    el.hidden = !name;
    if (name) el.textContent = t("loadingFile", name);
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

  // ---- links ---------------------------------------------------------------------------------
  function toBase64Url(bytes) {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  }
  function fromBase64Url(text) {
    const s = atob(text.replace(/-/g, "+").replace(/_/g, "/").replace(/\s/g, ""));
    const bytes = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    return bytes;
  }
  // The link for what is loaded: an example by name, a small program in the link, a file of this site.
  function linkFor() {
    const base = location.origin + location.pathname;
    if (!loaded) return { link: base };
    if (loaded.example) return { link: base + "?game=" + encodeURIComponent(loaded.example) };
    if (loaded.url) return { link: base + "?url=" + encodeURIComponent(loaded.url) };
    if (loaded.bytes.length <= LinkBytes)
      return { link: base + "?name=" + encodeURIComponent(baseName(loaded.name)) + "#rkp=" + toBase64Url(loaded.bytes) };
    return { link: base, tooLarge: true };
  }
  function copyLink() {
    const l = linkFor();
    const done = () => note(l.tooLarge ? t("linkTooLarge") : t("linkCopied"));
    if (navigator.clipboard) navigator.clipboard.writeText(l.link).then(done, done);
    else done();
    return l.link;
  }
  // ?rkp= or #rkp= (base64url), ?url= (a file of this site), ?game= (an example); true when one was given.
  function openFromAddress() {
    const hash = new URLSearchParams(location.hash.replace(/^#/, ""));
    const rkp = hash.get("rkp") || params.get("rkp");
    const name = (params.get("name") || "link").replace(/[^\w.-]/g, "") + ".rkp";
    if (rkp) {
      let bytes = null;
      try { bytes = fromBase64Url(rkp); } catch (e) { error(t("badLink", e.message || e)); }
      if (bytes && !tooLarge(name, bytes.length)) startGame(bytes, name);
      return true;
    }
    const url = params.get("url");
    if (url) { openUrl(url); return true; }
    const example = params.get("game");
    if (example) { runExample(example); return true; }
    return false;
  }
  function openUrl(url) {
    let target;
    try { target = new URL(url, location.href); } catch (e) { target = null; }
    if (!target || target.origin !== location.origin) { error(t("notSameSite", url)); return Promise.resolve(false); }
    const name = decodeURIComponent(target.pathname.replace(/^.*\//, "")) || "file";
    loading(name);
    return fetch(target.href)
      .then((r) => {
        if (!r.ok) throw new Error(r.status + " " + r.statusText);
        const size = Number(r.headers.get("content-length") || 0);
        if (tooLarge(name, size)) return null;
        return r.arrayBuffer();
      })
      .then((b) => b && !tooLarge(name, b.byteLength) && openBytes(new Uint8Array(b), name, { url }))
      .catch((e) => { error(t("cannotFetch", url, (e && e.message) || e)); return false; })
      .finally(() => loading(null));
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
    openPanel("snapshots", byId("snapFile"));
    return listSnapshots().then((all) => {
      if (!all.length) list.textContent = t("snapNone");
      for (const s of all) {
        const li = document.createElement("li");
        li.append(s.name + " ");
        li.append(button(t("snapRestore"), () => { closePanel("snapshots"); loadSnapshot(new Uint8Array(s.bytes), s.game); }));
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

  // ---- the quick state and the run kept across visits (localStorage: written at once, even as the
  // page closes) -------------------------------------------------------------------------------
  function keep(key, bytes) {
    try {
      localStorage.setItem(key, JSON.stringify({ game, data: toBase64Url(bytes) }));
      return true;
    } catch (e) { return false; }
  }
  function kept(key) {
    try {
      const v = JSON.parse(localStorage.getItem(key) || "null");
      return v && { game: v.game, bytes: fromBase64Url(v.data) };
    } catch (e) { return null; }
  }
  function quickSave() {
    if (keep(QuickKey, saveSnapshot())) note(t("quickSaved"));
    else error(t("noStorage", "localStorage"));
  }
  function quickLoad() {
    const q = kept(QuickKey);
    if (!q) { note(t("quickNone")); return; }
    loadSnapshot(q.bytes, q.game);
  }
  // The run is kept whenever the page is hidden or closed; a held page (a script's) keeps nothing.
  function keepRun() {
    if (!page || held) return;
    keep(RunKey, saveSnapshot());
  }
  // A run kept by an older build that this one cannot load is dropped (the session's note says why) and
  // the page starts afresh.
  function restoreRun() {
    const run = kept(RunKey);
    if (!run) return false;
    let ok = false;
    try { ok = withBytes(run.bytes, (p, size) => _qel_load_snapshot(page, p, size, nowNs())) === 1; } catch (e) { ok = false; }
    if (!ok) { localStorage.removeItem(RunKey); return false; }
    game = run.game || "monitor";
    takeNotes();
    draw();
    note(t("restored"), { label: t("fresh"), run: startAfresh });
    return true;
  }
  function startAfresh() {
    try { localStorage.removeItem(RunKey); } catch (e) { /* nothing kept */ }
    _qel_reset(page, nowNs());
    game = "monitor"; loaded = null;
    takeNotes(); wakeSoon(); canvas.focus();
  }

  // ---- keys and focus ------------------------------------------------------------------------
  // The machine takes keys while the picture has the focus. Elsewhere Tab, Enter, Space, the arrows and
  // Esc keep their meaning for the page; any other key of the machine brings the focus back to the
  // picture and goes to the machine, so nothing typed is lost.
  function vkFor(code) {
    let vk = codeCache.get(code);
    if (vk === undefined) codeCache.set(code, (vk = withString(code, (p) => _qel_key_code(p))));
    return vk;
  }
  const PageKeys = new Set(["Tab", "Enter", "NumpadEnter", "Space", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Home", "End", "PageUp", "PageDown", "Escape", "Backspace"]);
  function textField(el) {
    return el instanceof HTMLInputElement && el.type !== "range" && el.type !== "checkbox";
  }
  function onKeyDown(e) {
    startAudio();
    if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) { // the page's own shortcuts; never the machine's
      const act = { KeyS: quickSave, KeyL: quickLoad, KeyP: togglePause }[e.code];
      if (act) { e.preventDefault(); if (!e.repeat) act(); }
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.code === "Pause") { // the desktop's pause key: never the machine's
      e.preventDefault();
      if (!e.repeat) togglePause();
      return;
    }
    const onScreen = document.activeElement === canvas;
    if (e.code === "Escape" && closeTopPanel()) { e.preventDefault(); return; }
    if (e.code === "Tab") return; // Tab moves the focus, never reaches the machine
    if (!onScreen) {
      if (e.code === "Escape") { e.preventDefault(); canvas.focus(); return; }
      if (PageKeys.has(e.code) || textField(e.target) || openPanelId()) return;
      if (!vkFor(e.code)) return;
      canvas.focus();
    }
    const vk = vkFor(e.code);
    if (!vk) return;
    e.preventDefault();
    if (keysDown.has(e.code)) return;
    keysDown.set(e.code, vk);
    pressKey(vk);
  }
  function onKeyUp(e) {
    const vk = keysDown.get(e.code);
    if (vk === undefined) return;
    e.preventDefault();
    keysDown.delete(e.code);
    releaseKey(vk);
  }
  // Esc and F5-F9 are the session's controls (restart the monitor, the diagnostic display, the speed);
  // every other key goes through the key latch.
  const Controls = new Map([[0x1B, 0], [0x74, 1], [0x75, 2], [0x76, 3], [0x77, 4], [0x78, 5]]);
  function pressKey(vk) {
    const control = Controls.get(vk);
    if (control === undefined) { lastKey = vk; _qel_key_down(page, vk); } else { _qel_control(page, control, 1); takeNotes(); }
    wakeSoon();
  }
  function releaseKey(vk) {
    const control = Controls.get(vk);
    if (control === undefined) _qel_key_up(page, vk); else _qel_control(page, control, 0);
    wakeSoon();
  }
  function releaseAll() {
    for (const vk of keysDown.values()) if (Controls.has(vk)) releaseKey(vk);
    keysDown.clear();
    padKeys.clear();
    _qel_release_all(page);
    wakeSoon();
  }
  function typeText(text) {
    const skipped = withString(text.replace(/\r\n?/g, "\n"), (p) => _qel_type_text(page, p));
    takeNotes();
    if (skipped > 0) note(t("pasteSkipped", skipped));
    wakeSoon();
    return skipped;
  }
  function screenText() { return UTF8ToString(_qel_screen_text(page)); }
  function showFocus() {
    byId("focusHint").classList.toggle("on", document.activeElement === canvas);
  }

  // A key of the on-screen keyboard or pad: held while pressed by pointer or touch, or tapped for a few
  // ticks when activated otherwise (Enter or Space on it, a screen reader's click()).
  function wireKey(b, vk) {
    b.addEventListener("pointerdown", (e) => {
      e.preventDefault(); startAudio(); b.setPointerCapture(e.pointerId);
      pointerAt = performance.now();
      b.classList.add("down"); pressKey(vk);
    });
    const up = () => { if (b.classList.contains("down")) { b.classList.remove("down"); releaseKey(vk); } };
    b.addEventListener("pointerup", up);
    b.addEventListener("pointercancel", up);
    b.addEventListener("click", () => {
      if (performance.now() - pointerAt < 1000) return; // the pointer's press did it
      startAudio();
      b.classList.add("down"); pressKey(vk);
      const release = () => { b.classList.remove("down"); releaseKey(vk); };
      if (held) pendingTaps.push({ at: tick + TapTicks, release }); else setTimeout(release, TapTicks * TickMs);
    });
  }
  const pendingTaps = []; // taps whose release a held page's steps make
  function releaseTaps() {
    for (let i = pendingTaps.length - 1; i >= 0; --i) if (pendingTaps[i].at <= tick) pendingTaps.splice(i, 1)[0].release();
  }

  // The on-screen keyboard: the machine's keys, sent by virtual-key code through the same latch.
  const OskRows = [
    [["F1", 0x70], ["F2", 0x71], ["F3", 0x72], ["F4", 0x73], ["Esc", 0x1B]],
    "1234567890:-".split("").map((c) => [c, c === ":" ? 0x3A : c === "-" ? 0x3D : c.charCodeAt(0)]),
    "QWERTYUIOP@[]".split("").map((c) => [c, c.charCodeAt(0)]).concat([["⌫", 0x08, "wide", "Backspace"]]),
    "ASDFGHJKL;^\\".split("").map((c) => [c, c.charCodeAt(0)]).concat([["Enter", 0x0D, "wide"]]),
    "ZXCVBNM,./".split("").map((c) => [c, { ",": 0x3C, ".": 0x3E, "/": 0x3F }[c] || c.charCodeAt(0)]),
    [["←", 0x25, "", "Left"], ["↑", 0x26, "", "Up"], ["↓", 0x28, "", "Down"], ["→", 0x27, "", "Right"], ["", 0x20, "space", "Space"]],
  ];
  function buildOsk() {
    const osk = byId("osk");
    for (const row of OskRows) {
      const div = document.createElement("div");
      for (const key of row) { // (no destructuring here: emscripten 3.1.6's optimizer drops it)
        const label = key[0], vk = key[1], cls = key[2], name = key[3];
        const b = document.createElement("button");
        b.textContent = label;
        if (cls) b.className = cls;
        if (name) b.setAttribute("aria-label", name === "Space" ? t("space") : name);
        wireKey(b, vk);
        div.append(b);
      }
      osk.append(div);
    }
    for (const b of byId("pad").querySelectorAll("button")) wireKey(b, Number(b.dataset.vk));
  }
  function showOsk(on) {
    byId("osk").classList.toggle("shown", on);
    byId("osk").classList.toggle("hidden", !on);
    byId("keyboard").setAttribute("aria-pressed", String(on));
    fitCanvas();
  }
  function showPad(on) {
    byId("pad").classList.toggle("shown", on);
    byId("padButton").setAttribute("aria-pressed", String(on));
    fitCanvas();
  }

  // Game pads: the d-pad and the left stick are the arrows, the first button Space, Start and the
  // second button Enter. Polled at every tick while one is connected.
  function pollGamepads() {
    if (!gamepads || !navigator.getGamepads) return;
    const want = new Set();
    for (const g of navigator.getGamepads()) {
      if (!g) continue;
      const b = (i) => g.buttons[i] && g.buttons[i].pressed;
      const ax = g.axes[0] || 0, ay = g.axes[1] || 0;
      if (b(12) || ay < -0.5) want.add(0x26);
      if (b(13) || ay > 0.5) want.add(0x28);
      if (b(14) || ax < -0.5) want.add(0x25);
      if (b(15) || ax > 0.5) want.add(0x27);
      if (b(0)) want.add(0x20);
      if (b(1) || b(9)) want.add(0x0D);
    }
    for (const vk of padKeys) if (!want.has(vk)) { padKeys.delete(vk); releaseKey(vk); }
    for (const vk of want) if (!padKeys.has(vk)) { padKeys.add(vk); pressKey(vk); }
  }

  // ---- panels --------------------------------------------------------------------------------
  // One panel open at a time; it takes the focus, and Esc or its Close button gives it back to the picture.
  const Panels = ["help", "snapshots", "tape", "textPanel"];
  function openPanelId() { return Panels.find((id) => !byId(id).hidden); }
  function openPanel(id, focus) {
    for (const other of Panels) if (other !== id && !byId(other).hidden) closePanel(other, true);
    byId(id).hidden = false;
    if (id === "help") byId("helpButton").setAttribute("aria-expanded", "true");
    (focus || byId(id).querySelector("button")).focus();
  }
  function closePanel(id, keepFocus) {
    if (byId(id).hidden) return;
    byId(id).hidden = true;
    if (id === "help") byId("helpButton").setAttribute("aria-expanded", "false");
    if (id === "tape" && waitShown === 1) { _qel_cancel_tape_load(page); waitShown = 0; wakeSoon(); }
    if (!keepFocus) canvas.focus();
  }
  function closeTopPanel() {
    const id = openPanelId();
    if (id) closePanel(id);
    return !!id;
  }
  function togglePanel(id, focus) {
    if (byId(id).hidden) openPanel(id, focus); else closePanel(id);
  }

  // ---- the bar -------------------------------------------------------------------------------
  let rewinding = false;
  function syncBar() {
    if (!page) return;
    const paused = _qel_paused(page) !== 0;
    byId("pause").setAttribute("aria-pressed", String(paused));
    byId("pause").textContent = paused ? t("resume") : t("pause");
    const fast = _qel_speed(page) > 1;
    byId("speed").setAttribute("aria-pressed", String(fast));
    byId("speed").textContent = fast ? t("fast") : "1×";
    const recording = _qel_recording(page) !== 0, replaying = _qel_replaying(page) !== 0;
    byId("record").setAttribute("aria-pressed", String(recording || replaying));
    byId("record").textContent = replaying ? t("stopMovie") : recording ? t("stopRecord") : t("record");
    syncSound();
  }
  function syncSound() {
    const b = byId("sound");
    b.setAttribute("aria-pressed", String(audio.on));
    b.classList.toggle("waiting", audio.on && !audio.allowed);
  }
  function togglePause() {
    _qel_set_paused(page, _qel_paused(page) ? 0 : 1, nowNs());
    takeNotes(); syncBar(); wakeSoon();
  }
  function toggleRecord() {
    if (_qel_replaying(page)) { _qel_stop_replay(page, nowNs()); takeNotes(); syncBar(); return null; }
    if (!_qel_recording(page)) { _qel_start_recording(page, nowNs()); takeNotes(); syncBar(); return null; }
    const bytes = takeBytes(_qel_stop_recording(page));
    takeNotes(); syncBar();
    return bytes;
  }
  function screenshot() {
    return new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
  }
  // The largest picture that fits: a whole multiple when one fills the space within 10 %, else a
  // fractional scale with the aspect kept.
  function fitCanvas() {
    const stage = byId("stage");
    const dpr = window.devicePixelRatio || 1;
    const fit = Math.min(stage.clientWidth * dpr / Width, stage.clientHeight * dpr / Height);
    if (!(fit > 0)) return;
    const whole = Math.floor(fit);
    const scale = whole >= 1 && whole >= 0.9 * fit ? whole : fit;
    canvas.style.width = (Width * scale / dpr) + "px";
    canvas.style.height = (Height * scale / dpr) + "px";
    byId("frame").classList.add("sized");
  }
  function setDarkBorder(on) {
    darkBorder = on;
    byId("darkBorder").checked = on;
    try { localStorage.setItem(BorderKey, on ? "1" : "0"); } catch (e) { /* not kept */ }
    if (page) draw();
  }
  function translate() {
    document.documentElement.lang = lang;
    if (lang === "en") return; // the page's own words are English
    for (const el of document.querySelectorAll("[data-t]")) el.textContent = t(el.dataset.t);
    for (const el of document.querySelectorAll("[aria-label]")) if (Words.en[key(el)]) el.setAttribute("aria-label", t(key(el)));
  }
  function key(el) { return el.id === "volume" ? "volume" : el.id === "examples" ? "examples" : el.id === "speed" ? "speed" : ""; }
  // Controls that act give the focus back to the picture; those that open a panel give it to the panel.
  const Acts = {
    load: () => byId("file").click(),
    pause: togglePause,
    reset: () => { _qel_reset(page, nowNs()); game = "monitor"; loaded = null; takeNotes(); wakeSoon(); },
    speed: () => { _qel_set_speed(page, _qel_speed(page) > 1 ? 1 : FastSpeed, nowNs()); takeNotes(); syncBar(); wakeSoon(); },
    sound: () => { startAudio(); audio.on = !audio.allowed || !audio.on; _qel_set_sound(page, audio.on ? 1 : 0); setGain(); syncBar(); },
    snapSave: () => {
      const bytes = saveSnapshot();
      storeSnapshot(bytes).then((name) => note(t("saved", name)))
        .catch((e) => { error(t("noStorage", e.message || e)); download(new Blob([bytes]), game + "-" + stamp() + ".qelsnap"); });
    },
    record: () => {
      const movie = toggleRecord();
      if (movie) { const name = game + "-" + stamp() + ".qelmov"; download(new Blob([movie]), name); note(t("movieSaved", name)); }
    },
    shot: () => screenshot().then((blob) => blob && download(blob, "qel-" + stamp() + ".png")),
    paste: () => {
      if (navigator.clipboard && navigator.clipboard.readText) navigator.clipboard.readText().then(typeText, () => {});
    },
    copy: () => {
      if (navigator.clipboard) navigator.clipboard.writeText(screenText()).then(() => note(t("copied")), () => {});
    },
    link: copyLink,
    keyboard: () => showOsk(!byId("osk").classList.contains("shown")),
    padButton: () => showPad(!byId("pad").classList.contains("shown")),
    full: () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen().catch(() => {});
    },
  };
  function wireBar() {
    const examples = byId("examples");
    for (let i = 0; i < _qel_example_count(); ++i) {
      const o = document.createElement("option");
      o.value = o.textContent = UTF8ToString(_qel_example_name(i));
      examples.append(o);
    }
    examples.onchange = () => { if (examples.value) runExample(examples.value); examples.value = ""; canvas.focus(); };
    for (const id in Acts) byId(id).onclick = () => { Acts[id](); if (id !== "load") canvas.focus(); };
    byId("file").onchange = (e) => { if (e.target.files[0]) openFile(e.target.files[0]); e.target.value = ""; canvas.focus(); };
    const rewind = (on) => {
      if (rewinding === on) return;
      rewinding = on; _qel_set_rewinding(page, on ? 1 : 0, nowNs()); takeNotes(); wakeSoon();
    };
    const r = byId("rewind");
    r.onpointerdown = () => rewind(true);
    for (const ev of ["pointerup", "pointerleave", "pointercancel", "blur"]) r.addEventListener(ev, () => rewind(false));
    r.addEventListener("keydown", (e) => { if (e.code === "Space" || e.code === "Enter") { e.preventDefault(); rewind(true); } });
    r.addEventListener("keyup", (e) => { if (e.code === "Space" || e.code === "Enter") { rewind(false); canvas.focus(); } });
    byId("volume").oninput = (e) => { audio.volume = e.target.value / 100; setGain(); };
    byId("snapOpen").onclick = showSnapshots;
    byId("snapClose").onclick = () => closePanel("snapshots");
    byId("snapFile").onclick = () => byId("snapInput").click();
    byId("snapInput").onchange = (e) => {
      const f = e.target.files[0];
      if (f) openFile(f, (bytes) => { if (loadSnapshot(bytes, f.name)) closePanel("snapshots"); });
      e.target.value = "";
    };
    byId("readScreen").onclick = () => {
      byId("screenText").textContent = screenText();
      togglePanel("textPanel", byId("screenText"));
    };
    byId("textClose").onclick = () => closePanel("textPanel");
    byId("helpButton").onclick = () => { togglePanel("help", byId("helpClose")); showTickCost(); };
    byId("helpClose").onclick = () => closePanel("help");
    byId("darkBorder").onchange = (e) => setDarkBorder(e.target.checked);
    byId("fresh").onclick = () => { closePanel("help"); startAfresh(); };
    byId("tapeChoose").onclick = () => byId("tapeInput").click();
    byId("tapeInput").onchange = (e) => {
      const f = e.target.files[0];
      e.target.value = "";
      if (f) openFile(f, answerTape);
    };
    byId("tapeCancel").onclick = () => closePanel("tape");
    for (const el of document.querySelectorAll("#bar button, #bar select, #bar input")) el.disabled = false;
  }
  function showTickCost() {
    if (!tickCost.count) return;
    byId("tickCost").textContent = (tickCost.sumMs / tickCost.count).toFixed(3) + " ms (max " + tickCost.maxMs.toFixed(2) + " ms)";
  }

  function exampleNames() {
    const names = [];
    for (let i = 0; i < _qel_example_count(); ++i) names.push(UTF8ToString(_qel_example_name(i)));
    return names;
  }
  function runExample(name) {
    const i = exampleNames().indexOf(name);
    if (i < 0) { error(t("noExample", name, exampleNames().join(", "))); return false; }
    const p = _qel_example_data(i);
    return startGame(HEAPU8.slice(p, p + _qel_example_size(i)), name + ".rkp", { example: name });
  }

  function wireEvents() {
    window.addEventListener("keydown", onKeyDown);
    window.addEventListener("keyup", onKeyUp);
    window.addEventListener("blur", releaseAll);
    canvas.addEventListener("blur", () => { if (keysDown.size) releaseAll(); showFocus(); });
    canvas.addEventListener("focus", showFocus);
    canvas.addEventListener("pointerdown", () => canvas.focus());
    window.addEventListener("pointerdown", startAudio);
    document.addEventListener("paste", (e) => {
      if (textField(e.target)) return;
      const text = e.clipboardData && e.clipboardData.getData("text");
      if (text) { e.preventDefault(); typeText(text); }
    });
    document.addEventListener("copy", (e) => {
      if (textField(e.target) || (window.getSelection && String(window.getSelection()))) return;
      e.clipboardData.setData("text/plain", screenText());
      e.preventDefault();
      note(t("copied"));
    });
    document.addEventListener("visibilitychange", () => {
      if (document.hidden) {
        keepRun(); stopLoop(); releaseAll();
        if (audio.ctx) audio.ctx.suspend();
      } else if (!held) {
        startLoop();
        if (audio.ctx && !audio.idle) { audio.node.port.postMessage({ clear: true }); audio.ctx.resume(); }
      }
    });
    window.addEventListener("pagehide", keepRun);
    window.addEventListener("gamepadconnected", () => { ++gamepads; wakeSoon(); });
    window.addEventListener("gamepaddisconnected", () => { gamepads = Math.max(0, gamepads - 1); releaseAll(); });
    const stage = byId("stage");
    stage.addEventListener("dragover", (e) => { e.preventDefault(); stage.classList.add("drop"); });
    stage.addEventListener("dragleave", () => stage.classList.remove("drop"));
    stage.addEventListener("drop", (e) => {
      e.preventDefault();
      stage.classList.remove("drop");
      const f = e.dataTransfer.files && e.dataTransfer.files[0];
      if (f) openFile(f);
    });
    if ("launchQueue" in window) {
      window.launchQueue.setConsumer((launch) => {
        if (launch.files && launch.files[0]) launch.files[0].getFile().then((f) => openFile(f), (e) => error(String(e)));
      });
    }
  }

  // ---- the service worker: offline after the first visit, and a note when a newer build is ready ----
  function registerWorker() {
    if (!("serviceWorker" in navigator) || !/^https?:$/.test(location.protocol)) return;
    let takingOver = false;
    const offer = (worker) => note(t("newVersion"), { label: t("reload"), run: () => { takingOver = true; worker.postMessage("take-over"); } });
    navigator.serviceWorker.addEventListener("controllerchange", () => { if (takingOver) { keepRun(); location.reload(); } });
    navigator.serviceWorker.register("sw.js").then((reg) => {
      if (reg.waiting && navigator.serviceWorker.controller) offer(reg.waiting);
      reg.addEventListener("updatefound", () => {
        const w = reg.installing;
        if (w) w.addEventListener("statechange", () => { if (w.state === "installed" && navigator.serviceWorker.controller) offer(w); });
      });
    }).catch(() => { /* the page works without it, only not offline */ });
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
      for (let i = 0; i < n; ++i) { pollGamepads(); drawn = runTick() || drawn; releaseTaps(); }
      if (drawn) draw();
      readScreenChanges(performance.now(), true);
      return drawn;
    },
    ticks: () => tick,
    screenText,
    typeText,
    runExample,
    startGame: (bytes, name) => startGame(Uint8Array.from(bytes), name),
    openBytes: (bytes, name) => openBytes(Uint8Array.from(bytes), name),
    saveSnapshot: () => Array.from(saveSnapshot()),
    loadSnapshot: (bytes, name) => loadSnapshot(Uint8Array.from(bytes), name || ""),
    // The saved states in the browser, newest first: [{name, game, time, bytes}]; saving one.
    savedStates: () => listSnapshots().then((all) => all.map((s) => ({ name: s.name, game: s.game, time: s.time, size: s.bytes.byteLength }))),
    storeState: () => storeSnapshot(saveSnapshot()),
    restoreState: (index) => listSnapshots().then((all) => loadSnapshot(new Uint8Array(all[index].bytes), all[index].game)),
    record: () => { const m = toggleRecord(); return m && Array.from(m); },
    link: () => linkFor().link,
    screenshotSize: () => screenshot().then((b) => b.size),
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
    // The page's own timing: ticks called, timer wake-ups and whether it sleeps.
    rest: () => ({ restTicks, sleeping, timer: !!timer }),
    tickCost: () => Object.assign({}, tickCost),
    drawn: () => Object.assign({}, drawn),
    openFile: (file) => openFile(file),
    answerTape: (file) => openFile(file, answerTape),
    resetTickCost() { tickCost.count = 0; tickCost.sumMs = 0; tickCost.maxMs = 0; },
    firstPromptMs: () => firstPromptMs,
    note: () => lastMessage.text,
    noteIsError: () => lastMessage.error,
    spoken: () => byId("live").textContent,
    diagnostics: () => (byId("diagnostics").hidden ? "" : byId("diagnostics").textContent),
  };

  // Laid out and worded before the module arrives, so nothing moves when it does.
  const coarse = !!(window.matchMedia && matchMedia("(pointer: coarse)").matches);
  translate();
  try { darkBorder = localStorage.getItem(BorderKey) === "1"; } catch (e) { /* none kept */ }
  byId("darkBorder").checked = darkBorder;
  buildOsk();
  if (coarse) showOsk(true);
  fitCanvas();
  window.addEventListener("resize", fitCanvas);
  document.addEventListener("fullscreenchange", fitCanvas);
  if (window.ResizeObserver) new ResizeObserver(fitCanvas).observe(byId("stage"));

  function start() {
    ctx2d = canvas.getContext("2d", { alpha: false });
    image = ctx2d.createImageData(Width, Height);
    page = _qel_create(1);
    withString(lang, (p) => _qel_set_language(page, p));
    wireBar();
    wireEvents();
    held = params.has("hold");
    if (held) _qel_bound_bursts(page, 0);
    syncBar();
    draw();
    const given = openFromAddress();
    if (!given && !held) restoreRun();
    if (!held) { runBoot(); startLoop(); }
    byId("loading").hidden = true;
    canvas.focus();
    showFocus();
    registerWorker();
    startAudio();
    document.documentElement.dataset.ready = String(Math.round(performance.now()));
  }

  // The module could not start or stopped: said in words, not in the runtime's.
  Module.onAbort = (what) => {
    byId("loading").hidden = true;
    const text = String(what);
    error(t("failed", /fetching of the wasm failed|WebAssembly\.instantiate/.test(text) ? t("noModule") : text.replace(/\s*Build with -s ASSERTIONS.*$/, "")));
  };
  if (typeof WebAssembly !== "object") document.body.textContent = t("noWasm");
  else if (runtimeInitialized) start();
  else Module.onRuntimeInitialized = start;
})();
