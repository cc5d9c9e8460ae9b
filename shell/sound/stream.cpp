// SPDX-License-Identifier: MIT
#include "shell/sound/stream.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel {

// Silence is counted across calls; at QuietAfterSamples the sink turns quiet and discards samples
// without adding them to Dropped. The first sound resets the count and resumes pushing. While
// muted, any samples count as silence.
void TRingSink::Write(std::span<const int16_t> samples) {
    if (Shared) {
        bool sound =
            !Shared->Muted && std::any_of(samples.begin(), samples.end(), [](int16_t v) { return v; });
        if (sound) {
            SilentSamples = 0;
            if (Quiet) {
                Quiet = false;
                Shared->Quiet = false;
                WakeStreamDevice(*Shared);
                // The silence before the sound (ticks a resting window ran late, at once) would only
                // delay it: the stream starts with the sound.
                samples = samples.subspan(
                    size_t(std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; }) -
                           samples.begin()));
            }
        } else {
            SilentSamples += samples.size();
            if (!Quiet && SilentSamples >= QuietAfterSamples) {
                Quiet = true;
                Shared->Quiet = true;
            }
        }
        if (Quiet) return;
    }
    Dropped += samples.size() - Ring.Push(samples);
}

TSoundFeed::TSoundFeed(TStreamShared& shared) : Sink(shared.Ring, &shared) { Synth.Sink = &Sink; }

void WakeStreamDevice(TStreamShared& shared) {
    // The counter must change before the notify: a thread in an atomic wait goes back to sleep if
    // it finds the old value.
    shared.Wake.fetch_add(1);
    shared.Wake.notify_all();
}

// A fill error of 0 gives the clock rate times the speed; the trim bends that by at most TrimLimit
// either way, and the result stays at least 1.
int64_t StreamRate(double speedFactor, double fillError) {
    double trim = std::clamp(TrimLimit * fillError, -TrimLimit, TrimLimit);
    return std::max<int64_t>(1, std::llround(double(EmulatedClockRate) * speedFactor * (1.0 + trim)));
}

void SetStreamSpeed(TSoundFeed& feed, double speedFactor) {
    // The error is -1 for an empty ring, 0 at the target and 1 at twice the target. Each call
    // moves FillError a twentieth of the way: from 0 to -0.05 for an empty ring.
    double error = (double(feed.Sink.Ring.Size()) - double(StreamTargetFill)) / double(StreamTargetFill);
    if (!feed.Sink.Quiet) feed.FillError += 0.05 * (error - feed.FillError); // a quiet ring is empty
    feed.Synth.Gain = speedFactor <= MaxResampledSpeed ? 1.0 : 0.0;
    SetSynthRate(feed.Synth, StreamRate(speedFactor, feed.FillError));
}

void FeedStream(TSoundFeed& feed, uint64_t cycle) {
    SynthAdvance(feed.Synth, cycle);
    SynthFlush(feed.Synth);
}

void ReadStream(TStreamShared& shared, TStreamReader& reader, std::span<int16_t> out) {
    // The largest gain change per sample: going from 0 to 1 takes 5 ms, which avoids a click when
    // the volume or mute changes.
    constexpr float GlideStep = 1.0f / (0.005f * SampleRate);
    size_t waiting = shared.Ring.Size();
    if (waiting > StreamMaxFill) { // a stalled device: catch up rather than lag behind for good
        std::array<int16_t, 1024> scrap;
        for (size_t excess = waiting - StreamTargetFill; excess > 0;) {
            size_t n = shared.Ring.Pop(std::span(scrap).first(std::min(excess, scrap.size())));
            if (n == 0) break;
            excess -= n;
        }
    }
    // After running dry, playback resumes only at the target fill; starting on the first few
    // samples would run dry again at once.
    if (reader.Waiting && shared.Ring.Size() >= StreamTargetFill) reader.Waiting = false;
    size_t got = reader.Waiting ? 0 : shared.Ring.Pop(out);
    if (got < out.size()) {
        if (!reader.Waiting && shared.Feeding && !shared.Quiet)
            ++shared.Underruns; // quiet: ran out on purpose
        reader.Waiting = true;
        std::fill(out.begin() + got, out.end(), int16_t(0));
    }
    const float target = shared.Muted ? 0.0f : shared.Volume.load();
    for (int16_t& sample : out) {
        if (reader.Gain != target) reader.Gain += std::clamp(target - reader.Gain, -GlideStep, GlideStep);
        sample = int16_t(float(sample) * reader.Gain);
    }
}

} // namespace qel
