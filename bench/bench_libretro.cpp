// SPDX-License-Identifier: MIT
// The libretro core's retro_run (one tick, its frame handed on in XRGB8888 and its samples made stereo,
// the keyboard and pad polled) against the session's own tick, over two runs: frames that do not change
// (the monitor waiting at its prompt, its cursor still between blinks) and frames that all change (the
// test card, whose cursor moves every frame). The session runs as the core runs it, without history. The core
// is loaded with dlopen as a frontend loads it; the frontend's callbacks do nothing but take the frames,
// duplicate frames included. Then 30 000 frames of snake, with the pad steering now and then, and the
// process's resident memory before and after.
#include "machine/memory_map.h"
#include "shell/session.h"

#include <libretro.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int WarmTicks = 200; // the game is typed, loaded and started
constexpr int Ticks = 3000;
constexpr int LongTicks = 30000;

int Dupes = 0;  // frames handed on as duplicates
int Frames = 0; // every call of the video callback
unsigned PadHeld = 0;

bool RETRO_CALLCONV Environment(unsigned cmd, void* data) {
    switch (cmd) {
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
        return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    case RETRO_ENVIRONMENT_GET_CAN_DUPE: *static_cast<bool*>(data) = true; return true;
    default: return false;
    }
}
void RETRO_CALLCONV Video(const void* data, unsigned, unsigned, size_t) {
    ++Frames;
    if (!data) ++Dupes;
}
size_t RETRO_CALLCONV Audio(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV Poll() {}
int16_t RETRO_CALLCONV State(unsigned port, unsigned device, unsigned, unsigned id) {
    return port == 0 && device == RETRO_DEVICE_JOYPAD && id < 16 && (PadHeld >> id & 1);
}

double Micros(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

struct TFigures {
    double Median, P95;
};

// Sorts its own copy and picks by index: 3000 samples give elements 1500 and 2850. The list must
// not be empty.
TFigures Summary(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 95 / 100]};
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// T is taken from the declaration in libretro.h, so the pointer gets the type of the function
// named. A missing symbol ends the process, so callers need no null check.
template <class T> T Symbol(void* handle, const char* name) {
    void* p = dlsym(handle, name);
    if (!p) {
        std::fprintf(stderr, "bench-libretro: the core has no %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<T>(p);
}

std::vector<uint8_t> Example(const char* name) {
    std::string path = std::string(QEL_EXAMPLES_DIR) + "/" + name + ".rkp";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> game{std::istreambuf_iterator<char>(in), {}};
    if (game.empty()) {
        std::fprintf(stderr, "bench-libretro: no %s\n", path.c_str());
        std::exit(1);
    }
    return game;
}

struct TCore {
    void* Handle = nullptr;
    decltype(&retro_run) Run = nullptr;

    explicit TCore(const std::vector<uint8_t>* game) {
        Handle = dlopen(QEL_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
        if (!Handle) {
            std::fprintf(stderr, "bench-libretro: %s\n", dlerror());
            std::exit(1);
        }
        Symbol<decltype(&retro_set_environment)>(Handle, "retro_set_environment")(Environment);
        Symbol<decltype(&retro_set_video_refresh)>(Handle, "retro_set_video_refresh")(Video);
        Symbol<decltype(&retro_set_audio_sample_batch)>(Handle, "retro_set_audio_sample_batch")(Audio);
        Symbol<decltype(&retro_set_input_poll)>(Handle, "retro_set_input_poll")(Poll);
        Symbol<decltype(&retro_set_input_state)>(Handle, "retro_set_input_state")(State);
        Symbol<decltype(&retro_init)>(Handle, "retro_init")();
        retro_game_info info{"game.rkp", game ? game->data() : nullptr, game ? game->size() : 0, nullptr};
        if (!Symbol<decltype(&retro_load_game)>(Handle, "retro_load_game")(game ? &info : nullptr)) {
            std::fprintf(stderr, "bench-libretro: the core refused the game\n");
            std::exit(1);
        }
        Run = Symbol<decltype(&retro_run)>(Handle, "retro_run");
    }
    ~TCore() {
        Symbol<decltype(&retro_unload_game)>(Handle, "retro_unload_game")();
        Symbol<decltype(&retro_deinit)>(Handle, "retro_deinit")();
        dlclose(Handle);
    }
};

// retro_run's and the session's tick's times over the same run, after the warm-up; the median of
// retro_run.
double Compare(const char* what, const std::vector<uint8_t>* game) {
    std::vector<double> coreMicros, tickMicros;
    int dupes = 0;
    {
        TCore core(game);
        for (int i = 0; i < WarmTicks + Ticks; ++i) {
            if (i == WarmTicks) Dupes = 0;
            auto start = std::chrono::steady_clock::now();
            core.Run();
            if (i >= WarmTicks) coreMicros.push_back(Micros(start));
        }
        dupes = Dupes;
    }
    qel::TSessionOptions options;
    options.History = false; // as the core runs it
    qel::TSession session(options, 0);
    std::string error;
    if (game && !session.StartGame(*game, "game.rkp", error)) {
        std::fprintf(stderr, "bench-libretro: %s\n", error.c_str());
        std::exit(1);
    }
    for (int i = 0; i < WarmTicks + Ticks; ++i) {
        auto start = std::chrono::steady_clock::now();
        session.Tick(int64_t(i + 1) * qel::TickNs);
        if (i >= WarmTicks) tickMicros.push_back(Micros(start));
    }
    TFigures c = Summary(coreMicros), t = Summary(tickMicros);
    std::printf("%s: session tick us median %.1f, 95th percentile %.1f\n", what, t.Median, t.P95);
    std::printf("%s: retro_run us median %.1f, 95th percentile %.1f (%+.1f us over the tick, %.2fx); "
                "%d of %d frames duplicates\n",
                what, c.Median, c.P95, c.Median - t.Median, c.Median / t.Median, dupes, Ticks);
    return c.Median;
}

} // namespace

int main() {
    std::vector<uint8_t> testcard = Example("testcard"), snake = Example("snake");
    Compare("unchanged frames (monitor)", nullptr);
    double changing = Compare("changing frames (test card)", &testcard);

    long before = 0, middle = 0, after = 0;
    {
        TCore core(&snake);
        for (int i = 0; i < LongTicks; ++i) {
            PadHeld = i % 400 < 5 ? 1u << (RETRO_DEVICE_ID_JOYPAD_UP + unsigned(i / 400 % 4)) : 0u;
            if (i == 1000) before = ResidentKb();
            if (i == LongTicks / 2) middle = ResidentKb();
            core.Run();
        }
        after = ResidentKb();
    }
    std::printf("snake, %d frames: RSS at frame 1000 %ld KB, at %d %ld KB, at the end %ld KB (%+ld KB)\n",
                LongTicks, before, LongTicks / 2, middle, after, after - before);
    std::printf("retro_run load percent (changing frames): %.2f\n", changing / 20000.0 * 100.0);
    return 0;
}
