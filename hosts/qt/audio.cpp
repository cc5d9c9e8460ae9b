// SPDX-License-Identifier: MIT
#include "hosts/qt/audio.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <array>
#include <chrono>
#include <cstdio>

namespace qel {
namespace {

constexpr int WriteMs = 10;  // one blocking write
constexpr int ServerMs = 40; // what the server keeps queued ahead of the speaker

void ReportSilence(TAudioOutput::TState& state, const char* why) {
    state.Failed = true;
    std::fprintf(stderr, "qel: no sound: %s; running on without it\n", why);
}

// The device's thread: connects, then writes the stream block by block until told to stop. A write
// blocks while the server's queue is full, which paces the loop.
void RunDevice(std::shared_ptr<TAudioOutput::TState> state) {
    pa_sample_spec format{PA_SAMPLE_S16NE, uint32_t(SampleRate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(SampleRate * 2 * ServerMs / 1000);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "qel", PA_STREAM_PLAYBACK, nullptr, "machine sound", &format,
                                      nullptr, &attr, &error);
    if (!stream) {
        ReportSilence(*state, pa_strerror(error));
    } else {
        TStreamReader reader;
        std::array<int16_t, SampleRate * WriteMs / 1000> block;
        state->Playing = true;
        while (!state->Stop) {
            ReadStream(state->Stream, reader, block);
            if (pa_simple_write(stream, block.data(), sizeof block, &error) < 0) {
                ReportSilence(*state, pa_strerror(error));
                break;
            }
        }
        pa_simple_free(stream);
    }
    state->Done = true;
    state->Done.notify_all();
}

} // namespace

TAudioOutput::TAudioOutput() : State(std::make_shared<TState>()) {}

TAudioOutput::~TAudioOutput() {
    if (!Thread.joinable()) return;
    State->Stop = true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!State->Done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (State->Done)
        Thread.join();
    else
        Thread.detach(); // a hung server: the thread keeps the state alive and ends with the program
}

void TAudioOutput::Start() {
    if (!Thread.joinable()) Thread = std::thread(RunDevice, State);
}

} // namespace qel
