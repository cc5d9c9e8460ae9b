// SPDX-License-Identifier: MIT
#include "hosts/qt/audio.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <array>
#include <chrono>
#include <cstdio>

namespace qel {
namespace {

constexpr int WriteMs = 10;  // one blocking write
constexpr int ServerMs = 40; // what the server keeps queued ahead of the speaker

// A loss is told once; the thread tries again after a pause that doubles up to MaxRetryMs.
constexpr int FirstRetryMs = 250, MaxRetryMs = 8000;

void ReportSilence(TAudioOutput::TState& state, const char* why) {
    if (state.Failed.exchange(true)) return; // said once a loss
    std::fprintf(stderr, "qel: no sound: %s; running on without it, trying again now and then\n", why);
}

pa_simple* OpenStream(TAudioOutput::TState& state) {
    std::string device;
    int latencyMs = ServerMs;
    {
        std::lock_guard<std::mutex> hold(state.Choice);
        device = state.Device;
        latencyMs = state.LatencyMs;
    }
    state.Reopen = false;
    pa_sample_spec format{PA_SAMPLE_S16NE, uint32_t(SampleRate), 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(SampleRate * 2 * latencyMs / 1000);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "qel", PA_STREAM_PLAYBACK, device.empty() ? nullptr : device.c_str(),
                      "machine sound", &format, nullptr, &attr, &error);
    if (!stream) {
        ReportSilence(state, pa_strerror(error));
        return nullptr;
    }
    ++state.Opens;
    if (state.Failed.exchange(false)) {
        ++state.Returns;
        std::fprintf(stderr, "qel: sound is back\n");
    }
    return stream;
}

// Waits for ms unless told to stop (in short steps: the wait is rare and short-lived); false on stop.
bool PauseUnlessStopped(TAudioOutput::TState& state, int ms) {
    for (int waited = 0; waited < ms && !state.Stop; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !state.Stop;
}

// Nothing to play: the sound is quiet or not fed, and what was in the ring has been played.
bool NothingToPlay(TStreamShared& s) { return (s.Quiet || !s.Feeding) && s.Ring.Size() == 0; }

// Sleeps until the stream is fed with sound again, or the thread is told to stop.
void WaitForSound(TAudioOutput::TState& state) {
    for (;;) {
        uint32_t wake = state.Stream.Wake.load();
        if (state.Stop || (state.Stream.Feeding && !state.Stream.Quiet)) return;
        state.Stream.Wake.wait(wake);
    }
}

// The device's thread: connects, then writes the stream block by block until told to stop. A write
// blocks while the server's queue is full, which paces the loop. With nothing to play the stream is
// closed and the thread sleeps until there is.
void RunDevice(std::shared_ptr<TAudioOutput::TState> state) {
    pthread_setname_np(pthread_self(), "qel-audio"); // its own name in top and /proc
    int retryMs = FirstRetryMs;
    TStreamReader reader;
    std::array<int16_t, SampleRate * WriteMs / 1000> block;
    while (!state->Stop) {
        pa_simple* stream = OpenStream(*state);
        if (!stream) { // no server (yet, or any more): again after a pause
            if (!PauseUnlessStopped(*state, retryMs)) break;
            retryMs = std::min(2 * retryMs, MaxRetryMs);
            continue;
        }
        retryMs = FirstRetryMs;
        state->Playing = true;
        reader.Waiting = true; // the same fill as at the start: the same delay
        int error = 0;
        while (!state->Stop && stream) {
            if (state->Reopen) break; // another device or latency: opened anew at the top
            if (NothingToPlay(state->Stream)) {
                pa_simple_free(stream);
                stream = nullptr;
                WaitForSound(*state);
                break; // reopened at the top of the loop
            }
            ReadStream(state->Stream, reader, block);
            if (pa_simple_write(stream, block.data(), sizeof block, &error) < 0) {
                ReportSilence(*state, pa_strerror(error));
                pa_simple_free(stream);
                stream = nullptr;
                PauseUnlessStopped(*state, retryMs);
            }
        }
        if (stream) pa_simple_free(stream);
    }
    state->Done = true;
    state->Done.notify_all();
}

} // namespace

TAudioOutput::TAudioOutput() : State(std::make_shared<TState>()) {}

TAudioOutput::~TAudioOutput() {
    if (!Thread.joinable()) return;
    State->Stop = true;
    WakeStreamDevice(State->Stream);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!State->Done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (State->Done)
        Thread.join();
    else
        Thread.detach(); // a hung server: the thread keeps the state alive and ends with the program
}

void TAudioOutput::SetDevice(const std::string& device, int latencyMs) {
    {
        std::lock_guard<std::mutex> hold(State->Choice);
        State->Device = device;
        State->LatencyMs = std::clamp(latencyMs, 10, 500);
    }
    State->Reopen = true;
    WakeStreamDevice(State->Stream);
}

std::vector<TAudioDevice> ListAudioDevices() {
    std::vector<TAudioDevice> devices;
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return devices;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "qel");
    bool listed = false;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        pa_operation* asking = nullptr;
        std::pair<std::vector<TAudioDevice>*, bool*> into{&devices, &listed};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!listed && std::chrono::steady_clock::now() < deadline) {
            if (pa_mainloop_iterate(loop, 0, nullptr) < 0) break;
            pa_context_state_t now = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(now)) break;
            if (now == PA_CONTEXT_READY && !asking) {
                auto sink = [](pa_context*, const pa_sink_info* info, int last, void* data) {
                    auto& found = *static_cast<std::pair<std::vector<TAudioDevice>*, bool*>*>(data);
                    if (last)
                        *found.second = true;
                    else if (info)
                        found.first->push_back({info->name, info->description ? info->description : ""});
                };
                asking = pa_context_get_sink_info_list(context, sink, &into);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (asking) pa_operation_unref(asking);
        pa_context_disconnect(context);
    }
    if (context) pa_context_unref(context);
    pa_mainloop_free(loop);
    return devices;
}

void TAudioOutput::Start() {
    if (!Thread.joinable()) Thread = std::thread(RunDevice, State);
}

} // namespace qel
