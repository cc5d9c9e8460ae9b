// SPDX-License-Identifier: MIT
// The program's one audio stream. The emulation (on the window's thread) makes samples into the
// lock-free ring buffer of the live stream (shell/sound/stream.h); a thread of the device's own reads
// them from there and writes them to one PulseAudio playback stream, opened at start-up. While the sound
// is silence (or muted) or nothing feeds it (paused, minimised), the stream is closed once the ring has
// run dry and the thread sleeps without a wake-up; the next sound reopens it at once, with the same
// buffering and so the same delay. Nothing on the emulation's side ever waits for the device. With no sound
// server, or when the stream fails or the server goes away, the program runs on silently, says so once on
// stderr, and tries again after a pause that doubles from a quarter of a second up to 8 s; when the server
// is back, so is the sound.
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
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {

// A sound server's output device: its name (for the stream) and its description (for people).
struct TAudioDevice {
    std::string Name, Description;
};
// The server's output devices, asked within about a second; none without a server.
std::vector<TAudioDevice> ListAudioDevices();

// How long the sound server may hold the stream ahead of the speaker: shorter answers sooner, longer
// survives a busy host.
constexpr int DefaultLatencyMs = 40;
constexpr int LatencyChoicesMs[] = {20, 40, 80, 160};

class TAudioOutput {
  public:
    TAudioOutput();
    ~TAudioOutput(); // stops the device's thread (waits at most a second for a hung server)
    TAudioOutput(const TAudioOutput&) = delete;
    TAudioOutput& operator=(const TAudioOutput&) = delete;

    // Starts the device's thread, which connects to the sound server; returns at once.
    void Start();
    // The device to play on (empty: the server's default, which follows the desktop's choice) and the
    // latency; the stream reopens on them at once.
    void SetDevice(const std::string& device, int latencyMs);

    TSampleRing& Ring() { return State->Stream.Ring; }
    TStreamShared& Stream() { return State->Stream; } // for a TSoundFeed that lets the stream close
    void SetVolume(double volume) { State->Stream.Volume = float(std::clamp(volume, 0.0, 1.0)); }
    void SetMuted(bool muted) { State->Stream.Muted = muted; }
    bool Muted() const { return State->Stream.Muted; }
    double Volume() const { return State->Stream.Volume; }
    // Whether the emulation is filling the ring now (an empty ring is an underrun only then).
    void SetFeeding(bool feeding) {
        if (State->Stream.Feeding.exchange(feeding) != feeding && feeding) WakeStreamDevice(State->Stream);
    }
    // How many times the device's stream has been opened (the first time included).
    uint64_t Opens() const { return State->Opens; }
    uint64_t Underruns() const { return State->Stream.Underruns; }
    // Silent for want of a server now (lost, or never found); Returns: how often the sound came back.
    bool Failed() const { return State->Failed; }
    uint64_t Returns() const { return State->Returns; }

    // What the device's thread shares with the window; kept alive by either.
    struct TState {
        TStreamShared Stream;
        std::atomic<bool> Stop{false};
        std::atomic<bool> Playing{false};
        std::atomic<bool> Failed{false};
        std::atomic<bool> Done{false};
        std::atomic<uint64_t> Opens{0};
        std::atomic<uint64_t> Returns{0};
        std::mutex Choice; // guards Device and LatencyMs
        std::string Device;
        int LatencyMs = DefaultLatencyMs;
        std::atomic<bool> Reopen{false};
    };

  private:
    std::shared_ptr<TState> State;
    std::thread Thread;
};

} // namespace qel
