// SPDX-License-Identifier: MIT
// The program's one audio stream. The emulation (on the window's thread) makes samples into the
// lock-free ring buffer of the live stream (shell/sound/stream.h); a thread of the device's own reads
// them from there and writes them to one PulseAudio playback stream, opened at start-up and kept open.
// Nothing on the emulation's side ever waits for the device. With no sound server, or when the stream
// fails or the server goes away, the program runs on silently and says so once on stderr.
//
// Why PulseAudio's simple API and not QAudioSink: Qt 6.4's audio output on Linux is itself a layer over
// PulseAudio, and its sink in pull mode is fragile: with a 50 ms buffer it read one block and then
// nothing for good (3 s measured on a PulseAudio null sink; it works at 100 ms and at its default), and
// destroying it off the main thread deadlocked once in our trials. A blocking write of 10 ms blocks on
// a thread of our own is simple to reason about, keeps the delay short (40 ms queued in the server)
// and reaches the same devices (PulseAudio, or PipeWire's PulseAudio server).
#pragma once

#include "shell/sound/stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace qel {

class TAudioOutput {
  public:
    TAudioOutput();
    ~TAudioOutput(); // stops the device's thread (waits at most a second for a hung server)
    TAudioOutput(const TAudioOutput&) = delete;
    TAudioOutput& operator=(const TAudioOutput&) = delete;

    // Starts the device's thread, which connects to the sound server; returns at once.
    void Start();

    TSampleRing& Ring() { return State->Stream.Ring; }
    void SetVolume(double volume) { State->Stream.Volume = float(std::clamp(volume, 0.0, 1.0)); }
    void SetMuted(bool muted) { State->Stream.Muted = muted; }
    bool Muted() const { return State->Stream.Muted; }
    double Volume() const { return State->Stream.Volume; }
    // Whether the emulation is filling the ring now (an empty ring is an underrun only then).
    void SetFeeding(bool feeding) { State->Stream.Feeding = feeding; }
    uint64_t Underruns() const { return State->Stream.Underruns; }
    bool Failed() const { return State->Failed; }

    // What the device's thread shares with the window; kept alive by either.
    struct TState {
        TStreamShared Stream;
        std::atomic<bool> Stop{false};
        std::atomic<bool> Playing{false};
        std::atomic<bool> Failed{false};
        std::atomic<bool> Done{false};
    };

  private:
    std::shared_ptr<TState> State;
    std::thread Thread;
};

} // namespace qel
