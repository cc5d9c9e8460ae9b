// SPDX-License-Identifier: MIT
// The machine's sound events handed to the synthesizer. Each event's 32-bit cycle stamp (TotalCycles,
// which wraps) is extended to the pacing's 64-bit count: from start-up on, TPacing::Cycles counts the
// same cycles as TotalCycles, and an event of the running burst lies less than 2^31 cycles past it.
#pragma once

#include "machine/machine.h"
#include "shell/pacing.h"
#include "shell/sound/synth.h"

namespace qel {

class TMachineSound : public TMachineListener {
  public:
    TMachineSound(TSynth& synth, const TPacing& pacing) : Synth(synth), Pacing(pacing) {}
    void Beep(uint32_t cycle) override {
        ++Beeps;
        SynthBeep(Synth, UnwrapCycle(Pacing.Cycles, cycle));
    }
    void InteChanged(uint32_t cycle, bool level) override {
        SynthSpeaker(Synth, UnwrapCycle(Pacing.Cycles, cycle), level);
    }

    uint64_t Beeps = 0;

  private:
    TSynth& Synth;
    const TPacing& Pacing;
};

static_assert(EmulatedClockRate == int64_t(ClockRate), "the sound's time base is the pacing's clock");

} // namespace qel
