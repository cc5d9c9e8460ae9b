// SPDX-License-Identifier: MIT
// qel_libretro: the machine as a libretro core, for RetroArch and every other libretro frontend. It is a
// thin host of the session: retro_run is one 20 ms tick on a virtual clock (so a run is the same every
// time, as the headless runner's), the frame goes out as XRGB8888 (only its changed lines converted, a
// duplicate when nothing changed) and the tick's samples in one batch, and save states are the session's
// snapshots with the clock, so the frontend's rewind, run-ahead and netplay work on them.
//
// Everything that moves the machine comes from what the frontend can replay: the keyboard's and the
// pad's state, polled in retro_run, and the content. The keyboard's events are left alone (netplay and
// run-ahead do not carry them), and the speed is the frontend's (fast-forward, slow motion): the core
// never changes it.
//
// The libretro API is a set of C functions with no context argument: the core's one state lives in
// Core(), made on first use and emptied by retro_deinit.
#include "hosts/libretro/content.h"
#include "hosts/libretro/diagnostics.h"
#include "hosts/libretro/keys.h"
#include "hosts/libretro/texts.h"
#include "machine/memory_map.h"
#include "shell/frame.h"
#include "shell/key_script.h"
#include "shell/messages.h"
#include "shell/session.h"
#include "shell/sound/stream.h"
#include "util/output_file.h"

#include <libretro.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef QEL_VERSION
#define QEL_VERSION "0"
#endif

namespace {

using namespace qel;

constexpr double FramesPerSecond = 1e9 / double(TickNs);
constexpr size_t TickSamples = size_t(SampleRate * TickNs / 1'000'000'000); // 960
constexpr size_t StereoChunk = 4096; // stereo frames handed to the frontend in one call at most
// A save state is a snapshot padded with zeros to one size for the whole run, as the frontend wants it:
// the session's bound at the start (StateSize). Its last bytes are the core's own: the virtual clock and
// the frontend's tape (TStateTail).
constexpr size_t SnapshotHeaderSize = 20; // magic, version, payload length, CRC-32 (shell/snapshot.h)

// A cheat: a RAM byte held at a value before every tick ("ADDR:VALUE" in hex, several joined by '+').
struct TCheat {
    unsigned Index;
    uint16_t Address;
    uint8_t Value;
};

// The core's part of a save state, at the end of the state's bytes.
struct TStateTail {
    static constexpr uint32_t Magic = 0x52'4C'45'51; // "QELR"
    int64_t NowNs = 0;
    uint32_t TapeIndex = 0;
    uint8_t TapeOut = 0, TapeRead = 0;
    static constexpr size_t Size = 4 + 8 + 4 + 1 + 1;
};

struct TCore {
    retro_environment_t Environment = nullptr;
    retro_video_refresh_t Video = nullptr;
    retro_audio_sample_batch_t AudioBatch = nullptr;
    retro_input_poll_t InputPoll = nullptr;
    retro_input_state_t InputState = nullptr;
    retro_log_printf_t Log = nullptr;
    unsigned MessageVersion = 0;
    TLanguage Language = TLanguage::English;

    std::unique_ptr<TSession> Session;
    int64_t NowNs = 0; // the virtual clock: tick k runs at k x 20 ms
    size_t SnapshotSize = 0;

    // The options.
    bool LoadAndRun = true;
    bool DarkBorder = false;
    bool Sound = true;
    int Volume = 100; // percent
    bool Diagnostics = false;
    unsigned PadDevice = RETRO_DEVICE_JOYPAD;

    // The content's tapes as the frontend's disk control shows them: the tape in the recorder
    // (Tapes.size(): none), whether it has been read (the next read then winds on to the next tape),
    // whether the frontend has taken it out; the image the frontend asks to start from.
    std::vector<TContentTape> Tapes;
    unsigned TapeIndex = 0;
    bool TapeRead = false;
    bool TapeOut = false;
    unsigned InitialTape = 0;
    std::string InitialPath;

    // Where each input stands, so that only changes reach the latch: the keyboard by RETROK code, the
    // pad by button.
    std::bitset<RETROK_LAST> KeyDown;
    std::bitset<16> PadDown;
    uint8_t LastKey = 0;

    // The picture: the session keeps Frame up to date (only changed lines converted); Overlay is Frame
    // with the diagnostic display drawn over it. Shown: the frontend shows the last frame handed to it;
    // Unshown: the picture has changed since.
    TFrameBuffer Frame;
    std::vector<uint32_t> Overlay = std::vector<uint32_t>(size_t(ScreenWidth * ScreenHeight));
    bool Shown = false, Unshown = true, OverlayShown = false, CanDupe = false;

    std::vector<int16_t> Stereo = std::vector<int16_t>(2 * StereoChunk);
    std::vector<retro_memory_descriptor> MemoryMap;
    std::vector<TCheat> Cheats;
    // Messages told lately, with the tick they came at: a tick the frontend runs again (run-ahead,
    // netplay) does not repeat them.
    std::vector<std::pair<std::string, int64_t>> Told;
};

TCore& Core() {
    static TCore core;
    return core;
}

void Log(retro_log_level level, const std::string& text) {
    TCore& c = Core();
    if (c.Log)
        c.Log(level, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "qel_libretro: %s\n", text.c_str());
}

// Something the user should see: in the frontend's log, and on its screen, once for its tick.
void Tell(retro_log_level level, const std::string& text) {
    TCore& c = Core();
    std::pair<std::string, int64_t> told{text, c.NowNs};
    if (std::find(c.Told.begin(), c.Told.end(), told) != c.Told.end()) return;
    if (c.Told.size() >= 8) c.Told.erase(c.Told.begin());
    c.Told.push_back(std::move(told));
    Log(level, text);
    if (!c.Environment) return;
    if (c.MessageVersion >= 1) {
        retro_message_ext message{
            text.c_str(), 4000, 1, level, RETRO_MESSAGE_TARGET_OSD, RETRO_MESSAGE_TYPE_NOTIFICATION, -1};
        if (c.Environment(RETRO_ENVIRONMENT_SET_MESSAGE_EXT, &message)) return;
    }
    retro_message message{text.c_str(), 200};
    c.Environment(RETRO_ENVIRONMENT_SET_MESSAGE, &message);
}

// ---- Keys ----

void SendKey(uint8_t hostKey, bool down) {
    TCore& c = Core();
    if (!c.Session || hostKey == 0) return;
    if (down) {
        c.Session->KeyDown(hostKey);
        c.LastKey = hostKey;
    } else {
        c.Session->KeyUp(hostKey);
    }
}

// The keyboard's events do not move the machine: the polled state does. The callback is declared so
// that a frontend knows the core takes the keyboard (RetroArch's Game Focus "Detect").
void RETRO_CALLCONV KeyboardEvent(bool, unsigned, uint32_t, uint16_t) {}

// The RETROK codes of the keys that mean something to the machine, polled every frame.
struct TPolledKeys {
    std::array<uint16_t, RETROK_LAST> Keys{};
    size_t Count = 0;
};

constexpr TPolledKeys MakePolledKeys() {
    TPolledKeys p;
    for (unsigned key = 0; key < RETROK_LAST; ++key)
        if (HostKeyForRetroKey(key) != 0) p.Keys[p.Count++] = uint16_t(key);
    return p;
}

constexpr TPolledKeys PolledKeys = MakePolledKeys();

void PollInput() {
    TCore& c = Core();
    c.InputPoll();
    for (size_t i = 0; i < PolledKeys.Count; ++i) {
        unsigned key = PolledKeys.Keys[i];
        bool down = c.InputState(0, RETRO_DEVICE_KEYBOARD, 0, key) != 0;
        if (down != c.KeyDown[key]) {
            c.KeyDown[key] = down;
            SendKey(HostKeyForRetroKey(key), down);
        }
    }
    bool pad = c.PadDevice == RETRO_DEVICE_JOYPAD;
    for (const TPadKey& p : PadKeys) {
        bool down = pad && c.InputState(0, RETRO_DEVICE_JOYPAD, 0, p.Button) != 0;
        if (down != c.PadDown[p.Button]) {
            c.PadDown[p.Button] = down;
            SendKey(p.HostKey, down);
        }
    }
}

void ForgetKeys() {
    TCore& c = Core();
    c.KeyDown.reset();
    c.PadDown.reset();
    if (c.Session) c.Session->ReleaseAllKeys();
}

// ---- Options ----

// The options for the frontend: version 2 (with their explanations), else version 1, else the plain
// variables of the oldest frontends.
void DeclareOptions(retro_environment_t environment, TLanguage language) {
    const retro_core_options_v2& options = CoreOptions(language);
    unsigned version = 0;
    if (!environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
    if (version >= 2 &&
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, const_cast<retro_core_options_v2*>(&options)))
        return;
    std::vector<retro_core_option_definition> v1;
    std::vector<std::string> lines;
    for (const retro_core_option_v2_definition* d = options.definitions; d->key; ++d) {
        retro_core_option_definition one{};
        one.key = d->key;
        one.desc = d->desc;
        one.info = d->info;
        std::copy(std::begin(d->values), std::end(d->values), std::begin(one.values));
        one.default_value = d->default_value;
        v1.push_back(one);
        // "Caption; default|other|..."
        std::string line = std::string(d->desc) + "; " + d->default_value;
        for (const retro_core_option_value* v = d->values; v->value; ++v)
            if (std::strcmp(v->value, d->default_value) != 0) line += std::string("|") + v->value;
        lines.push_back(std::move(line));
    }
    v1.push_back({});
    if (version >= 1 && environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, v1.data())) return;
    std::vector<retro_variable> variables;
    for (size_t i = 0; i + 1 < v1.size(); ++i) variables.push_back({v1[i].key, lines[i].c_str()});
    variables.push_back({nullptr, nullptr});
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
}

const char* OptionValue(const char* key) {
    retro_variable variable{key, nullptr};
    if (!Core().Environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable)) return nullptr;
    return variable.value;
}

// The option's value is "enabled"; fallback when the frontend does not know it.
bool OptionEnabled(const char* key, bool fallback) {
    const char* value = OptionValue(key);
    return value ? std::strcmp(value, "enabled") == 0 : fallback;
}

void ReadOptions() {
    TCore& c = Core();
    c.LoadAndRun = OptionEnabled("qel_load_and_run", true);
    bool dark = OptionEnabled("qel_dark_border", false);
    c.Sound = OptionEnabled("qel_sound", true);
    const char* volume = OptionValue("qel_volume");
    c.Volume = volume ? std::clamp(std::atoi(volume), 0, 100) : 100;
    bool diagnostics = OptionEnabled("qel_diagnostics", false);
    c.DarkBorder = dark;
    c.Frame.DarkBorder = dark;
    c.Diagnostics = diagnostics;
    if (c.Session) {
        c.Session->SetSound(c.Sound);
        c.Session->ShowDiagnostics(diagnostics);
    }
}

// ---- Memory ----

// Descriptors for [first, end) of one memory, as aligned power-of-two blocks: a descriptor's select mask
// can only pick out such a block.
void AddMemory(std::vector<retro_memory_descriptor>& map, uint64_t flags, uint8_t* base, size_t first,
               size_t end, size_t baseAddress) {
    while (first < end) {
        size_t length = first == 0 ? 0x10000 : first & (~first + 1);
        while (first + length > end) length /= 2;
        retro_memory_descriptor d{};
        d.flags = flags;
        d.ptr = base;
        d.offset = first - baseAddress;
        d.start = first;
        d.select = 0xFFFF & ~(length - 1);
        d.len = length;
        map.push_back(d);
        first += length;
    }
}

// Screen memory first (the first descriptor that claims a byte is the one that applies), then the RAM
// round the device pages, then the ROM window.
void DeclareMemory() {
    TCore& c = Core();
    TMachine& m = c.Session->Edit();
    c.MemoryMap.clear();
    AddMemory(c.MemoryMap, RETRO_MEMDESC_VIDEO_RAM, m.Ram.data(), VideoStart,
              VideoStart + ScreenColumns * ScreenRows, 0);
    AddMemory(c.MemoryMap, RETRO_MEMDESC_SYSTEM_RAM, m.Ram.data(), 0, DevicePagesStart, 0);
    AddMemory(c.MemoryMap, RETRO_MEMDESC_SYSTEM_RAM, m.Ram.data(), KeyboardPage + 0x100, RamEnd, 0);
    AddMemory(c.MemoryMap, RETRO_MEMDESC_CONST, m.RomImage.data(), RomStart, 0x10000, RomStart);
    retro_memory_map map{c.MemoryMap.data(), unsigned(c.MemoryMap.size())};
    c.Environment(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
    bool achievements = true;
    c.Environment(RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS, &achievements);
}

// ---- Tapes ----

// A block the monitor writes goes to the frontend's save folder under a name of its own, answered
// within the tick (so nothing is returned as an error: the frontend is told).
std::string SaveTapeBlock(const TTapeSave& block) {
    TCore& c = Core();
    const char* folder = nullptr;
    if (!c.Environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &folder) || !folder || !*folder) {
        Tell(RETRO_LOG_WARN, CoreText(TCoreText::NoSaveFolder, c.Language));
        c.Session->FinishTapeSave(false);
        return {};
    }
    bool same = false;
    std::string path = TapeSaveName(folder, block.First, block.Last, block.Rkp, same), error;
    bool saved = same;
    if (path.empty())
        error = CoreText(TCoreText::NoSaveFolder, c.Language);
    else if (!same)
        saved = WriteFileAtomically(path, block.Rkp, error);
    if (saved)
        Tell(RETRO_LOG_INFO,
             CoreText(same ? TCoreText::TapeSavedBefore : TCoreText::TapeSaved, c.Language, path));
    else
        Tell(RETRO_LOG_ERROR, error);
    c.Session->FinishTapeSave(saved);
    return {};
}

// The monitor reads a tape and nothing is queued: the frontend's tape, which then moves on to the next,
// or a note that there is none.
std::string ReadNextTape() {
    TCore& c = Core();
    if (!c.TapeOut && c.TapeRead && c.TapeIndex < c.Tapes.size()) {
        ++c.TapeIndex;
        c.TapeRead = false;
    }
    if (c.Tapes.empty() || c.TapeOut || c.TapeIndex >= c.Tapes.size() || c.Tapes[c.TapeIndex].Rkp.empty()) {
        TCoreText why = c.Tapes.empty()                             ? TCoreText::NoTape
                        : c.TapeOut || c.TapeIndex < c.Tapes.size() ? TCoreText::TapeOut
                                                                    : TCoreText::LastTapeRead;
        Tell(RETRO_LOG_WARN, CoreText(why, c.Language));
        c.Session->CancelTapeLoad();
        return {};
    }
    const TContentTape& tape = c.Tapes[c.TapeIndex];
    c.TapeRead = true;
    Log(RETRO_LOG_INFO, "tape " + tape.Name + " read");
    std::string error;
    return c.Session->AnswerTapeLoad(tape.Rkp, error) ? std::string() : error;
}

// The content's game from its first tape, as the window's load-and-run starts it; a block whose
// checksum does not match is loaded (the monitor says so) but not started.
void StartContent() {
    TCore& c = Core();
    c.TapeIndex = c.InitialTape < c.Tapes.size() ? c.InitialTape : 0;
    c.TapeOut = false;
    c.TapeRead = !c.Tapes.empty();
    if (c.Tapes.empty()) return;
    const TContentTape& tape = c.Tapes[c.TapeIndex];
    std::optional<TChecksumMismatch> bad = FindChecksumMismatch(tape.Rkp);
    std::string error;
    if (c.LoadAndRun && !bad) {
        if (!c.Session->StartGame(tape.Rkp, tape.Name, error)) Tell(RETRO_LOG_ERROR, error);
        return;
    }
    c.Session->QueueTape(tape.Rkp, tape.Name);
    TKeyScript load;
    if (c.LoadAndRun && ParseKeyScript("<wait 300ms>I<Enter>", 0, load, error))
        c.Session->PlayKeys(std::move(load.Keys), c.NowNs);
    if (bad) {
        char computed[5], recorded[5];
        std::snprintf(computed, sizeof computed, "%04X", bad->Computed);
        std::snprintf(recorded, sizeof recorded, "%04X", bad->Recorded);
        Tell(RETRO_LOG_WARN, CoreText(TCoreText::BadChecksum, c.Language, tape.Name, computed, recorded));
    }
}

// ---- The disk control: the content's tapes ----

bool RETRO_CALLCONV SetTapeOut(bool out) {
    Core().TapeOut = out;
    return true;
}
bool RETRO_CALLCONV TapeIsOut() { return Core().TapeOut; }
unsigned RETRO_CALLCONV TapeIndex() { return Core().TapeIndex; }
bool RETRO_CALLCONV SetTapeIndex(unsigned index) {
    TCore& c = Core();
    if (index > c.Tapes.size()) return false; // Tapes.size(): no tape
    c.TapeIndex = index;
    c.TapeRead = false;
    return true;
}
unsigned RETRO_CALLCONV TapeCount() { return unsigned(Core().Tapes.size()); }

// The frontend's "append": a new slot, then its file (none: the slot goes).
bool RETRO_CALLCONV AddTape() {
    TCore& c = Core();
    if (c.Tapes.size() >= MaxPlaylistTapes) return false;
    c.Tapes.emplace_back();
    return true;
}
bool RETRO_CALLCONV ReplaceTape(unsigned index, const retro_game_info* info) {
    TCore& c = Core();
    if (index >= c.Tapes.size()) return false;
    if (!info) {
        c.Tapes.erase(c.Tapes.begin() + index);
        if (c.TapeIndex > index) --c.TapeIndex;
        return true;
    }
    TContentTape tape;
    std::string error;
    if (!ReadTape(info->path ? info->path : "", info->data, info->size, c.Language, tape, error)) {
        Tell(RETRO_LOG_ERROR, error);
        return false;
    }
    c.Tapes[index] = std::move(tape);
    return true;
}
bool RETRO_CALLCONV SetInitialTape(unsigned index, const char* path) {
    TCore& c = Core();
    c.InitialTape = index;
    c.InitialPath = path ? path : "";
    return true;
}
bool CopyText(const std::string& text, char* out, size_t size) {
    if (!out || size == 0 || text.empty()) return false;
    std::snprintf(out, size, "%s", text.c_str());
    return true;
}
bool RETRO_CALLCONV TapePath(unsigned index, char* path, size_t size) {
    TCore& c = Core();
    return index < c.Tapes.size() && CopyText(c.Tapes[index].Path, path, size);
}
bool RETRO_CALLCONV TapeLabel(unsigned index, char* label, size_t size) {
    TCore& c = Core();
    return index < c.Tapes.size() && CopyText(c.Tapes[index].Name, label, size);
}

void DeclareTapes(retro_environment_t environment) {
    static const retro_disk_control_ext_callback ext{SetTapeOut, TapeIsOut,   TapeIndex, SetTapeIndex,
                                                     TapeCount,  ReplaceTape, AddTape,   SetInitialTape,
                                                     TapePath,   TapeLabel};
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION, &version) && version >= 1 &&
        environment(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE,
                    const_cast<retro_disk_control_ext_callback*>(&ext)))
        return;
    static const retro_disk_control_callback plain{SetTapeOut, TapeIsOut,   TapeIndex, SetTapeIndex,
                                                   TapeCount,  ReplaceTape, AddTape};
    environment(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE,
                const_cast<retro_disk_control_callback*>(&plain));
}

// ---- The run ----

// The other stops: a tape read with nothing to offer is cancelled (a frontend's own tape is answered
// within the tick), and a stop of the debugger (which no frontend can set) runs on.
void AnswerWait(TSessionWait wait) {
    TCore& c = Core();
    switch (wait) {
    case TSessionWait::None: break;
    case TSessionWait::TapeLoad: ReadNextTape(); break;
    case TSessionWait::TapeSave: SaveTapeBlock(c.Session->PendingTapeSave()); break;
    case TSessionWait::Break: c.Session->Continue(c.NowNs); break;
    }
}

void TellNotes() {
    TCore& c = Core();
    std::vector<TNote> notes = c.Session->TakeNotes();
    for (const TNote& note : notes) {
        if (NoteIsError(note.Kind))
            Tell(RETRO_LOG_ERROR, NoteText(note, c.Language));
        else
            Log(RETRO_LOG_INFO, NoteText(note, c.Language));
    }
}

// The frame to the frontend, its changed lines converted, or a duplicate when nothing changed since the
// frontend last showed one. A frame the frontend does not show (run-ahead's) is not its last.
void SendFrame() {
    TCore& c = Core();
    c.Unshown |= c.Session->TakeFrame(c.Frame).Changed;
    int shown = 3; // video and audio on, when the frontend does not say
    if (!c.Environment(RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE, &shown)) shown = 3;
    const size_t pitch = c.Frame.Stride;
    if (!(shown & 1) && c.CanDupe) {
        c.Video(nullptr, ScreenWidth, ScreenHeight, pitch);
        return;
    }
    const void* data = c.Frame.Pixels.data();
    bool diagnostics = c.Session->DiagnosticsShown();
    if (diagnostics) { // drawn over a copy, so that Frame stays the session's picture
        std::memcpy(c.Overlay.data(), c.Frame.Pixels.data(), c.Overlay.size() * sizeof(uint32_t));
        DrawDiagnostics(c.Overlay, c.Session->Machine(), c.LastKey);
        data = c.Overlay.data();
    }
    bool dupe = c.CanDupe && c.Shown && !c.Unshown && !diagnostics && !c.OverlayShown;
    c.Shown = (shown & 1) != 0;
    c.Unshown = false;
    c.OverlayShown = diagnostics;
    c.Video(dupe ? nullptr : data, ScreenWidth, ScreenHeight, pitch);
}

// The tick's samples as stereo at the volume asked for, or a tick of silence when it made none, so the
// frontend's audio clock runs on.
void SendSamples() {
    TCore& c = Core();
    std::span<const int16_t> samples = c.Session->Samples();
    if (samples.empty()) {
        std::fill_n(c.Stereo.begin(), 2 * TickSamples, int16_t(0));
        c.AudioBatch(c.Stereo.data(), TickSamples);
        return;
    }
    const int volume = c.Volume;
    while (!samples.empty()) {
        size_t n = std::min(samples.size(), StereoChunk);
        for (size_t i = 0; i < n; ++i)
            c.Stereo[2 * i] = c.Stereo[2 * i + 1] = int16_t(samples[i] * volume / 100);
        c.AudioBatch(c.Stereo.data(), n);
        samples = samples.subspan(n);
    }
}

bool ParseCheat(const char* code, unsigned index, std::vector<TCheat>& out) {
    std::string text(code ? code : "");
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find('+', start), text.size());
        unsigned address = 0, value = 0;
        char tail = 0;
        std::string part = text.substr(start, end - start);
        if (std::sscanf(part.c_str(), "%x:%x%c", &address, &value, &tail) != 2 || address > 0xFFFF ||
            value > 0xFF)
            return false;
        out.push_back({index, uint16_t(address), uint8_t(value)});
        start = end + 1;
    }
    return true;
}

// The cheats to the session, which holds their bytes at every tick.
void HandCheats() {
    TCore& c = Core();
    if (!c.Session) return;
    std::vector<THeldByte> held;
    for (const TCheat& cheat : c.Cheats) held.push_back({cheat.Address, cheat.Value});
    c.Session->SetCheats(std::move(held));
}

void DeclareInput() {
    TCore& c = Core();
    static const retro_input_descriptor descriptors[] = {
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "Up"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "Down"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "Left"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "Right"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "Enter"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "Space"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "F1"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "F2"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "F3"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "F4"},
        {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Enter"},
        {0, 0, 0, 0, nullptr},
    };
    c.Environment(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, const_cast<retro_input_descriptor*>(descriptors));
    retro_keyboard_callback keyboard{KeyboardEvent};
    c.Environment(RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK, &keyboard);
}

void PutBytes(uint8_t* out, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) out[i] = uint8_t(value >> (8 * i));
}
uint64_t GetBytes(const uint8_t* in, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= uint64_t(in[i]) << (8 * i);
    return value;
}

} // namespace

// ---- The libretro API ----

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = "QEL";
    info->library_version = QEL_VERSION;
    info->valid_extensions = "rkp|m3u";
    info->need_fullpath = false;
    info->block_extract = false;
}

RETRO_API void retro_get_system_av_info(retro_system_av_info* info) {
    *info = {};
    info->geometry.base_width = info->geometry.max_width = ScreenWidth;
    info->geometry.base_height = info->geometry.max_height = ScreenHeight;
    info->geometry.aspect_ratio = float(ScreenWidth) / float(ScreenHeight); // square pixels
    info->timing.fps = FramesPerSecond;
    info->timing.sample_rate = SampleRate;
}

RETRO_API void retro_set_environment(retro_environment_t environment) {
    // RetroArch sets the environment again while it reads a core's info, answering nothing then: what the
    // first call learnt is kept.
    TCore& c = Core();
    c.Environment = environment;
    bool noGame = true;
    environment(RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME, &noGame);
    retro_log_callback log{};
    if (environment(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &log) && log.log) c.Log = log.log;
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION, &version)) c.MessageVersion = version;
    unsigned language = RETRO_LANGUAGE_ENGLISH;
    if (environment(RETRO_ENVIRONMENT_GET_LANGUAGE, &language)) c.Language = LanguageOfFrontend(language);
    DeclareOptions(environment, c.Language);
    DeclareTapes(environment);
    static const retro_controller_description pads[] = {{"RetroPad", RETRO_DEVICE_JOYPAD},
                                                        {"Keyboard only", RETRO_DEVICE_KEYBOARD}};
    static const retro_controller_info ports[] = {{pads, 2}, {nullptr, 0}};
    environment(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, const_cast<retro_controller_info*>(ports));
}

RETRO_API void retro_set_video_refresh(retro_video_refresh_t video) { Core().Video = video; }
RETRO_API void retro_set_audio_sample(retro_audio_sample_t) {}
RETRO_API void retro_set_audio_sample_batch(retro_audio_sample_batch_t batch) { Core().AudioBatch = batch; }
RETRO_API void retro_set_input_poll(retro_input_poll_t poll) { Core().InputPoll = poll; }
RETRO_API void retro_set_input_state(retro_input_state_t state) { Core().InputState = state; }

RETRO_API void retro_init(void) {}

RETRO_API void retro_deinit(void) {
    TCore& c = Core();
    c.Session.reset();
    c.Cheats.clear();
    c.Tapes.clear();
    c.InitialTape = 0;
    c.InitialPath.clear();
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port != 0) return;
    TCore& c = Core();
    c.PadDevice = device;
    Log(RETRO_LOG_INFO,
        device == RETRO_DEVICE_JOYPAD ? "port 1: RetroPad and keyboard" : "port 1: keyboard only");
    if (device != RETRO_DEVICE_JOYPAD)
        for (const TPadKey& p : PadKeys)
            if (c.PadDown[p.Button]) {
                c.PadDown[p.Button] = false;
                SendKey(p.HostKey, false);
            }
}

RETRO_API bool retro_load_game(const retro_game_info* game) {
    TCore& c = Core();
    retro_pixel_format format = RETRO_PIXEL_FORMAT_XRGB8888;
    if (!c.Environment(RETRO_ENVIRONMENT_SET_PIXEL_FORMAT, &format)) {
        Log(RETRO_LOG_ERROR, "the frontend does not take XRGB8888 frames");
        return false;
    }
    c.Tapes.clear();
    if (game) {
        std::string path = game->path ? game->path : "", error;
        if (!ReadContent(path, game->data, game->size, c.Language, c.Tapes, error)) {
            Tell(RETRO_LOG_ERROR, error);
            return false;
        }
        if (c.InitialPath != path) c.InitialTape = 0; // the frontend's index was for another content
    }
    c.CanDupe = false;
    if (!c.Environment(RETRO_ENVIRONMENT_GET_CAN_DUPE, &c.CanDupe)) c.CanDupe = false;

    c.Frame = TFrameBuffer{};
    c.Shown = false;
    c.Unshown = true;
    ReadOptions();
    TSessionOptions options;
    options.Sound = c.Sound;
    options.History = false; // the frontend keeps its own (rewind)
    c.NowNs = 0;
    c.Told.clear();
    c.Session = std::make_unique<TSession>(options, c.NowNs);
    c.Session->ShowDiagnostics(c.Diagnostics);
    c.Session->TapeSaveRequested = SaveTapeBlock;
    c.Session->TapeLoadRequested = ReadNextTape;
    HandCheats();
    StartContent();
    c.Session->TakeNotes();
    ForgetKeys();
    DeclareInput();
    DeclareMemory();
    c.SnapshotSize = c.Session->StateSize();
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
    TCore& c = Core();
    if (c.Session) Log(RETRO_LOG_INFO, "unloaded after " + std::to_string(c.NowNs / TickNs) + " ticks");
    c.Session.reset();
    c.MemoryMap.clear();
    c.Tapes.clear();
    c.KeyDown.reset();
    c.PadDown.reset();
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_PAL; }

// The frontend's restart: power on, and the content's game loaded and run again.
RETRO_API void retro_reset(void) {
    TCore& c = Core();
    if (!c.Session) return;
    c.Session->HardReset(c.NowNs);
    StartContent();
    c.Session->TakeNotes();
}

RETRO_API void retro_run(void) {
    TCore& c = Core();
    bool updated = false;
    if (c.Environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) ReadOptions();
    PollInput();
    if (!c.Session) return;
    c.NowNs += TickNs;
    TTickResult result = c.Session->Tick(c.NowNs);
    AnswerWait(result.Wait);
    TellNotes();
    SendFrame();
    SendSamples();
}

RETRO_API size_t retro_serialize_size(void) { return Core().SnapshotSize; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    TCore& c = Core();
    if (!c.Session || size < c.SnapshotSize) return false;
    std::vector<uint8_t> bytes = c.Session->SaveSnapshot(c.NowNs);
    if (bytes.size() + TStateTail::Size > size) {
        Log(RETRO_LOG_ERROR, "the snapshot has outgrown the save state's size");
        return false;
    }
    auto* out = static_cast<uint8_t*>(data);
    std::memcpy(out, bytes.data(), bytes.size());
    std::memset(out + bytes.size(), 0, size - bytes.size());
    uint8_t* tail = out + size - TStateTail::Size;
    PutBytes(tail, TStateTail::Magic, 4);
    PutBytes(tail + 4, uint64_t(c.NowNs), 8);
    PutBytes(tail + 12, c.TapeIndex, 4);
    tail[16] = c.TapeOut;
    tail[17] = c.TapeRead;
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    TCore& c = Core();
    if (!c.Session) return false;
    // The snapshot without the padding: its header gives the payload's length.
    std::span<const uint8_t> bytes{static_cast<const uint8_t*>(data), size};
    std::optional<TStateTail> state;
    if (size >= TStateTail::Size) {
        const uint8_t* tail = bytes.data() + size - TStateTail::Size;
        if (GetBytes(tail, 4) == TStateTail::Magic)
            state = TStateTail{int64_t(GetBytes(tail + 4, 8)), uint32_t(GetBytes(tail + 12, 4)), tail[16],
                               tail[17]};
    }
    if (size >= SnapshotHeaderSize) {
        size_t whole = SnapshotHeaderSize + (size_t(bytes[12]) | size_t(bytes[13]) << 8 |
                                             size_t(bytes[14]) << 16 | size_t(bytes[15]) << 24);
        if (whole <= size) bytes = bytes.first(whole);
    }
    int64_t now = state && state->NowNs >= 0 ? state->NowNs : c.NowNs;
    std::string error;
    if (!c.Session->LoadSnapshot(bytes, now, error)) {
        TellNotes(); // the session's note says why, once
        return false;
    }
    c.Session->TakeNotes();
    c.NowNs = now;
    if (state) {
        c.TapeIndex = std::min<uint32_t>(state->TapeIndex, uint32_t(c.Tapes.size()));
        c.TapeOut = state->TapeOut != 0;
        c.TapeRead = state->TapeRead != 0;
    }
    // The speed is the frontend's: a state from elsewhere runs at the machine's own.
    if (c.Session->Speed() != 1.0) c.Session->SetSpeed(1.0, c.NowNs);
    c.Session->TakeNotes();
    return true;
}

RETRO_API void retro_cheat_reset(void) {
    Core().Cheats.clear();
    HandCheats();
}

RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) {
    TCore& c = Core();
    std::erase_if(c.Cheats, [index](const TCheat& cheat) { return cheat.Index == index; });
    std::vector<TCheat> parsed;
    if (enabled && !ParseCheat(code, index, parsed)) { // nothing of a code not understood holds
        parsed.clear();
        Tell(RETRO_LOG_WARN, CoreText(TCoreText::CheatNotUnderstood, c.Language, code ? code : ""));
    }
    c.Cheats.insert(c.Cheats.end(), parsed.begin(), parsed.end());
    HandCheats();
}

RETRO_API void* retro_get_memory_data(unsigned id) {
    TCore& c = Core();
    if (!c.Session) return nullptr;
    TMachine& m = c.Session->Edit();
    switch (id & RETRO_MEMORY_MASK) {
    case RETRO_MEMORY_SYSTEM_RAM: return m.Ram.data();
    case RETRO_MEMORY_VIDEO_RAM: return m.Ram.data() + VideoStart;
    default: return nullptr;
    }
}

RETRO_API size_t retro_get_memory_size(unsigned id) {
    if (!Core().Session) return 0;
    switch (id & RETRO_MEMORY_MASK) {
    case RETRO_MEMORY_SYSTEM_RAM: return RamEnd;
    case RETRO_MEMORY_VIDEO_RAM: return size_t(ScreenColumns * ScreenRows);
    default: return 0;
    }
}
