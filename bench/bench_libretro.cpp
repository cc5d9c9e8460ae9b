// SPDX-License-Identifier: MIT
// The libretro core's retro_run (one tick, its frame converted to XRGB8888 and its samples made stereo,
// the keyboard and pad polled) against the session's own tick as the desktop drives it, over the same
// run: the snake example loaded and started, then 3000 ticks. The core is loaded with dlopen as a
// frontend loads it; the frontend's callbacks do nothing.
#include "machine/memory_map.h"
#include "shell/session.h"

#include <libretro.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// These ticks run in both loops but are not timed, so start-up costs stay out of the figures.
constexpr int WarmTicks = 200; // the game is typed, loaded and started
constexpr int Ticks = 3000;

// Accepts XRGB8888 as the pixel format and answers false to any other command, which tells a
// libretro core that the frontend does not support it.
bool RETRO_CALLCONV Environment(unsigned cmd, void* data) {
    if (cmd == RETRO_ENVIRONMENT_SET_PIXEL_FORMAT)
        return *static_cast<const retro_pixel_format*>(data) == RETRO_PIXEL_FORMAT_XRGB8888;
    return false;
}
void RETRO_CALLCONV Video(const void*, unsigned, unsigned, size_t) {}
// Reports every frame as taken, so the core sees no short write.
size_t RETRO_CALLCONV Audio(const int16_t*, size_t frames) { return frames; }
void RETRO_CALLCONV Poll() {}
int16_t RETRO_CALLCONV State(unsigned, unsigned, unsigned, unsigned) { return 0; }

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

} // namespace

int main() {
    std::ifstream in(QEL_EXAMPLES_DIR "/snake.rkp", std::ios::binary);
    std::vector<uint8_t> game{std::istreambuf_iterator<char>(in), {}};
    if (game.empty()) {
        std::fprintf(stderr, "bench-libretro: no %s\n", QEL_EXAMPLES_DIR "/snake.rkp");
        return 1;
    }

    // RTLD_NOW binds the core's functions here rather than at their first call, inside a timed
    // tick; RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
    void* core = dlopen(QEL_LIBRETRO_CORE, RTLD_NOW | RTLD_LOCAL);
    if (!core) {
        std::fprintf(stderr, "bench-libretro: %s\n", dlerror());
        return 1;
    }
    // libretro wants the environment callback set before retro_init, and the others before the
    // first retro_run.
    Symbol<decltype(&retro_set_environment)>(core, "retro_set_environment")(Environment);
    Symbol<decltype(&retro_set_video_refresh)>(core, "retro_set_video_refresh")(Video);
    Symbol<decltype(&retro_set_audio_sample_batch)>(core, "retro_set_audio_sample_batch")(Audio);
    Symbol<decltype(&retro_set_input_poll)>(core, "retro_set_input_poll")(Poll);
    Symbol<decltype(&retro_set_input_state)>(core, "retro_set_input_state")(State);
    Symbol<decltype(&retro_init)>(core, "retro_init")();
    // The game is handed over as bytes in memory.
    retro_game_info info{"snake.rkp", game.data(), game.size(), nullptr};
    if (!Symbol<decltype(&retro_load_game)>(core, "retro_load_game")(&info)) {
        std::fprintf(stderr, "bench-libretro: the core refused the game\n");
        return 1;
    }
    // Looked up once, so dlsym is not part of the timed call.
    auto run = Symbol<decltype(&retro_run)>(core, "retro_run");
    std::vector<double> coreMicros;
    for (int i = 0; i < WarmTicks + Ticks; ++i) {
        auto start = std::chrono::steady_clock::now();
        run();
        // The time is taken before push_back runs, so growth of the vector is not counted.
        if (i >= WarmTicks) coreMicros.push_back(Micros(start));
    }
    // The core must be shut down before dlclose, after which run and every other pointer into it
    // are invalid.
    Symbol<decltype(&retro_unload_game)>(core, "retro_unload_game")();
    Symbol<decltype(&retro_deinit)>(core, "retro_deinit")();
    dlclose(core);

    qel::TSession session({}, 0);
    std::string error;
    if (!session.StartGame(game, "snake.rkp", error)) {
        std::fprintf(stderr, "bench-libretro: %s\n", error.c_str());
        return 1;
    }
    std::vector<double> tickMicros;
    for (int i = 0; i < WarmTicks + Ticks; ++i) {
        auto start = std::chrono::steady_clock::now();
        // The clock is virtual: ticks are given 20 ms, 40 ms and so on, with no waiting between
        // them.
        session.Tick(int64_t(i + 1) * qel::TickNs);
        if (i >= WarmTicks) tickMicros.push_back(Micros(start));
    }

    TFigures c = Summary(coreMicros), t = Summary(tickMicros);
    std::printf("session tick us (median): %.1f\nsession tick us (95th percentile): %.1f\n", t.Median, t.P95);
    std::printf("retro_run us (median): %.1f\nretro_run us (95th percentile): %.1f\n", c.Median, c.P95);
    // Medians of 110 and 100 us would print +10.0 us (1.10x).
    std::printf("retro_run over the session's tick: %+.1f us (%.2fx)\n", c.Median - t.Median,
                c.Median / t.Median);
    // A tick lasts 20 ms, or 20000 us, so a median of 500 us is a load of 2.50 percent.
    std::printf("retro_run load percent: %.2f\n", c.Median / 20000.0 * 100.0);
    return 0;
}
