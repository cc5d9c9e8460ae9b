// SPDX-License-Identifier: MIT
// A small libretro frontend of our own: it loads qel_libretro.so with dlopen, as RetroArch does, and
// drives it through the libretro API alone: boot, duplicate and dropped frames, keys from the keyboard's
// polled state and the pad (and none from its events), games from a buffer, a path or a playlist, save
// states, run-ahead, determinism, the memory map, the options and their languages, cheats, the restart
// and the tapes.
#include "hosts/libretro/keys.h"
#include "machine/memory_map.h"
#include "shell/input.h"
#include "shell/session.h"

#include <gtest/gtest.h>
#include <libretro.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qel;

constexpr int Width = ScreenWidth, Height = ScreenHeight;

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ExamplePath(const char* name) { return std::string(QEL_EXAMPLES_DIR) + "/" + name + ".rkp"; }

// What the frontend holds: the core's outputs and the input it gives. The callbacks are plain functions,
// so they reach it through one pointer.
struct TFrontend {
    unsigned PixelFormat = RETRO_PIXEL_FORMAT_0RGB1555;
    bool NoGame = false;
    std::vector<std::string> Messages, LogLines;
    std::vector<std::string> OptionKeys;
    std::map<std::string, std::string> Variables;
    bool VariablesUpdated = false;
    std::vector<retro_input_descriptor> Descriptors;
    retro_keyboard_event_t Keyboard = nullptr;
    std::vector<retro_memory_descriptor> MemoryMap;
    std::string SaveFolder;
    bool Ignoring = false; // answers nothing, as RetroArch while it reads a core's info
    unsigned OptionsVersion = 2;
    unsigned Language = RETRO_LANGUAGE_ENGLISH;
    std::map<std::string, std::string> OptionTexts;   // key: its caption, as the frontend shows it
    std::map<std::string, std::string> VariableLines; // the oldest frontends' "Caption; a|b"
    bool CanDupe = true;
    bool VideoOn = true; // false: the frontend drops the frame (run-ahead's frames not shown)
    retro_disk_control_ext_callback Disk{};
    int Dupes = 0;

    std::vector<uint32_t> Frame;
    int Frames = 0;
    std::vector<int16_t> Samples; // all the samples, stereo
    size_t LastBatch = 0;
    int Polls = 0;
    std::bitset<RETROK_LAST> KeysHeld;
    std::bitset<16> PadHeld;
};

TFrontend* Front = nullptr;

void RETRO_CALLCONV LogPrintf(retro_log_level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Front->LogLines.push_back(text);
}

bool RETRO_CALLCONV Environment(unsigned cmd, void* data) {
    TFrontend& f = *Front;
    if (f.Ignoring) return false;
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        f.PixelFormat = *static_cast<const unsigned*>(data);
        return f.PixelFormat == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME: f.NoGame = *static_cast<const bool*>(data); return true;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
        static_cast<retro_log_callback*>(data)->log = LogPrintf;
        return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION: *static_cast<unsigned*>(data) = 1; return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
        f.Messages.push_back(static_cast<const retro_message_ext*>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
        f.Messages.push_back(static_cast<const retro_message*>(data)->msg);
        return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
        *static_cast<unsigned*>(data) = f.OptionsVersion;
        return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2: {
        if (f.OptionsVersion < 2) return false;
        auto* options = static_cast<const retro_core_options_v2*>(data);
        for (auto* d = options->definitions; d->key; ++d) {
            f.OptionKeys.push_back(d->key);
            f.OptionTexts[d->key] = d->desc;
            if (!f.Variables.count(d->key)) f.Variables[d->key] = d->default_value;
        }
        return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
        for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v)
            f.VariableLines[v->key] = v->value;
        return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE: *static_cast<unsigned*>(data) = f.Language; return true;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = f.CanDupe; return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *static_cast<int*>(data) = f.VideoOn ? 3 : 2; return true;
    case RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION: *static_cast<unsigned*>(data) = 1; return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
        f.Disk = *static_cast<const retro_disk_control_ext_callback*>(data);
        return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
        auto* variable = static_cast<retro_variable*>(data);
        auto it = f.Variables.find(variable->key);
        variable->value = it == f.Variables.end() ? nullptr : it->second.c_str();
        return it != f.Variables.end();
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
        *static_cast<bool*>(data) = std::exchange(f.VariablesUpdated, false);
        return true;
    case RETRO_ENVIRONMENT_SET_VARIABLE: {
        auto* variable = static_cast<const retro_variable*>(data);
        if (variable && variable->key && variable->value) f.Variables[variable->key] = variable->value;
        return true;
    }
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
        for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
            f.Descriptors.push_back(*d);
        return true;
    case RETRO_ENVIRONMENT_SET_KEYBOARD_CALLBACK:
        f.Keyboard = static_cast<const retro_keyboard_callback*>(data)->callback;
        return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
        auto* map = static_cast<const retro_memory_map*>(data);
        f.MemoryMap.assign(map->descriptors, map->descriptors + map->num_descriptors);
        return true;
    }
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
        *static_cast<const char**>(data) = f.SaveFolder.empty() ? nullptr : f.SaveFolder.c_str();
        return !f.SaveFolder.empty();
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_SUPPORT_ACHIEVEMENTS: return true;
    default: return false;
    }
}

// A frame the frontend shows; a duplicate (no data) shows the last one again, and one it drops (video
// off) changes nothing.
void RETRO_CALLCONV Video(const void* data, unsigned width, unsigned height, size_t pitch) {
    ASSERT_EQ(width, unsigned(Width));
    ASSERT_EQ(height, unsigned(Height));
    ++Front->Frames;
    if (!Front->VideoOn) return;
    if (!data) {
        ASSERT_TRUE(Front->CanDupe) << "a duplicate frame to a frontend that takes none";
        ++Front->Dupes;
        return;
    }
    auto* p = static_cast<const uint8_t*>(data);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(Front->Frame.data() + y * width, p + y * pitch, width * sizeof(uint32_t));
}

size_t RETRO_CALLCONV AudioBatch(const int16_t* data, size_t frames) {
    Front->Samples.insert(Front->Samples.end(), data, data + 2 * frames);
    Front->LastBatch += frames;
    return frames;
}

void RETRO_CALLCONV AudioSample(int16_t, int16_t) {
    ADD_FAILURE() << "the core hands its samples in batches";
}
void RETRO_CALLCONV InputPoll() { ++Front->Polls; }

int16_t RETRO_CALLCONV InputState(unsigned port, unsigned device, unsigned, unsigned id) {
    if (port != 0) return 0;
    if (device == RETRO_DEVICE_KEYBOARD) return id < RETROK_LAST && Front->KeysHeld[id];
    if (device == RETRO_DEVICE_JOYPAD) return id < 16 && Front->PadHeld[id];
    return 0;
}

// The core, loaded as a frontend loads it: every entry point of the API looked up by name.
struct TCoreApi {
    void* Handle = nullptr;
    decltype(&::retro_set_environment) retro_set_environment = nullptr;
    decltype(&::retro_set_video_refresh) retro_set_video_refresh = nullptr;
    decltype(&::retro_set_audio_sample) retro_set_audio_sample = nullptr;
    decltype(&::retro_set_audio_sample_batch) retro_set_audio_sample_batch = nullptr;
    decltype(&::retro_set_input_poll) retro_set_input_poll = nullptr;
    decltype(&::retro_set_input_state) retro_set_input_state = nullptr;
    decltype(&::retro_init) retro_init = nullptr;
    decltype(&::retro_deinit) retro_deinit = nullptr;
    decltype(&::retro_api_version) retro_api_version = nullptr;
    decltype(&::retro_get_system_info) retro_get_system_info = nullptr;
    decltype(&::retro_get_system_av_info) retro_get_system_av_info = nullptr;
    decltype(&::retro_set_controller_port_device) retro_set_controller_port_device = nullptr;
    decltype(&::retro_reset) retro_reset = nullptr;
    decltype(&::retro_run) retro_run = nullptr;
    decltype(&::retro_serialize_size) retro_serialize_size = nullptr;
    decltype(&::retro_serialize) retro_serialize = nullptr;
    decltype(&::retro_unserialize) retro_unserialize = nullptr;
    decltype(&::retro_cheat_reset) retro_cheat_reset = nullptr;
    decltype(&::retro_cheat_set) retro_cheat_set = nullptr;
    decltype(&::retro_load_game) retro_load_game = nullptr;
    decltype(&::retro_load_game_special) retro_load_game_special = nullptr;
    decltype(&::retro_unload_game) retro_unload_game = nullptr;
    decltype(&::retro_get_region) retro_get_region = nullptr;
    decltype(&::retro_get_memory_data) retro_get_memory_data = nullptr;
    decltype(&::retro_get_memory_size) retro_get_memory_size = nullptr;

    template <class T> void Find(T& function, const char* name, std::string& missing) {
        function = reinterpret_cast<T>(dlsym(Handle, name));
        if (!function) missing += std::string(" ") + name;
    }

    bool Load(std::string& error) {
        Handle = dlopen(QEL_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            error = dlerror();
            return false;
        }
        std::string missing;
        Find(retro_set_environment, "retro_set_environment", missing);
        Find(retro_set_video_refresh, "retro_set_video_refresh", missing);
        Find(retro_set_audio_sample, "retro_set_audio_sample", missing);
        Find(retro_set_audio_sample_batch, "retro_set_audio_sample_batch", missing);
        Find(retro_set_input_poll, "retro_set_input_poll", missing);
        Find(retro_set_input_state, "retro_set_input_state", missing);
        Find(retro_init, "retro_init", missing);
        Find(retro_deinit, "retro_deinit", missing);
        Find(retro_api_version, "retro_api_version", missing);
        Find(retro_get_system_info, "retro_get_system_info", missing);
        Find(retro_get_system_av_info, "retro_get_system_av_info", missing);
        Find(retro_set_controller_port_device, "retro_set_controller_port_device", missing);
        Find(retro_reset, "retro_reset", missing);
        Find(retro_run, "retro_run", missing);
        Find(retro_serialize_size, "retro_serialize_size", missing);
        Find(retro_serialize, "retro_serialize", missing);
        Find(retro_unserialize, "retro_unserialize", missing);
        Find(retro_cheat_reset, "retro_cheat_reset", missing);
        Find(retro_cheat_set, "retro_cheat_set", missing);
        Find(retro_load_game, "retro_load_game", missing);
        Find(retro_load_game_special, "retro_load_game_special", missing);
        Find(retro_unload_game, "retro_unload_game", missing);
        Find(retro_get_region, "retro_get_region", missing);
        Find(retro_get_memory_data, "retro_get_memory_data", missing);
        Find(retro_get_memory_size, "retro_get_memory_size", missing);
        if (!missing.empty()) error = "the core lacks" + missing;
        return missing.empty();
    }
};

class LibretroCore : public ::testing::Test {
  protected:
    TCoreApi Api;
    TFrontend F;
    bool Loaded = false; // a game (or none) is loaded

    void SetUp() override {
        Front = &F;
        F.Frame.assign(size_t(Width * Height), 0);
        std::string error;
        ASSERT_TRUE(Api.Load(error)) << error;
        Api.retro_set_environment(Environment);
        Api.retro_set_video_refresh(Video);
        Api.retro_set_audio_sample(AudioSample);
        Api.retro_set_audio_sample_batch(AudioBatch);
        Api.retro_set_input_poll(InputPoll);
        Api.retro_set_input_state(InputState);
        Api.retro_init();
    }
    void TearDown() override {
        if (Loaded) Api.retro_unload_game();
        Api.retro_deinit();
        if (Api.Handle) dlclose(Api.Handle);
        Front = nullptr;
    }

    bool LoadGame(const retro_game_info* game) {
        Loaded = Api.retro_load_game(game);
        return Loaded;
    }
    bool LoadGameBytes(const std::vector<uint8_t>& bytes, const char* path = "game.rkp") {
        retro_game_info game{path, bytes.data(), bytes.size(), nullptr};
        return LoadGame(&game);
    }
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            F.LastBatch = 0;
            Api.retro_run();
        }
    }
    // The screen as text, from the core's screen memory.
    std::string Screen() {
        auto* video = static_cast<const uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_VIDEO_RAM));
        EXPECT_EQ(Api.retro_get_memory_size(RETRO_MEMORY_VIDEO_RAM), size_t(ScreenColumns * ScreenRows));
        std::string text;
        for (int row = 0; row < ScreenRows; ++row) {
            for (int column = 0; column < ScreenColumns; ++column) {
                uint8_t c = video[row * ScreenColumns + column];
                text += c >= 0x20 && c < 0x7F ? char(c) : ' ';
            }
            text += '\n';
        }
        return text;
    }
    // Runs until the screen shows the text, at most the given frames.
    bool RunUntil(const std::string& text, int frames) {
        for (int i = 0; i < frames; ++i) {
            if (Screen().find(text) != std::string::npos) return true;
            Run(1);
        }
        return Screen().find(text) != std::string::npos;
    }
    // A key held for a few frames and let go, by the keyboard's event, its polled state or the pad.
    enum class TSource { Event, Poll, Pad };
    void Tap(TSource source, unsigned id) {
        Press(source, id, true);
        Run(4);
        Press(source, id, false);
        Run(4);
    }
    void Press(TSource source, unsigned id, bool down) {
        switch (source) {
        case TSource::Event: F.Keyboard(down, id, 0, 0); break;
        case TSource::Poll: F.KeysHeld[id] = down; break;
        case TSource::Pad: F.PadHeld[id] = down; break;
        }
    }
    void TypeKeys(const std::vector<unsigned>& keys) {
        for (unsigned key : keys) Tap(TSource::Poll, key);
    }
    std::vector<uint8_t> State() {
        std::vector<uint8_t> state(Api.retro_serialize_size());
        EXPECT_TRUE(Api.retro_serialize(state.data(), state.size()));
        return state;
    }
    // Messages told since the count was taken, joined.
    std::string MessagesSince(size_t count) {
        std::string text;
        for (size_t i = count; i < F.Messages.size(); ++i) text += F.Messages[i] + "\n";
        return text;
    }
};

TEST_F(LibretroCore, DescribesItself) {
    EXPECT_EQ(Api.retro_api_version(), unsigned(RETRO_API_VERSION));
    retro_system_info info{};
    Api.retro_get_system_info(&info);
    EXPECT_STREQ(info.library_name, "QEL");
    EXPECT_STREQ(info.valid_extensions, "rkp|m3u");
    EXPECT_FALSE(info.need_fullpath);
    EXPECT_TRUE(F.NoGame);
    EXPECT_EQ(F.OptionKeys, (std::vector<std::string>{"qel_load_and_run", "qel_dark_border", "qel_sound",
                                                      "qel_volume", "qel_diagnostics"}));
    EXPECT_EQ(F.OptionTexts["qel_sound"], "Sound");
    EXPECT_NE(F.Disk.get_num_images, nullptr) << "no disk control for the tapes";

    ASSERT_TRUE(LoadGame(nullptr));
    EXPECT_EQ(F.PixelFormat, unsigned(RETRO_PIXEL_FORMAT_XRGB8888));
    retro_system_av_info av{};
    Api.retro_get_system_av_info(&av);
    EXPECT_EQ(av.geometry.base_width, 480u);
    EXPECT_EQ(av.geometry.base_height, 310u);
    EXPECT_FLOAT_EQ(av.geometry.aspect_ratio, 480.0f / 310.0f);
    EXPECT_DOUBLE_EQ(av.timing.fps, 50.0);
    EXPECT_DOUBLE_EQ(av.timing.sample_rate, 48000.0);
    EXPECT_EQ(Api.retro_get_region(), unsigned(RETRO_REGION_PAL));
    ASSERT_NE(F.Keyboard, nullptr);
    std::vector<std::string> pad;
    for (const retro_input_descriptor& d : F.Descriptors) pad.push_back(d.description);
    EXPECT_EQ(pad, (std::vector<std::string>{"Up", "Down", "Left", "Right", "Enter", "Space", "F1", "F2",
                                             "F3", "F4", "Enter"}));
}

// Without a game the monitor starts, and each frame the frontend shows is the session's own frame of the
// same run, with one tick of samples: frames that did not change come as duplicates, and frames the
// frontend drops (run-ahead's) leave nothing out of the next one it shows.
TEST_F(LibretroCore, BootsTheMonitorFrameForFrameWithTheSession) {
    ASSERT_TRUE(LoadGame(nullptr));
    TSession session({}, 0);
    for (int tick = 1; tick <= 120; ++tick) {
        F.VideoOn = tick % 7 != 3 && tick % 7 != 4;
        Run(1);
        session.Tick(tick * TickNs);
        EXPECT_EQ(F.LastBatch, 960u) << "tick " << tick;
        if (!F.VideoOn) continue;
        std::span<const uint8_t> bgr = session.Frame();
        for (size_t i = 0; i < F.Frame.size(); ++i) {
            uint32_t expected = uint32_t(bgr[3 * i + 2]) << 16 | uint32_t(bgr[3 * i + 1]) << 8 | bgr[3 * i];
            ASSERT_EQ(F.Frame[i] & 0xFFFFFF, expected) << "tick " << tick << " pixel " << i;
        }
    }
    EXPECT_EQ(F.Frames, 120);
    EXPECT_EQ(F.Polls, 120);
    EXPECT_GT(F.Dupes, 40) << "the monitor's still screen came as new frames";
    EXPECT_NE(Screen().find("QEL MONITOR"), std::string::npos) << Screen();
}

// Keys reach the machine through the latch from the keyboard's polled state or the pad (A is Enter); a
// key held repeats. The keyboard's events, which netplay and run-ahead do not replay, change nothing.
TEST_F(LibretroCore, KeysFromThePollAndThePadOnly) {
    ASSERT_TRUE(LoadGame(nullptr));
    ASSERT_TRUE(RunUntil(">", 100));
    std::vector<uint8_t> before = State();
    for (unsigned key : {RETROK_q, RETROK_w, RETROK_RETURN}) {
        F.Keyboard(true, key, 0, 0);
        Run(4);
        F.Keyboard(false, key, 0, 0);
        Run(4);
    }
    EXPECT_EQ(Screen().find("QW"), std::string::npos) << "the keyboard's events typed\n" << Screen();
    Tap(TSource::Poll, RETROK_d);
    Tap(TSource::Poll, RETROK_SPACE);
    Tap(TSource::Poll, RETROK_KP1);       // the keypad's digits are the machine's digits
    Tap(TSource::Poll, RETROK_SEMICOLON); // the PC's ; key is the machine's ;
    Tap(TSource::Poll, RETROK_0);
    EXPECT_NE(Screen().find("> D 1;0"), std::string::npos) << Screen();
    Tap(TSource::Pad, RETRO_DEVICE_ID_JOYPAD_A);
    Run(10);
    // Enter ran D with a bad argument; the monitor answers and prompts again on a new line.
    std::string screen = Screen();
    size_t typed = screen.find("> D 1;0");
    ASSERT_NE(typed, std::string::npos);
    EXPECT_NE(screen.find('>', typed + 1), std::string::npos) << screen;

    ASSERT_TRUE(Api.retro_unserialize(before.data(), before.size()));
    F.KeysHeld[RETROK_a] = true;
    Run(40);
    F.KeysHeld[RETROK_a] = false;
    Run(10);
    EXPECT_NE(Screen().find("> AA"), std::string::npos) << "no repeat while the key was held\n" << Screen();
}

// The frontend's keys stay the frontend's: F5-F12 held (its menu, states, screenshot, mute, speed) change
// neither the speed nor the picture of a game, nor what a state holds; F1-F4 are the machine's.
TEST_F(LibretroCore, TheFrontendsFunctionKeysLeaveTheMachineAlone) {
    auto run = [this](unsigned held) {
        EXPECT_TRUE(LoadGameBytes(ReadFile(ExamplePath("snake"))));
        Run(100);
        F.KeysHeld[held] = true;
        Run(150);
        F.KeysHeld.reset();
        Run(50);
        std::vector<uint8_t> state = State();
        std::vector<uint32_t> frame = F.Frame;
        Api.retro_unload_game();
        Loaded = false;
        return std::make_pair(frame, state);
    };
    auto plain = run(RETROK_UNKNOWN);
    for (unsigned key :
         {RETROK_F5, RETROK_F6, RETROK_F7, RETROK_F8, RETROK_F9, RETROK_F10, RETROK_F11, RETROK_F12}) {
        auto held = run(key);
        EXPECT_TRUE(held.first == plain.first) << "key " << key << " changed the picture";
        EXPECT_TRUE(held.second == plain.second) << "key " << key << " changed the state";
    }
    for (unsigned key : {RETROK_F1, RETROK_F2, RETROK_F3, RETROK_F4})
        EXPECT_TRUE(HasMatrixPosition(MachineKeyCodes[HostKeyForRetroKey(key)])) << key;
}

TEST_F(LibretroCore, LoadsAndRunsAGameFromTheBufferOrThePath) {
    std::vector<uint8_t> hello = ReadFile(ExamplePath("hello"));
    ASSERT_FALSE(hello.empty());
    ASSERT_TRUE(LoadGameBytes(hello));
    EXPECT_TRUE(RunUntil("HELLO FROM QEL!", 500)) << Screen();
    Api.retro_unload_game();

    std::string path = ExamplePath("hello");
    retro_game_info byPath{path.c_str(), nullptr, 0, nullptr};
    ASSERT_TRUE(LoadGame(&byPath));
    EXPECT_TRUE(RunUntil("HELLO FROM QEL!", 500)) << Screen();
}

// A file that is not a whole RKP is refused, with the reason in the frontend's messages and log. The log
// is the one the frontend gave first: RetroArch sets the environment again while it reads the core's
// info, and answers nothing then.
TEST_F(LibretroCore, RefusesABadGame) {
    F.Ignoring = true;
    Api.retro_set_environment(Environment);
    F.Ignoring = false;
    std::vector<uint8_t> hello = ReadFile(ExamplePath("hello"));
    std::vector<uint8_t> cut(hello.begin(), hello.begin() + long(hello.size() / 2));
    EXPECT_FALSE(LoadGameBytes(cut, "/games/cut.rkp"));
    ASSERT_FALSE(F.Messages.empty());
    EXPECT_NE(F.Messages.back().find("cut.rkp"), std::string::npos) << F.Messages.back();
    ASSERT_FALSE(F.LogLines.empty());
    EXPECT_NE(F.LogLines.back().find("cut.rkp"), std::string::npos) << F.LogLines.back();

    // Each message names its file once.
    auto once = [](const std::string& text, const std::string& name) {
        size_t at = text.find(name);
        return at != std::string::npos && text.find(name, at + 1) == std::string::npos;
    };
    retro_game_info missing{"/nonexistent/none.rkp", nullptr, 0, nullptr};
    EXPECT_FALSE(LoadGame(&missing));
    EXPECT_TRUE(once(F.Messages.back(), "none.rkp")) << F.Messages.back();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel-libretro-dir-" + std::to_string(getpid()) + ".rkp");
    std::filesystem::create_directories(folder);
    std::string dir = folder.string();
    retro_game_info directory{dir.c_str(), nullptr, 0, nullptr};
    EXPECT_FALSE(LoadGame(&directory));
    EXPECT_TRUE(once(F.Messages.back(), folder.filename().string())) << F.Messages.back();
    std::filesystem::remove_all(folder);

    // A valid block followed by more than any block holds.
    std::vector<uint8_t> huge = hello;
    huge.resize(70 * 1024, 0xE5);
    EXPECT_FALSE(LoadGameBytes(huge, "/games/huge.rkp"));
    EXPECT_TRUE(once(F.Messages.back(), "huge.rkp")) << F.Messages.back();
    EXPECT_NE(F.Messages.back().find("larger"), std::string::npos) << F.Messages.back();
}

// A block whose checksum does not match is loaded (the monitor says so) but not started, with a note.
TEST_F(LibretroCore, ABadChecksumStopsLoadAndRun) {
    std::vector<uint8_t> hello = ReadFile(ExamplePath("hello"));
    ASSERT_GE(hello.size(), 8u);
    hello.back() ^= 0x01;
    ASSERT_TRUE(LoadGameBytes(hello, "/games/hello.rkp"));
    ASSERT_FALSE(F.Messages.empty());
    EXPECT_NE(F.Messages.back().find("hello.rkp"), std::string::npos) << F.Messages.back();
    EXPECT_NE(F.Messages.back().find("not started"), std::string::npos) << F.Messages.back();
    EXPECT_TRUE(RunUntil("CHECKSUM ERROR", 300)) << Screen();
    Run(200);
    EXPECT_EQ(Screen().find("HELLO FROM QEL!"), std::string::npos) << Screen();
}

// A state saved at tick N and loaded gives the same frames and samples from there as running straight on;
// the state has the one size the frontend was told.
TEST_F(LibretroCore, SaveStateRoundTrip) {
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("snake"))));
    Run(200);
    size_t size = Api.retro_serialize_size();
    ASSERT_GT(size, 65536u);
    std::vector<uint8_t> state(size);
    ASSERT_TRUE(Api.retro_serialize(state.data(), state.size()));
    EXPECT_FALSE(Api.retro_serialize(state.data(), size - 1));

    F.Samples.clear();
    Run(1000);
    std::vector<uint32_t> straight = F.Frame;
    std::vector<int16_t> straightSamples = F.Samples;
    EXPECT_EQ(Api.retro_serialize_size(), size);

    ASSERT_TRUE(Api.retro_unserialize(state.data(), state.size()));
    F.Samples.clear();
    Run(1000);
    EXPECT_TRUE(F.Frame == straight) << "the frame 1000 ticks after loading differs";
    // Loading starts the sound afresh (a tone sounding at the save is cut, the filter settles and the
    // resampling starts on a new sample), so only the amount of sound is compared after loading.
    EXPECT_NEAR(double(F.Samples.size()), double(straightSamples.size()), 4.0);

    // A refused state is told once, and the run goes on as it was.
    std::vector<uint8_t> corrupt = state;
    corrupt[size / 2] ^= 0xFF;
    size_t messages = F.Messages.size();
    EXPECT_FALSE(Api.retro_unserialize(corrupt.data(), corrupt.size()));
    Run(5);
    EXPECT_EQ(F.Messages.size(), messages + 1) << MessagesSince(messages);
    Run(995);
    EXPECT_TRUE(F.Frame == straight);
}

// Run-ahead and netplay load a state every frame and run the frames after it again, with the input the
// frontend replays: the game they start is the one a plain run starts, load-and-run and all, frame for
// frame. (Here the core runs ahead by two frames: run, save, run two more, show the last, load.)
TEST_F(LibretroCore, RunAheadShowsThePlainRunsFrames) {
    // The pad and the space bar as the frontend holds them at each frame.
    auto input = [](int frame) {
        std::bitset<16> pad;
        if (frame % 60 >= 40 && frame % 60 < 44)
            pad[RETRO_DEVICE_ID_JOYPAD_UP + unsigned(frame / 60 % 4)] = true;
        return std::make_pair(pad, frame >= 300 && frame < 304);
    };
    auto hold = [this, &input](int frame) {
        F.PadHeld = input(frame).first;
        F.KeysHeld[RETROK_SPACE] = input(frame).second;
    };
    constexpr int Frames = 500;
    std::vector<std::vector<uint32_t>> plain;
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("snake"))));
    for (int frame = 0; frame < Frames + 2; ++frame) {
        hold(frame);
        Run(1);
        plain.push_back(F.Frame);
    }
    Api.retro_unload_game();
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("snake"))));
    std::vector<uint8_t> state(Api.retro_serialize_size());
    int compared = 0;
    for (int frame = 0; frame < Frames; ++frame) {
        hold(frame);
        F.VideoOn = false;
        Run(1);
        ASSERT_TRUE(Api.retro_serialize(state.data(), state.size()));
        Run(1);
        F.VideoOn = true;
        Run(1);
        // The frames run ahead hold the input as it is now: they are the plain run's where it held it too.
        if (input(frame + 1) == input(frame) && input(frame + 2) == input(frame)) {
            ASSERT_TRUE(F.Frame == plain[size_t(frame) + 2]) << "frame " << frame + 2;
            ++compared;
        }
        ASSERT_TRUE(Api.retro_unserialize(state.data(), state.size()));
    }
    EXPECT_GT(compared, 400);
    std::set<std::vector<uint32_t>> seen(plain.begin(), plain.end());
    EXPECT_GT(seen.size(), 50u) << "the game never moved";
}

// Two runs of the core with the same input give the same frames and samples.
TEST_F(LibretroCore, TwoRunsAreTheSame) {
    auto run = [this](std::vector<uint64_t>& frames, std::vector<int16_t>& samples) {
        ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("snake"))));
        F.Samples.clear();
        for (int i = 0; i < 600; ++i) {
            if (i % 50 == 10) F.PadHeld[RETRO_DEVICE_ID_JOYPAD_UP + unsigned(i / 50 % 4)] = true;
            if (i % 50 == 20) F.PadHeld.reset();
            F.KeysHeld[RETROK_SPACE] = i >= 300 && i < 303;
            Run(1);
            uint64_t hash = 1469598103934665603ull;
            for (uint32_t p : F.Frame) hash = (hash ^ p) * 1099511628211ull;
            frames.push_back(hash);
        }
        samples = F.Samples;
        Api.retro_unload_game();
        Loaded = false;
    };
    std::vector<uint64_t> framesA, framesB;
    std::vector<int16_t> samplesA, samplesB;
    run(framesA, samplesA);
    run(framesB, samplesB);
    EXPECT_TRUE(framesA == framesB);
    EXPECT_TRUE(samplesA == samplesB);
    EXPECT_GT(std::set<uint64_t>(framesA.begin(), framesA.end()).size(), 10u) << "the game never moved";
}

// The memory map, resolved as a frontend resolves it (the first descriptor whose select bits match),
// gives RAM at its addresses, the screen memory flagged as video RAM, the ROM as constant, and nothing
// at the device pages.
TEST_F(LibretroCore, MemoryMap) {
    ASSERT_TRUE(LoadGame(nullptr));
    auto* ram = static_cast<uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_NE(ram, nullptr);
    EXPECT_EQ(Api.retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), size_t(RamEnd));
    ASSERT_FALSE(F.MemoryMap.empty());
    for (size_t a = 0; a < 0x10000; ++a) {
        const retro_memory_descriptor* found = nullptr;
        for (const retro_memory_descriptor& d : F.MemoryMap)
            if ((a & d.select) == d.start) {
                found = &d;
                break;
            }
        bool device = a >= DevicePagesStart && a < KeyboardPage + 0x100u;
        if (device) {
            EXPECT_EQ(found, nullptr) << std::hex << a;
            continue;
        }
        ASSERT_NE(found, nullptr) << std::hex << a;
        const uint8_t* byte = static_cast<uint8_t*>(found->ptr) + found->offset + (a - found->start);
        bool screen = a >= VideoStart && a < VideoStart + size_t(ScreenColumns * ScreenRows);
        if (a >= RomStart) {
            EXPECT_EQ(found->flags, uint64_t(RETRO_MEMDESC_CONST)) << std::hex << a;
            EXPECT_EQ(byte, static_cast<uint8_t*>(found->ptr) + (a - RomStart)) << std::hex << a;
        } else {
            EXPECT_EQ(byte, ram + a) << std::hex << a;
            EXPECT_EQ(found->flags, uint64_t(screen ? RETRO_MEMDESC_VIDEO_RAM : RETRO_MEMDESC_SYSTEM_RAM))
                << std::hex << a;
        }
    }
    // The ROM window holds the monitor: its first byte is the one the processor starts on.
    TSession session({}, 0);
    const retro_memory_descriptor* rom = nullptr;
    for (const retro_memory_descriptor& d : F.MemoryMap)
        if (d.start == RomStart) rom = &d;
    ASSERT_NE(rom, nullptr);
    EXPECT_EQ(
        std::memcmp(static_cast<uint8_t*>(rom->ptr) + rom->offset, session.Machine().RomImage.data(), 0x2000),
        0);
}

// The options: the tones example sounds, with the sound off its ticks are as long and silent, and at
// half volume its samples are half as loud; the dark border blackens the blank lines at the top and the
// bottom; the diagnostic display draws over the top right of the frame; without load-and-run the game's
// tape waits for the monitor's I.
TEST_F(LibretroCore, Options) {
    auto peak = [](const std::vector<int16_t>& samples) {
        int top = 0;
        for (int16_t s : samples) top = std::max(top, std::abs(int(s)));
        return top;
    };
    F.Variables["qel_sound"] = "disabled";
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("tones"))));
    Run(250); // the whole scale
    EXPECT_EQ(F.Samples.size(), size_t(2 * 960 * 250));
    EXPECT_EQ(peak(F.Samples), 0);
    Api.retro_unload_game();
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("tones"))));
    Run(10);
    F.Variables["qel_sound"] = "enabled";
    F.VariablesUpdated = true;
    F.Samples.clear();
    Run(240);
    int full = peak(F.Samples);
    EXPECT_GT(full, 1000) << "the option did not turn the sound on";
    Api.retro_unload_game();
    F.Variables["qel_volume"] = "50";
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("tones"))));
    F.Samples.clear();
    Run(250);
    EXPECT_NEAR(peak(F.Samples), full / 2, full / 50);

    auto lines = [this](int first, int last) {
        return std::vector<uint32_t>(F.Frame.begin() + first * Width, F.Frame.begin() + (last + 1) * Width);
    };
    auto white = std::vector<uint32_t>(size_t(5 * Width), lines(0, 0)[0]);
    EXPECT_NE(white[0] & 0xFFFFFF, 0u);
    EXPECT_TRUE(lines(0, 4) == white && lines(305, 309) == white);
    F.Variables["qel_dark_border"] = "enabled";
    F.VariablesUpdated = true;
    Run(1);
    for (uint32_t p : lines(0, 4)) ASSERT_EQ(p & 0xFFFFFF, 0u);
    for (uint32_t p : lines(305, 309)) ASSERT_EQ(p & 0xFFFFFF, 0u);
    EXPECT_TRUE(lines(5, 304) != std::vector<uint32_t>(size_t(300 * Width), 0));

    auto corner = [this] {
        std::vector<uint32_t> box;
        for (int y = 0; y < 100; ++y)
            for (int x = Width - 16; x < Width; ++x) box.push_back(F.Frame[size_t(y * Width + x)]);
        return box;
    };
    std::vector<uint32_t> plain = corner();
    F.Variables["qel_diagnostics"] = "enabled";
    F.VariablesUpdated = true;
    Run(1);
    EXPECT_FALSE(corner() == plain) << "the diagnostic display is not drawn";
    F.Variables["qel_diagnostics"] = "disabled";
    F.VariablesUpdated = true;
    Run(1);
    EXPECT_TRUE(corner() == plain);
    Api.retro_unload_game();

    F.Variables["qel_load_and_run"] = "disabled";
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("hello"))));
    Run(300);
    EXPECT_EQ(Screen().find("HELLO FROM QEL!"), std::string::npos) << Screen();
    TypeKeys({RETROK_i, RETROK_RETURN, RETROK_g, RETROK_RETURN});
    EXPECT_TRUE(RunUntil("HELLO FROM QEL!", 200)) << Screen();
}

// The options' texts and the core's messages are in the frontend's language; a frontend that knows only
// the oldest options gets them as variables.
TEST_F(LibretroCore, LanguagesAndOlderFrontends) {
    F.Language = RETRO_LANGUAGE_RUSSIAN;
    Api.retro_set_environment(Environment);
    EXPECT_EQ(F.OptionTexts["qel_sound"], "Звук");
    ASSERT_TRUE(LoadGame(nullptr));
    ASSERT_TRUE(RunUntil(">", 100));
    size_t messages = F.Messages.size();
    TypeKeys({RETROK_i, RETROK_RETURN});
    Run(20);
    EXPECT_NE(MessagesSince(messages).find("Нет ленты"), std::string::npos) << MessagesSince(messages);

    // A note of the session, from its catalogue in the same language.
    std::vector<uint8_t> state = State();
    state[state.size() / 3] ^= 0xFF;
    EXPECT_FALSE(Api.retro_unserialize(state.data(), state.size()));
    EXPECT_NE(F.Messages.back().find("Состояние не загружено"), std::string::npos) << F.Messages.back();

    F.OptionsVersion = 0;
    Api.retro_set_environment(Environment);
    EXPECT_EQ(F.VariableLines["qel_sound"], "Звук; enabled|disabled");
    EXPECT_EQ(F.VariableLines["qel_volume"], "Громкость; 100|75|50|25|10");
}

// A cheat holds a RAM byte at its value; a code the core does not read is refused with a message.
TEST_F(LibretroCore, CheatsHoldRamBytes) {
    ASSERT_TRUE(LoadGame(nullptr));
    ASSERT_TRUE(RunUntil(">", 100));
    char code[32];
    std::snprintf(code, sizeof code, "%X:51+%X:45", VideoStart + 70, VideoStart + 71);
    Api.retro_cheat_set(3, true, code);
    Run(2);
    EXPECT_EQ(Screen().substr(70, 2), "QE");
    // A code not understood holds nothing, not even its first part; a cheat turned off lets go.
    std::snprintf(code, sizeof code, "%X:58+not a code", VideoStart + 72);
    Api.retro_cheat_set(4, true, code);
    EXPECT_NE(F.Messages.back().find("not a code"), std::string::npos);
    Run(2);
    EXPECT_EQ(Screen().substr(72, 1), " ");
    Api.retro_cheat_set(3, false, "");
    auto* ram = static_cast<uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ram[VideoStart + 70] = ' ';
    Run(2);
    EXPECT_EQ(Screen().substr(70, 2), " E");
    Api.retro_cheat_reset();
    ram[VideoStart + 71] = ' ';
    Run(2);
    EXPECT_EQ(Screen().substr(70, 2), "  ");
}

// The frontend's restart is the hard reset with the content's game loaded and run again; without
// content, power-on: memory cleared, the monitor afresh.
TEST_F(LibretroCore, ResetRestartsTheGame) {
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("hello"))));
    ASSERT_TRUE(RunUntil("HELLO FROM QEL!", 500));
    Api.retro_reset();
    Run(5);
    EXPECT_EQ(Screen().find("HELLO FROM QEL!"), std::string::npos) << "the reset kept the screen\n"
                                                                   << Screen();
    EXPECT_TRUE(RunUntil("HELLO FROM QEL!", 500)) << Screen();
    Api.retro_unload_game();

    ASSERT_TRUE(LoadGame(nullptr));
    ASSERT_TRUE(RunUntil(">", 100));
    auto* ram = static_cast<uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ram[0] = 0x55;
    Api.retro_reset();
    Run(100);
    EXPECT_EQ(ram[0], 0);
    EXPECT_NE(Screen().find("QEL MONITOR"), std::string::npos) << Screen();
}

// A block the monitor writes to tape goes to the frontend's save folder as an RKP file that loads again;
// saved again it keeps its file, and a different block of the same addresses gets a name of its own. A
// tape read once the content's tape has been read is answered at once, with a message.
TEST_F(LibretroCore, TapeSavesKeepEarlierOnes) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel-libretro-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    F.SaveFolder = folder.string();
    ASSERT_TRUE(LoadGameBytes(ReadFile(ExamplePath("hello"))));
    ASSERT_TRUE(RunUntil("HELLO FROM QEL!", 500));
    const std::vector<unsigned> save = {RETROK_o, RETROK_SPACE, RETROK_0,     RETROK_COMMA,
                                        RETROK_1, RETROK_f,     RETROK_RETURN};
    TypeKeys(save);
    Run(50);
    std::filesystem::path first = folder / "qel-0000-001F.rkp", second = folder / "qel-0000-001F-2.rkp";
    EXPECT_TRUE(std::filesystem::exists(first)) << Screen();
    std::vector<uint8_t> bytes = ReadFile(first.string());
    auto* ram = static_cast<uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    ASSERT_GE(bytes.size(), 4u + 32u);
    EXPECT_EQ(std::memcmp(bytes.data() + 4, ram, 32), 0);

    size_t messages = F.Messages.size();
    TypeKeys(save);
    Run(50);
    EXPECT_NE(MessagesSince(messages).find("already saved in " + first.string()), std::string::npos)
        << MessagesSince(messages);
    EXPECT_FALSE(std::filesystem::exists(second));
    ram[0] ^= 0xFF;
    TypeKeys(save);
    Run(50);
    EXPECT_TRUE(std::filesystem::exists(second)) << MessagesSince(messages);
    EXPECT_TRUE(ReadFile(first.string()) == bytes) << "the first save was replaced";

    messages = F.Messages.size();
    TypeKeys({RETROK_i, RETROK_RETURN});
    Run(50);
    EXPECT_NE(MessagesSince(messages).find("last tape"), std::string::npos) << MessagesSince(messages);
    EXPECT_TRUE(RunUntil(">", 100));
    std::filesystem::remove_all(folder);
}

// An .m3u playlist offers its tapes to the frontend's disk control: the game starts from the first (the
// tape in the recorder), the running machine's next I winds on to the next, and the frontend can take the
// tape out, choose another and add one. Where the tape stands is part of a save state.
TEST_F(LibretroCore, PlaylistTapesByDiskControl) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel-libretro-m3u-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(ExamplePath("tones"), folder / "tones.rkp");
    std::string playlist = (folder / "game.m3u").string();
    std::ofstream(playlist) << "# the game and its second part\r\n"
                            << ExamplePath("hello") << "\r\n\r\ntones.rkp\n";
    std::vector<uint8_t> text = ReadFile(playlist);
    retro_game_info game{playlist.c_str(), text.data(), text.size(), nullptr};
    ASSERT_TRUE(LoadGame(&game));
    ASSERT_NE(F.Disk.get_num_images, nullptr);
    EXPECT_EQ(F.Disk.get_num_images(), 2u);
    EXPECT_EQ(F.Disk.get_image_index(), 0u); // the game's, being loaded
    char label[64] = "";
    ASSERT_TRUE(F.Disk.get_image_label(1, label, sizeof label));
    EXPECT_STREQ(label, "tones.rkp");
    ASSERT_TRUE(RunUntil("HELLO FROM QEL!", 500)) << Screen();
    ASSERT_TRUE(RunUntil(">", 100));

    std::vector<uint8_t> tones = ReadFile(ExamplePath("tones"));
    auto* ram = static_cast<uint8_t*>(Api.retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM));
    size_t start = size_t(tones[0] << 8 | tones[1]);
    auto loaded = [&] { return std::memcmp(ram + start, tones.data() + 4, 16) == 0; };
    std::vector<uint8_t> before = State();
    TypeKeys({RETROK_i, RETROK_RETURN});
    Run(20);
    EXPECT_TRUE(loaded()) << Screen();
    EXPECT_EQ(F.Disk.get_image_index(), 1u);
    ASSERT_TRUE(Api.retro_unserialize(before.data(), before.size()));
    EXPECT_EQ(F.Disk.get_image_index(), 0u) << "the state does not hold the tape's place";
    std::memset(ram + start, 0, 16);

    size_t messages = F.Messages.size();
    ASSERT_TRUE(F.Disk.set_eject_state(true));
    TypeKeys({RETROK_i, RETROK_RETURN});
    Run(20);
    EXPECT_NE(MessagesSince(messages).find("tape is out"), std::string::npos) << MessagesSince(messages);
    EXPECT_TRUE(F.Disk.set_image_index(1));
    ASSERT_TRUE(F.Disk.set_eject_state(false));
    TypeKeys({RETROK_i, RETROK_RETURN});
    Run(20);
    EXPECT_TRUE(loaded()) << Screen();

    ASSERT_TRUE(F.Disk.add_image_index());
    std::string snake = ExamplePath("snake");
    retro_game_info more{snake.c_str(), nullptr, 0, nullptr};
    EXPECT_TRUE(F.Disk.replace_image_index(2, &more));
    ASSERT_TRUE(F.Disk.get_image_label(2, label, sizeof label));
    EXPECT_STREQ(label, "snake.rkp");
    retro_game_info none{"/nonexistent/none.rkp", nullptr, 0, nullptr};
    EXPECT_FALSE(F.Disk.replace_image_index(2, &none));
    EXPECT_NE(F.Messages.back().find("none.rkp"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// RETROK codes name the PC's keys as the window's virtual-key codes do; keys with no meaning to the
// machine or the tick name none.
TEST(LibretroKeys, RetroKeysAsHostKeys) {
    struct TCase {
        unsigned Key;
        uint8_t Host;
    } cases[] = {
        {RETROK_a, 0x41},       {RETROK_z, 0x5A},         {RETROK_0, 0x30},        {RETROK_9, 0x39},
        {RETROK_KP7, 0x67},     {RETROK_RETURN, 0x0D},    {RETROK_KP_ENTER, 0x0D}, {RETROK_ESCAPE, 0x1B},
        {RETROK_F1, 0x70},      {RETROK_F4, 0x73},        {RETROK_F5, 0},          {RETROK_LEFT, 0x25},
        {RETROK_UP, 0x26},      {RETROK_RIGHT, 0x27},     {RETROK_DOWN, 0x28},     {RETROK_BACKSPACE, 0x08},
        {RETROK_SPACE, 0x20},   {RETROK_SEMICOLON, 0xBA}, {RETROK_QUOTE, 0xDE},    {RETROK_BACKQUOTE, 0xC0},
        {RETROK_OEM_102, 0xE2}, {RETROK_COMMA, 0xBC},     {RETROK_PERIOD, 0xBE},   {RETROK_LSUPER, 0},
        {RETROK_MENU, 0},       {RETROK_UNKNOWN, 0},      {RETROK_LAST, 0},        {100000, 0},
        {RETROK_F8, 0},         {RETROK_F9, 0},           {RETROK_F12, 0}};
    for (const TCase& c : cases) EXPECT_EQ(HostKeyForRetroKey(c.Key), c.Host) << c.Key;
    // The signs reach the machine's matrix through the desktop's own table.
    for (unsigned key : {RETROK_SEMICOLON, RETROK_QUOTE, RETROK_MINUS, RETROK_SLASH, RETROK_LEFTBRACKET,
                         RETROK_BACKSLASH, RETROK_RIGHTBRACKET, RETROK_EQUALS, RETROK_KP_MINUS})
        EXPECT_TRUE(HasMatrixPosition(MachineKeyCodes[HostKeyForRetroKey(key)])) << key;
}

} // namespace
