/*
 * Keeps a synthesizer in step with the emulation: SetStreamSpeed smooths the ring's relative fill
 * error and turns it, with the speed factor, into the synth's rate, while FeedStream advances the
 * synth to a cycle and then flushes it.
 */
#include "shell/sound/feed.h"

#include <algorithm>
#include <cmath>

namespace qel {

int64_t StreamRate(double speedFactor, double fillError) {
    double trim = std::clamp(TrimLimit * fillError, -TrimLimit, TrimLimit);
    return std::max<int64_t>(1, std::llround(double(EmulatedClockRate) * speedFactor * (1.0 + trim)));
}

void SetStreamSpeed(TSoundFeed& feed, double speedFactor) {
    double error = (double(feed.Sink.Ring.Size()) - double(StreamTargetFill)) / double(StreamTargetFill);
    feed.FillError += 0.05 * (error - feed.FillError);
    feed.Synth.Gain = speedFactor <= MaxResampledSpeed ? 1.0 : 0.0;
    SetSynthRate(feed.Synth, StreamRate(speedFactor, feed.FillError));
}

void FeedStream(TSoundFeed& feed, uint64_t cycle) {
    SynthAdvance(feed.Synth, cycle);
    SynthFlush(feed.Synth);
}

} // namespace qel
