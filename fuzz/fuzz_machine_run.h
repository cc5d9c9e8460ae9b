// SPDX-License-Identifier: MIT
// Runs a machine for a bounded number of cycles with the renderer called every frame's worth, answering
// tape loads from the given bytes: the processor, bus, CRT protocol, keyboard port and renderer together.
#pragma once

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/renderer.h"
#include "machine/run.h"
#include "machine/tape.h"

#include <algorithm>
#include <array>
#include <span>

namespace qel::fuzz {

constexpr uint64_t FrameCycles = 32000; // 20 ms at 1.6 MHz

// keys: eight bytes of key matrix a frame, as far as they go; tape: the answer to every tape load. A
// tape save is answered "not saved". A debugger's stop is answered by running on (onBreak first re-arms
// what it wants), so a frame ends at the same instruction with or without a debugger, stops or not.
template <class TOnBreak>
void RunFrames(TMachine& m, int frames, std::span<const uint8_t> keys, std::span<const uint8_t> tape,
               TOnBreak onBreak) {
    for (int frame = 0; frame < frames; ++frame) {
        if (keys.size() >= 8 * size_t(frame + 1)) {
            std::array<uint8_t, 8> matrix{};
            std::copy_n(keys.begin() + 8 * frame, 8, matrix.begin());
            SetKeyMatrix(m.Keyboard, matrix);
        }
        for (uint64_t run = 0; run <= FrameCycles;) {
            TRunResult r = RunMachine(m, FrameCycles - run);
            run += r.Cycles;
            if (r.Reason == TStopReason::TapeLoad && !LoadTapeBlock(m, tape)) CancelTapeLoad(m);
            if (r.Reason == TStopReason::TapeSave) FinishTapeSave(m, false);
            if (r.Reason == TStopReason::Breakpoint)
                onBreak();
            else if (r.Reason != TStopReason::BudgetSpent)
                run += 1; // a trap loop still ends the frame
        }
        RenderScreen(m);
    }
}

inline void RunFrames(TMachine& m, int frames, std::span<const uint8_t> keys, std::span<const uint8_t> tape) {
    RunFrames(m, frames, keys, tape, [] {});
}

} // namespace qel::fuzz
