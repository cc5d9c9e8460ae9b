// SPDX-License-Identifier: MIT
#include "shell/sound/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qel {
namespace {

constexpr double SpeakerAmplitude = 0.6; // a full square wave swings +-0.3 once the DC is gone
constexpr double BeepAmplitude = 0.35;
constexpr double EdgeSeconds = 0.005; // the beep's fade in and out, and the gain's glide
// One-pole DC blocker, y[n] = x[n] - x[n-1] + a y[n-1], with its corner at 20 Hz.
constexpr double DcPole = 1.0 - 2.0 * std::numbers::pi * 20.0 / SampleRate;
constexpr double GainStep = 1.0 / (EdgeSeconds * SampleRate);

int64_t UnitsPerEmulatedSecond() { return EmulatedClockRate * SampleRate; }

int64_t UnitsAt(const TSynth& s, uint64_t cycle) {
    if (cycle <= s.OriginCycle) return 0;
    return int64_t(cycle - s.OriginCycle) * SampleRate;
}

int16_t ToPcm(double v) {
    v = std::clamp(v * 32767.0, -32768.0, 32767.0);
    return int16_t(v + (v >= 0 ? 0.5 : -0.5));
}

void CacheSpanConstants(TSynth& s, int64_t span) {
    double emulatedSeconds = double(span) / double(UnitsPerEmulatedSecond());
    double turn = 2.0 * std::numbers::pi * BeepFrequency * emulatedSeconds;
    s.CachedSpan = span;
    s.SpeakerScale = SpeakerAmplitude / double(span);
    s.EnvelopeStep = emulatedSeconds / EdgeSeconds;
    s.TurnCos = std::cos(turn);
    s.TurnSin = std::sin(turn);
}

// Makes the stream up to `units`, finishing every sample that ends by then. The state lives in locals
// for the loop (the sink's call would otherwise make the compiler reload it for every sample).
void AdvanceTo(TSynth& s, int64_t units) {
    if (units <= s.Position) return;
    int64_t pos = s.Position, start = s.SampleStart, end = s.SampleEnd, high = s.HighUnits;
    const int64_t rate = s.CyclesPerSecond;
    const bool level = s.Level;
    const int64_t beepEnd = s.BeepEnd;
    double filterIn = s.FilterIn, filterOut = s.FilterOut, gain = s.GainNow;
    const double targetGain = s.Gain;
    double envelope = s.BeepEnvelope, beepCos = s.BeepCos, beepSin = s.BeepSin;
    int used = s.BlockUsed;
    uint64_t made = 0;
    while (units >= end) {
        if (level) high += end - pos;
        pos = end;
        const int64_t span = end - start;
        if (span != s.CachedSpan) CacheSpanConstants(s, span);
        double x = s.SpeakerScale * double(high);

        // The beep: the envelope glides toward 1 while the sample starts inside the tone, else toward 0.
        bool toneOn = start < beepEnd;
        if (toneOn || envelope > 0) {
            envelope =
                toneOn ? std::min(1.0, envelope + s.EnvelopeStep) : std::max(0.0, envelope - s.EnvelopeStep);
            x += BeepAmplitude * envelope * beepSin;
            double c = beepCos * s.TurnCos - beepSin * s.TurnSin;
            double n = beepSin * s.TurnCos + beepCos * s.TurnSin;
            double norm = 1.5 - 0.5 * (c * c + n * n); // keeps the point on the circle
            beepCos = c * norm;
            beepSin = n * norm;
            if (!toneOn && envelope == 0) beepCos = 1, beepSin = 0;
        }

        double y = x - filterIn + DcPole * filterOut;
        if (std::abs(y) < 1e-9) y = 0; // no endless decay into denormal numbers
        filterIn = x;
        filterOut = y;
        if (gain != targetGain) gain += std::clamp(targetGain - gain, -GainStep, GainStep);

        s.Block[used++] = ToPcm(y * gain);
        ++made;
        if (used == SynthBlockSamples) {
            s.BlockUsed = used;
            SynthFlush(s);
            used = 0;
        }
        high = 0;
        start = end;
        end += rate;
        // At rest (no tone, the gain reached, the filter settled on the speaker's steady level) every
        // further whole sample of this call comes out 0, as the steps above would make it: written at once.
        if (span == rate && envelope == 0 && start >= beepEnd && filterOut == 0 && gain == targetGain &&
            filterIn == (level ? s.SpeakerScale * double(rate) : 0.0) && units >= end) {
            int64_t rest = (units - end) / rate + 1;
            pos = end + (rest - 1) * rate;
            start = pos;
            end = pos + rate;
            made += uint64_t(rest);
            while (rest > 0) {
                int n = int(std::min<int64_t>(rest, SynthBlockSamples - used));
                std::fill_n(s.Block.begin() + used, n, int16_t(0));
                used += n;
                rest -= n;
                if (used == SynthBlockSamples) {
                    s.BlockUsed = used;
                    SynthFlush(s);
                    used = 0;
                }
            }
        }
    }
    if (level) high += units - pos;
    s.Position = units;
    s.SampleStart = start;
    s.SampleEnd = end;
    s.HighUnits = high;
    s.FilterIn = filterIn;
    s.FilterOut = filterOut;
    s.GainNow = gain;
    s.BeepEnvelope = envelope;
    s.BeepCos = beepCos;
    s.BeepSin = beepSin;
    s.BlockUsed = used;
    s.SamplesMade += made;
}

} // namespace

void ResetSynth(TSynth& s, uint64_t cycle, bool level) {
    TSampleSink* sink = s.Sink;
    int64_t rate = s.CyclesPerSecond;
    double gain = s.Gain;
    s = TSynth{};
    s.Sink = sink;
    s.CyclesPerSecond = rate;
    s.Gain = gain;
    s.GainNow = gain;
    s.OriginCycle = cycle;
    s.SampleEnd = rate;
    s.Level = level;
    s.FilterIn = level ? SpeakerAmplitude : 0.0; // a speaker already high starts silent
}

void SetSynthRate(TSynth& s, int64_t cyclesPerSecond) {
    if (cyclesPerSecond < 1) cyclesPerSecond = 1;
    if (cyclesPerSecond == s.CyclesPerSecond) return;
    s.CyclesPerSecond = cyclesPerSecond;
    // A sample not yet begun takes the new rate at once.
    if (s.Position == s.SampleStart) s.SampleEnd = s.SampleStart + cyclesPerSecond;
}

void SynthBeep(TSynth& s, uint64_t cycle) {
    AdvanceTo(s, UnitsAt(s, cycle));
    int64_t units = int64_t(std::llround(BeepSeconds * double(UnitsPerEmulatedSecond())));
    s.BeepEnd = std::max(s.BeepEnd, s.Position + units);
}

void SynthSpeaker(TSynth& s, uint64_t cycle, bool level) {
    AdvanceTo(s, UnitsAt(s, cycle));
    s.Level = level;
}

void SynthAdvance(TSynth& s, uint64_t cycle) { AdvanceTo(s, UnitsAt(s, cycle)); }

void SynthFlush(TSynth& s) {
    if (s.BlockUsed > 0 && s.Sink) s.Sink->Write(std::span<const int16_t>(s.Block.data(), s.BlockUsed));
    s.BlockUsed = 0;
}

uint64_t UnwrapCycle(uint64_t near, uint32_t stamp) {
    int32_t delta = int32_t(stamp - uint32_t(near));
    if (delta < 0 && uint64_t(-int64_t(delta)) > near) return 0;
    return near + int64_t(delta);
}

} // namespace qel
