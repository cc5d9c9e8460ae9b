// SPDX-License-Identifier: MIT
// The libretro core through its API, as a frontend drives it in any order: the input is a list of calls
// (load a game or none, run frames, serialize, unserialize a state kept, damaged or made of the input,
// cheats set and reset, keys from the keyboard's polled state (and its callback, which must change
// nothing) and the pad, reset, unload), each with the bytes it takes. Nothing may crash, and a state the
// core serialized loads again.
#include <libretro.h>

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

// What the core hands the frontend and what the pad holds: the API's callbacks take no context, so the
// driver keeps them here, set afresh for each input.
retro_keyboard_event_t Keyboard = nullptr;
std::bitset<64> Pad;
std::bitset<RETROK_LAST> Keys;

void RETRO_CALLCONV Quiet(retro_log_level, const char*, ...) {}

bool RETRO_CALLCONV Environment(unsigned command, void* data) {
    switch (command) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        Keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = Quiet;
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *static_cast<bool*>(data) = false; return true;
    default: return false; // no save folder: a tape block is never written to disk
    }
}

int16_t RETRO_CALLCONV InputState(unsigned, unsigned device, unsigned, unsigned id) {
    if (device == RETRO_DEVICE_KEYBOARD) return id < Keys.size() && Keys[id];
    return device == RETRO_DEVICE_JOYPAD && id < Pad.size() && Pad[id];
}

// The input read as a frontend's calls.
struct TReader {
    std::span<const uint8_t> In;
    size_t At = 0;
    bool More() const { return At < In.size(); }
    uint8_t Byte() { return At < In.size() ? In[At++] : 0; }
    std::span<const uint8_t> Bytes(size_t n) {
        n = std::min(n, In.size() - At);
        std::span<const uint8_t> out = In.subspan(At, n);
        At += n;
        return out;
    }
};

void Drive(TReader& r) {
    std::vector<uint8_t> state;
    bool loaded = false;
    int frames = 0;
    while (r.More() && frames < 48) {
        switch (r.Byte() % 12) {
        case 0: {
            std::span<const uint8_t> game = r.Bytes(r.Byte() * 4u);
            retro_game_info info{"fuzz.rkp", game.data(), game.size(), nullptr};
            if (loaded) retro_unload_game();
            loaded = retro_load_game(r.Byte() & 1 ? &info : nullptr);
            break;
        }
        case 1:
            for (int n = 1 + r.Byte() % 8; n > 0; --n, ++frames) retro_run();
            break;
        case 2: {
            state.assign(retro_serialize_size(), 0);
            bool saved = retro_serialize(state.data(), state.size());
            if (loaded && !saved) std::abort();
            if (saved && !retro_unserialize(state.data(), state.size())) std::abort(); // its own state loads
            if (!saved) state.clear();
            break;
        }
        case 3: {
            std::vector<uint8_t> damaged = state;
            if (!damaged.empty()) damaged[(size_t(r.Byte()) << 8 | r.Byte()) % damaged.size()] ^= r.Byte();
            damaged.resize(damaged.size() - std::min<size_t>(damaged.size(), r.Byte() % 4 ? 0 : r.Byte()));
            retro_unserialize(damaged.data(), damaged.size());
            break;
        }
        case 4: {
            std::span<const uint8_t> bytes = r.Bytes(r.Byte() * 8u);
            retro_unserialize(bytes.data(), bytes.size());
            break;
        }
        case 5: {
            unsigned index = r.Byte() % 4;
            bool enabled = r.Byte() & 1;
            std::span<const uint8_t> text = r.Bytes(r.Byte() % 32);
            std::string code(text.begin(), text.end());
            retro_cheat_set(index, enabled, r.Byte() % 8 ? code.c_str() : nullptr);
            break;
        }
        case 6: retro_cheat_reset(); break;
        case 7: {
            unsigned key = r.Byte() | unsigned(r.Byte() & 1) << 8;
            bool down = r.Byte() & 1;
            if (key < Keys.size()) Keys[key] = down;
            if (Keyboard) Keyboard(down, key, 0, 0);
            break;
        }
        case 8: Pad[r.Byte() % 16].flip(); break;
        case 9: retro_reset(); break;
        case 10:
            retro_unload_game();
            loaded = false;
            break;
        case 11: {
            if (void* ram = retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM)) {
                size_t at =
                    (size_t(r.Byte()) << 8 | r.Byte()) % retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
                static_cast<uint8_t*>(ram)[at] = r.Byte();
            }
            retro_set_controller_port_device(0, r.Byte() & 1 ? RETRO_DEVICE_JOYPAD : RETRO_DEVICE_NONE);
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    retro_set_environment(Environment);
    retro_set_video_refresh([](const void*, unsigned, unsigned, size_t) {});
    retro_set_audio_sample_batch([](const int16_t*, size_t frames) { return frames; });
    retro_set_input_poll([] {});
    retro_set_input_state(InputState);
    retro_init();
    Keyboard = nullptr;
    Pad.reset();
    Keys.reset();
    TReader reader{{data, size}};
    Drive(reader);
    retro_unload_game();
    retro_deinit();
    return 0;
}
