// SPDX-License-Identifier: MIT
// core_digest CORE GAME.rkp: loads the libretro core as a frontend does (dlopen, or LoadLibrary on
// Windows), starts the game, runs 3000 frames with keys from the keyboard and the RetroPad, saves a
// state, runs on, loads it again and runs to the end, and prints digests of every frame, every sample
// and the states. The same program built for Linux and for Windows must print the same lines for the
// two builds of the core.
#include <libretro.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// FNV-1a over 64-bit little-endian words (and the last bytes one by one): small, quick, and the same
// on every system.
struct TDigest {
    uint64_t Value = 14695981039346656037ull;
    uint64_t Bytes = 0;
    void Add(const void* data, size_t size) {
        constexpr uint64_t Prime = 1099511628211ull;
        const auto* p = static_cast<const uint8_t*>(data);
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            Value = (Value ^ word) * Prime;
        }
        for (; i < size; ++i) Value = (Value ^ p[i]) * Prime;
        Bytes += size;
    }
    void Add(uint32_t v) { Add(&v, sizeof v); }
};

struct TKeyPress {
    unsigned First, Last; // frames the key is held
    unsigned Device, Id;  // RETRO_DEVICE_KEYBOARD with a RETROK_, or RETRO_DEVICE_JOYPAD with a button
};

// The keys of the run: steering on the keyboard and on the pad, both during the saved stretch.
constexpr TKeyPress Presses[] = {
    {400, 405, RETRO_DEVICE_KEYBOARD, RETROK_RETURN},
    {700, 706, RETRO_DEVICE_KEYBOARD, RETROK_UP},
    {900, 906, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_LEFT},
    {1250, 1256, RETRO_DEVICE_KEYBOARD, RETROK_DOWN},
    {1600, 1606, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_RIGHT},
    {1700, 1706, RETRO_DEVICE_KEYBOARD, RETROK_UP},
    {2300, 2306, RETRO_DEVICE_KEYBOARD, RETROK_LEFT},
    {2700, 2706, RETRO_DEVICE_JOYPAD, RETRO_DEVICE_ID_JOYPAD_DOWN},
};
constexpr unsigned Frames = 3000, SaveAt = 1500, LoadAt = 1800;

struct THarness {
    unsigned Frame = 0;
    TDigest Video, Audio, States;
    unsigned DuplicateFrames = 0;
    retro_keyboard_event_t Keyboard = nullptr;
    std::vector<bool> KeyboardDown = std::vector<bool>(RETROK_LAST, false);
};

THarness Harness;

bool Held(unsigned device, unsigned id) {
    for (const TKeyPress& p : Presses)
        if (p.Device == device && p.Id == id && Harness.Frame >= p.First && Harness.Frame <= p.Last)
            return true;
    return false;
}

bool RETRO_CALLCONV Environment(unsigned command, void* data) {
    switch (command) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        Harness.Keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE: *static_cast<unsigned*>(data) = RETRO_LANGUAGE_ENGLISH; return true;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: return true;
    default: return false; // options at their defaults, no folders, no messages
    }
}

void RETRO_CALLCONV Video(const void* data, unsigned width, unsigned height, size_t pitch) {
    if (!data) {
        ++Harness.DuplicateFrames;
        Harness.Video.Add(uint32_t(0xD0FEu));
        return;
    }
    Harness.Video.Add(width);
    Harness.Video.Add(height);
    for (unsigned y = 0; y < height; ++y)
        Harness.Video.Add(static_cast<const uint8_t*>(data) + y * pitch, width * 4);
}

size_t RETRO_CALLCONV AudioBatch(const int16_t* data, size_t frames) {
    Harness.Audio.Add(data, frames * 2 * sizeof(int16_t));
    return frames;
}
void RETRO_CALLCONV Audio(int16_t left, int16_t right) {
    int16_t frame[2] = {left, right};
    Harness.Audio.Add(frame, sizeof frame);
}
void RETRO_CALLCONV InputPoll() {}
int16_t RETRO_CALLCONV InputState(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0) return 0;
    if (device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK) {
        int16_t mask = 0;
        for (unsigned button = 0; button < 16; ++button)
            if (Held(device, button)) mask = int16_t(mask | (1 << button));
        return mask;
    }
    return Held(device, id) ? 1 : 0;
}

// The keyboard's events as a frontend sends them, before the frame whose poll sees the same keys.
void SendKeyboardEvents() {
    for (unsigned key = 0; key < RETROK_LAST; ++key) {
        bool down = Held(RETRO_DEVICE_KEYBOARD, key);
        if (down == Harness.KeyboardDown[key]) continue;
        Harness.KeyboardDown[key] = down;
        if (Harness.Keyboard) Harness.Keyboard(down, key, 0, 0);
    }
}

struct TCore {
#ifdef _WIN32
    HMODULE Module = nullptr;
    void* Find(const char* name) { return reinterpret_cast<void*>(GetProcAddress(Module, name)); }
#else
    void* Module = nullptr;
    void* Find(const char* name) { return dlsym(Module, name); }
#endif
    template <class F> F Get(const char* name) {
        void* f = Find(name);
        if (!f) {
            std::fprintf(stderr, "core_digest: the core has no %s\n", name);
            std::exit(1);
        }
        return reinterpret_cast<F>(f);
    }
};

std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// Runs the game's frames with the keys, saving a state at SaveAt and loading it back at LoadAt; false
// when the core refused a state.
bool RunFrames(TCore& core) {
    auto run = core.Get<void (*)()>("retro_run");
    auto size = core.Get<size_t (*)()>("retro_serialize_size");
    auto save = core.Get<bool (*)(void*, size_t)>("retro_serialize");
    auto load = core.Get<bool (*)(const void*, size_t)>("retro_unserialize");
    std::vector<uint8_t> state;
    bool ok = true;
    auto saveAndAdd = [&](std::vector<uint8_t>& bytes) {
        bytes.resize(size());
        ok = save(bytes.data(), bytes.size()) && ok;
        Harness.States.Add(bytes.data(), bytes.size());
    };
    for (Harness.Frame = 0; Harness.Frame < Frames; ++Harness.Frame) {
        if (Harness.Frame == SaveAt) saveAndAdd(state);
        if (Harness.Frame == LoadAt) {
            ok = load(state.data(), state.size()) && ok;
            std::vector<uint8_t> again;
            saveAndAdd(again);
        }
        SendKeyboardEvents();
        run();
    }
    std::vector<uint8_t> last;
    saveAndAdd(last);
    return ok;
}

void PrintDigests() {
    std::printf("frames %u (%u passed as duplicates)\n", Frames, Harness.DuplicateFrames);
    const std::pair<const char*, const TDigest*> digests[] = {
        {"video", &Harness.Video}, {"audio", &Harness.Audio}, {"states", &Harness.States}};
    for (const auto& [name, digest] : digests)
        std::printf("%s %s over %llu bytes\n", name, Hex(digest->Value).c_str(),
                    static_cast<unsigned long long>(digest->Bytes));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: core_digest CORE GAME.rkp\n");
        return 2;
    }
    TCore core;
#ifdef _WIN32
    core.Module = LoadLibraryA(argv[1]);
#else
    core.Module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
#endif
    if (!core.Module) {
        std::fprintf(stderr, "core_digest: cannot load %s\n", argv[1]);
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::vector<char> game;
    if (in) game.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (game.empty()) {
        std::fprintf(stderr, "core_digest: cannot read %s\n", argv[2]);
        return 1;
    }

    core.Get<void (*)(retro_environment_t)>("retro_set_environment")(Environment);
    core.Get<void (*)(retro_video_refresh_t)>("retro_set_video_refresh")(Video);
    core.Get<void (*)(retro_audio_sample_t)>("retro_set_audio_sample")(Audio);
    core.Get<void (*)(retro_audio_sample_batch_t)>("retro_set_audio_sample_batch")(AudioBatch);
    core.Get<void (*)(retro_input_poll_t)>("retro_set_input_poll")(InputPoll);
    core.Get<void (*)(retro_input_state_t)>("retro_set_input_state")(InputState);
    core.Get<void (*)()>("retro_init")();
    retro_game_info info{"game.rkp", game.data(), game.size(), nullptr};
    if (!core.Get<bool (*)(const retro_game_info*)>("retro_load_game")(&info)) {
        std::fprintf(stderr, "core_digest: the core did not load %s\n", argv[2]);
        return 1;
    }
    bool statesOk = RunFrames(core);
    core.Get<void (*)()>("retro_unload_game")();
    core.Get<void (*)()>("retro_deinit")();
    PrintDigests();
    if (!statesOk) {
        std::fprintf(stderr, "core_digest: a state was refused\n");
        return 1;
    }
    return 0;
}
