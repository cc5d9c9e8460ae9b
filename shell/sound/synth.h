// SPDX-License-Identifier: MIT
// The sound synthesizer: turns the machine's sound events, stamped with a 64-bit cycle count, into
// 48 000 Hz 16-bit mono samples. Two sources are mixed: the one-bit speaker on the processor's INTE
// output (each sample is the average level over its span, a box filter, so a square wave of any period
// comes out without aliasing clicks) and the beep, a short sine tone started by a fetch at the beep
// address (a beep during a beep extends the tone). A DC-blocking filter on the mix turns a steady level
// into silence.
//
// Time is counted exactly in integer units of 1/SampleRate cycle: a cycle count c lies at c x SampleRate
// units, and one output sample spans CyclesPerSecond units, where CyclesPerSecond is the emulated clock
// times the speed factor (1 600 000 at speed 1): the stream follows emulated time resampled to real
// time. The beep's pitch and length are set in emulated time. Events are handled as they arrive, so
// there is no event buffer; finished samples collect in a fixed block that is handed to the sink when
// it is full or on Flush. Nothing here allocates after construction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qel {

constexpr int SampleRate = 48000;
constexpr int64_t EmulatedClockRate = 1'600'000; // cycles per emulated second
constexpr double BeepSeconds = 0.1;              // emulated length of one beep
constexpr double BeepFrequency = 880.0;          // in emulated time
constexpr int SynthBlockSamples = 1024;

// Where finished samples go: the ring buffer of the audio stream, a WAV file, a test's vector.
class TSampleSink {
  public:
    virtual ~TSampleSink() = default;
    virtual void Write(std::span<const int16_t> samples) = 0;
};

struct TSynth {
    TSampleSink* Sink = nullptr;
    int64_t CyclesPerSecond = EmulatedClockRate; // units per sample; the speed factor acts through it
    double Gain = 1.0;                           // 0 mutes (e.g. beyond the resampling range)

    uint64_t OriginCycle = 0; // the cycle at unit 0
    int64_t Position = 0;     // units: how far the stream has been made
    int64_t SampleStart = 0;  // units: the sample being summed
    int64_t SampleEnd = 0;
    int64_t HighUnits = 0; // units of the current sample with the speaker high
    bool Level = false;    // the speaker (INTE) now

    int64_t BeepEnd = -1;            // units: the tone sounds until here
    double BeepCos = 1, BeepSin = 0; // the tone's phase as a point on the unit circle
    double BeepEnvelope = 0;

    // Constants of the current sample span, kept until the span changes.
    int64_t CachedSpan = 0;
    double SpeakerScale = 0;         // speaker amplitude per high unit
    double EnvelopeStep = 0;         // the beep's fade per sample
    double TurnCos = 1, TurnSin = 0; // the tone's phase step per sample

    double FilterIn = 0; // the DC blocker's last input and output
    double FilterOut = 0;
    double GainNow = 1.0; // Gain, approached without clicks

    uint64_t SamplesMade = 0;
    std::array<int16_t, SynthBlockSamples> Block{};
    int BlockUsed = 0;
};

// Starts the stream at this cycle with the speaker at this level (nothing is made before it).
void ResetSynth(TSynth& s, uint64_t cycle, bool level = false);

// The speed factor acts from the next sample on: cyclesPerSecond = emulated clock x speed factor.
void SetSynthRate(TSynth& s, int64_t cyclesPerSecond);

// Events, in the order they happened. An event before the stream's position counts as at the position.
void SynthBeep(TSynth& s, uint64_t cycle);
void SynthSpeaker(TSynth& s, uint64_t cycle, bool level);

// Makes the stream up to this cycle; every sample that ends by then is finished (and handed on once
// the block is full or at Flush).
void SynthAdvance(TSynth& s, uint64_t cycle);

// Hands the finished samples that are still in the block to the sink.
void SynthFlush(TSynth& s);

// Extends a 32-bit cycle stamp (TotalCycles, which wraps) to 64 bits against a 64-bit count known to be
// near it (within 2^31 cycles either way).
uint64_t UnwrapCycle(uint64_t near, uint32_t stamp);

} // namespace qel
