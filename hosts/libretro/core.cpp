// SPDX-License-Identifier: MIT
// qel_libretro: the machine as a libretro core, for RetroArch and every other libretro frontend. It is a
// thin host of the session: retro_run is one 20 ms tick on a virtual clock (so a run is the same every
// time, as the headless runner's), the frame goes out as XRGB8888 and the tick's samples in one batch,
// the frontend's keyboard and pad go through the session's key latch, and save states are the session's
// snapshots, so the frontend's rewind, run-ahead and netplay work on them.
//
// The libretro API is a set of C functions with no context argument: the core's one state lives in
// Core(), made on first use and emptied by retro_deinit.
#include "hosts/libretro/diagnostics.h"
#include "hosts/libretro/keys.h"
#include "machine/memory_map.h"
#include "shell/session.h"
#include "shell/sound/stream.h"
#include "shell/tape_file.h"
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
// the snapshot's size at the start and room for the session's own state to grow by.
constexpr size_t SnapshotRoom = 64 * 1024;
constexpr size_t SnapshotHeaderSize = 20; // magic, version, payload length, CRC-32 (shell/snapshot.h)

// A cheat: a RAM byte held at a value before every tick ("ADDR:VALUE" in hex, several joined by '+').
struct TCheat {
    unsigned Index;
    uint16_t Address;
    uint8_t Value;
};

struct TCore {
    retro_environment_t Environment = nullptr;
    retro_video_refresh_t Video = nullptr;
    retro_audio_sample_batch_t AudioBatch = nullptr;
    retro_input_poll_t InputPoll = nullptr;
    retro_input_state_t InputState = nullptr;
    retro_log_printf_t Log = nullptr;
    unsigned MessageVersion = 0;

    std::unique_ptr<TSession> Session;
    int64_t NowNs = 0; // the virtual clock: tick k runs at k x 20 ms
    size_t SnapshotSize = 0;
    bool Sound = true;
    bool Diagnostics = false;
    double SoundSpeed = 1.0; // the speed factor the samples' rate follows
    unsigned PadDevice = RETRO_DEVICE_JOYPAD;

    // Where each key source stands, so that only changes reach the latch: the keyboard by RETROK code
    // (down by its event or by the poll), the pad by button.
    std::bitset<RETROK_LAST> EventDown, PolledDown;
    std::bitset<16> PadDown;
    uint8_t LastKey = 0;

    std::vector<uint32_t> Pixels = std::vector<uint32_t>(size_t(ScreenWidth * ScreenHeight));
    std::vector<int16_t> Stereo = std::vector<int16_t>(2 * StereoChunk);
    std::vector<retro_memory_descriptor> MemoryMap;
    std::vector<TCheat> Cheats;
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

// Something the user should see: in the frontend's log, and on its screen.
void Tell(retro_log_level level, const std::string& text) {
    TCore& c = Core();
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

// A keyboard key counts as down while its event or the poll says so; the latch hears each change.
void SetKeyboardKey(unsigned key, bool byEvent, bool down) {
    TCore& c = Core();
    if (key >= RETROK_LAST) return;
    bool was = c.EventDown[key] || c.PolledDown[key];
    (byEvent ? c.EventDown : c.PolledDown)[key] = down;
    bool is = c.EventDown[key] || c.PolledDown[key];
    if (is != was) SendKey(HostKeyForRetroKey(key), is);
}

void RETRO_CALLCONV KeyboardEvent(bool down, unsigned keycode, uint32_t, uint16_t) {
    SetKeyboardKey(keycode, true, down);
}

void PollInput() {
    TCore& c = Core();
    c.InputPoll();
    for (unsigned key = 0; key < RETROK_LAST; ++key)
        if (HostKeyForRetroKey(key) != 0)
            SetKeyboardKey(key, false, c.InputState(0, RETRO_DEVICE_KEYBOARD, 0, key) != 0);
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
    c.EventDown.reset();
    c.PolledDown.reset();
    c.PadDown.reset();
    if (c.Session) c.Session->ReleaseAllKeys();
}

// ---- Options ----

retro_core_option_v2_category OptionCategories[] = {{nullptr, nullptr, nullptr}};

retro_core_option_v2_definition OptionDefinitions[] = {
    {"qel_sound",
     "Sound",
     nullptr,
     "The machine's beep and its speaker.",
     nullptr,
     nullptr,
     {{"enabled", nullptr}, {"disabled", nullptr}, {nullptr, nullptr}},
     "enabled"},
    {"qel_diagnostics",
     "Diagnostic display",
     nullptr,
     "The last key code and the eight columns of the key matrix over the top right of the picture (F5 shows "
     "it, F6 hides it).",
     nullptr,
     nullptr,
     {{"disabled", nullptr}, {"enabled", nullptr}, {nullptr, nullptr}},
     "disabled"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

retro_core_options_v2 Options = {OptionCategories, OptionDefinitions};

void DeclareOptions(retro_environment_t environment) {
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 2) {
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &Options);
        return;
    }
    retro_variable variables[] = {{"qel_sound", "Sound; enabled|disabled"},
                                  {"qel_diagnostics", "Diagnostic display; disabled|enabled"},
                                  {nullptr, nullptr}};
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, variables);
}

// The option's value is "enabled"; fallback when the frontend does not know it.
bool OptionEnabled(const char* key, bool fallback) {
    retro_variable variable{key, nullptr};
    if (!Core().Environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) || !variable.value) return fallback;
    return std::strcmp(variable.value, "enabled") == 0;
}

void ReadOptions() {
    TCore& c = Core();
    c.Sound = OptionEnabled("qel_sound", true);
    bool diagnostics = OptionEnabled("qel_diagnostics", false);
    if (c.Session) {
        c.Session->SetSound(c.Sound);
        if (diagnostics != c.Diagnostics) c.Session->ShowDiagnostics(diagnostics);
    }
    c.Diagnostics = diagnostics;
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

// ---- The run ----

// A block the monitor writes goes to the frontend's save folder, answered within the tick.
// The answer to the monitor's tape save (told to the frontend here, so nothing is returned as an error).
std::string SaveTapeBlock(const TTapeSave& block) {
    TCore& c = Core();
    const char* folder = nullptr;
    if (!c.Environment(RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY, &folder) || !folder || !*folder) {
        Tell(RETRO_LOG_WARN, "Tape block not saved: the frontend has no save folder");
        c.Session->FinishTapeSave(false);
        return {};
    }
    char name[32];
    std::snprintf(name, sizeof name, "/qel-%04X-%04X.rkp", block.First, block.Last);
    std::string path = folder + std::string(name), error;
    bool saved = WriteFileAtomically(path, block.Rkp, error);
    Tell(saved ? RETRO_LOG_INFO : RETRO_LOG_ERROR, saved ? "Tape block saved to " + path : error);
    c.Session->FinishTapeSave(saved);
    return {};
}

// The frontend offers no file to choose: a tape read with nothing queued is cancelled with a note, and a
// stop of the debugger (which no frontend can set) runs on.
void AnswerWait(TSessionWait wait) {
    TCore& c = Core();
    switch (wait) {
    case TSessionWait::None: break;
    case TSessionWait::TapeLoad:
        Tell(RETRO_LOG_WARN, "No tape to read: load a game (RKP) from the frontend's menu");
        c.Session->CancelTapeLoad();
        break;
    case TSessionWait::TapeSave: SaveTapeBlock(c.Session->PendingTapeSave()); break;
    case TSessionWait::Break: c.Session->Continue(c.NowNs); break;
    }
}

void TellNotes() {
    TCore& c = Core();
    std::vector<TNote> notes = c.Session->TakeNotes();
    for (const TNote& note : notes) {
        switch (note.Kind) {
        case TNoteKind::Speed:
        case TNoteKind::TopSpeed:
        case TNoteKind::GameNotLoaded:
        case TNoteKind::TapeError:
        case TNoteKind::SnapshotRefused:
            Tell(note.Kind == TNoteKind::Speed || note.Kind == TNoteKind::TopSpeed ? RETRO_LOG_INFO
                                                                                   : RETRO_LOG_ERROR,
                 NoteText(note));
            break;
        default: Log(RETRO_LOG_INFO, NoteText(note)); break;
        }
    }
}

void SendFrame() {
    TCore& c = Core();
    std::span<const uint8_t> frame = c.Session->Frame();
    if (frame.size() >= size_t(ScreenStride * ScreenHeight)) {
        const uint8_t* p = frame.data();
        for (uint32_t& pixel : c.Pixels) {
            pixel = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; // blue green red in, XRGB out
            p += 3;
        }
    }
    if (c.Session->DiagnosticsShown()) DrawDiagnostics(c.Pixels, c.Session->Machine(), c.LastKey);
    c.Video(c.Pixels.data(), ScreenWidth, ScreenHeight, ScreenWidth * sizeof(uint32_t));
}

// The tick's samples as stereo, or a tick of silence when it made none, so the frontend's audio clock
// runs on.
void SendSamples() {
    TCore& c = Core();
    std::span<const int16_t> samples = c.Session->Samples();
    if (samples.empty()) {
        std::fill_n(c.Stereo.begin(), 2 * TickSamples, int16_t(0));
        c.AudioBatch(c.Stereo.data(), TickSamples);
        return;
    }
    while (!samples.empty()) {
        size_t n = std::min(samples.size(), StereoChunk);
        for (size_t i = 0; i < n; ++i) c.Stereo[2 * i] = c.Stereo[2 * i + 1] = samples[i];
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

} // namespace

// ---- The libretro API ----

RETRO_API unsigned retro_api_version(void) { return RETRO_API_VERSION; }

RETRO_API void retro_get_system_info(retro_system_info* info) {
    *info = {};
    info->library_name = "QEL";
    info->library_version = QEL_VERSION;
    info->valid_extensions = "rkp";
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
    DeclareOptions(environment);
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
}

RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
    if (port != 0) return;
    TCore& c = Core();
    c.PadDevice = device;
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
    // The game's bytes: the frontend's buffer, or the file when it gives only the path.
    std::vector<uint8_t> fromFile;
    std::span<const uint8_t> rkp;
    std::string name;
    if (game) {
        name = game->path ? game->path : "game";
        name = name.substr(name.find_last_of('/') + 1);
        if (game->data) {
            rkp = {static_cast<const uint8_t*>(game->data), game->size};
        } else if (game->path) {
            TTapeFile file = ReadTapeFile(game->path);
            if (file.Error) {
                Tell(RETRO_LOG_ERROR, name + ": " + *file.Error);
                return false;
            }
            fromFile = std::move(file.Bytes);
            rkp = fromFile;
        }
    }

    ReadOptions();
    TSessionOptions options;
    options.Sound = c.Sound;
    c.NowNs = 0;
    c.Session = std::make_unique<TSession>(options, c.NowNs);
    c.Session->ShowDiagnostics(c.Diagnostics);
    c.Session->TapeSaveRequested = SaveTapeBlock;
    c.SoundSpeed = 1.0;
    std::string error;
    if (game && !c.Session->StartGame(rkp, name, error)) {
        Tell(RETRO_LOG_ERROR, name + " not loaded: " + error);
        c.Session.reset();
        return false;
    }
    c.Session->TakeNotes();
    ForgetKeys();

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
    DeclareMemory();
    c.SnapshotSize = c.Session->SaveSnapshot(c.NowNs).size() + SnapshotRoom;
    return true;
}

RETRO_API bool retro_load_game_special(unsigned, const retro_game_info*, size_t) { return false; }

RETRO_API void retro_unload_game(void) {
    TCore& c = Core();
    if (c.Session) Log(RETRO_LOG_INFO, "unloaded after " + std::to_string(c.NowNs / TickNs) + " ticks");
    c.Session.reset();
    c.MemoryMap.clear();
    c.EventDown.reset();
    c.PolledDown.reset();
    c.PadDown.reset();
}

RETRO_API unsigned retro_get_region(void) { return RETRO_REGION_PAL; }

RETRO_API void retro_reset(void) {
    TCore& c = Core();
    if (c.Session) c.Session->HardReset(c.NowNs);
}

RETRO_API void retro_run(void) {
    TCore& c = Core();
    bool updated = false;
    if (c.Environment(RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE, &updated) && updated) ReadOptions();
    PollInput();
    if (!c.Session) return;
    for (const TCheat& cheat : c.Cheats)
        if (cheat.Address < DevicePagesStart) c.Session->Edit().Ram[cheat.Address] = cheat.Value;
    if (double speed = c.Session->Speed(); speed != c.SoundSpeed) {
        // F7 / F8: the tick still hands one tick of samples, higher or lower in pitch, silent beyond the
        // speeds the window plays.
        c.SoundSpeed = speed;
        c.Session->SetSoundRate(std::llround(double(ClockHz) * speed),
                                speed <= MaxResampledSpeed ? 1.0 : 0.0);
    }
    c.NowNs += TickNs;
    TTickResult result = c.Session->Tick(c.NowNs);
    AnswerWait(result.Wait);
    TellNotes();
    if (c.Session->DiagnosticsShown() != c.Diagnostics) {
        // F5 / F6 showed or hid the display: the option follows.
        c.Diagnostics = c.Session->DiagnosticsShown();
        retro_variable variable{"qel_diagnostics", c.Diagnostics ? "enabled" : "disabled"};
        c.Environment(RETRO_ENVIRONMENT_SET_VARIABLE, &variable);
    }
    SendFrame();
    SendSamples();
}

RETRO_API size_t retro_serialize_size(void) { return Core().SnapshotSize; }

RETRO_API bool retro_serialize(void* data, size_t size) {
    TCore& c = Core();
    if (!c.Session || size < c.SnapshotSize) return false;
    std::vector<uint8_t> bytes = c.Session->SaveSnapshot(c.NowNs);
    if (bytes.size() > size) {
        Log(RETRO_LOG_ERROR, "the snapshot has outgrown the save state's size");
        return false;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    std::memset(static_cast<uint8_t*>(data) + bytes.size(), 0, size - bytes.size());
    return true;
}

RETRO_API bool retro_unserialize(const void* data, size_t size) {
    TCore& c = Core();
    if (!c.Session) return false;
    // The snapshot without the padding: its header gives the payload's length.
    std::span<const uint8_t> bytes{static_cast<const uint8_t*>(data), size};
    if (size >= SnapshotHeaderSize) {
        size_t whole = SnapshotHeaderSize + (size_t(bytes[12]) | size_t(bytes[13]) << 8 |
                                             size_t(bytes[14]) << 16 | size_t(bytes[15]) << 24);
        if (whole <= size) bytes = bytes.first(whole);
    }
    std::string error;
    if (!c.Session->LoadSnapshot(bytes, c.NowNs, error)) {
        Tell(RETRO_LOG_ERROR, "State not loaded: " + error);
        return false;
    }
    c.Session->TakeNotes();
    return true;
}

RETRO_API void retro_cheat_reset(void) { Core().Cheats.clear(); }

RETRO_API void retro_cheat_set(unsigned index, bool enabled, const char* code) {
    TCore& c = Core();
    std::erase_if(c.Cheats, [index](const TCheat& cheat) { return cheat.Index == index; });
    if (!enabled) return;
    std::vector<TCheat> parsed;
    if (!ParseCheat(code, index, parsed)) {
        Tell(RETRO_LOG_WARN,
             std::string("Cheat not understood (ADDR:VALUE in hex, joined by +): ") + (code ? code : ""));
        return;
    }
    c.Cheats.insert(c.Cheats.end(), parsed.begin(), parsed.end());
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
