// SPDX-License-Identifier: MIT
// The live audio stream, both its sides. The emulation's side: the synthesizer writes into the ring
// buffer that the audio device's thread reads. Before each burst the rate is set for the speed factor, after
// it the stream is made up to the machine's cycle count. The rate follows the speed factor (emulated time
// resampled to real time) up to MaxResampledSpeed and is muted beyond; it is trimmed by at most TrimLimit so
// that the ring's fill stays near its target while the audio device's clock and the pacing clock drift apart.
//
// The device's side keeps about StreamTargetFill samples waiting: it starts playing, and after running
// dry starts again, only once that much is there, and it drops what is far beyond (after a stall of
// the device) so that the delay stays short. An empty ring while the emulation is feeding it sound is an
// underrun (counted); while it is not (paused, not started, quiet) it is plain silence. Volume and mute act
// on the device's side, so they are heard at once, and glide over 5 ms so they never click.
#pragma once

#include "shell/sound/sample_ring.h"
#include "shell/sound/synth.h"

#include <atomic>

namespace qel {

constexpr double MaxResampledSpeed = 4.0;
constexpr size_t StreamRingCapacity = 16384;              // 0.34 s
constexpr size_t StreamTargetFill = SampleRate * 6 / 100; // 60 ms waiting in the ring
constexpr double TrimLimit = 0.002;                       // 0.2 %: 3.5 cents, inaudible
constexpr size_t StreamMaxFill = StreamTargetFill * 3;    // beyond this the reader drops the excess

struct TStreamShared;

// Pushes into the ring; what does not fit is dropped and counted. With the shared stream given, a
// silence of QuietAfterSamples (or a mute) makes the stream quiet: the ring gets nothing more and the
// device may close, until the next sound, which wakes it.
class TRingSink : public TSampleSink {
  public:
    explicit TRingSink(TSampleRing& ring, TStreamShared* shared = nullptr) : Ring(ring), Shared(shared) {}
    void Write(std::span<const int16_t> samples) override;
    TSampleRing& Ring;
    TStreamShared* Shared;
    uint64_t Dropped = 0;
    bool Quiet = false;         // samples are not pushed (only with a shared stream)
    uint64_t SilentSamples = 0; // the silence up to the last sample written
};

constexpr uint64_t QuietAfterSamples = SampleRate / 2;

struct TSoundFeed {
    explicit TSoundFeed(TSampleRing& ring) : Sink(ring) { Synth.Sink = &Sink; }
    explicit TSoundFeed(TStreamShared& shared);
    TSoundFeed(const TSoundFeed&) = delete;
    TSoundFeed& operator=(const TSoundFeed&) = delete;

    TRingSink Sink;
    TSynth Synth;
    double FillError = 0; // smoothed (fill - target) / target
};

// The stream's rate for this speed factor and smoothed fill error, in cycles per output second.
int64_t StreamRate(double speedFactor, double fillError);

// Before a burst: the rate and gain for this speed factor, trimmed by the ring's fill.
void SetStreamSpeed(TSoundFeed& feed, double speedFactor);

// After a burst: makes the stream up to this cycle and hands it to the ring.
void FeedStream(TSoundFeed& feed, uint64_t cycle);

// What the emulation's thread and the device's thread share.
struct TStreamShared {
    TSampleRing Ring{StreamRingCapacity};
    std::atomic<float> Volume{1.0f};
    std::atomic<bool> Muted{false};
    std::atomic<bool> Feeding{false}; // the emulation is filling the ring now
    std::atomic<uint64_t> Underruns{0};
    // Set while the sound is silence (the ring gets none); the device closes once the ring is empty and
    // waits on Wake, which is bumped and notified when sound comes back or the feeding starts.
    std::atomic<bool> Quiet{false};
    std::atomic<uint32_t> Wake{0};
};

// Wakes the device's thread waiting on Wake.
void WakeStreamDevice(TStreamShared& shared);

// The device's side of the stream, kept on its thread.
struct TStreamReader {
    bool Waiting = true; // for the ring to fill to its target
    float Gain = 0;      // volume and mute, gliding
};

// Fills `out` for the device: samples from the ring, silence where there are none.
void ReadStream(TStreamShared& shared, TStreamReader& reader, std::span<int16_t> out);

} // namespace qel
