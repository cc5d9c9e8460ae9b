// SPDX-License-Identifier: MIT
// The debugger's stops in the session's time: a stop, the steps after it and the resume finish the tick
// the stop cut short without a frame of their own, so the machine sees its frames where a run without
// the stops sees them, and going back through that stretch finds the same machine.
#include "machine/debug.h"
#include "shell/session.h"
#include "shell/time_travel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace qel::test {
namespace {

TCoreState Core(const TSession& s) {
    TCoreState core;
    CaptureCore(s.Machine(), s.Stats().Cycles, 0, core);
    return core;
}

TSessionOptions Quiet() {
    TSessionOptions options;
    options.Sound = false;
    return options;
}

TEST(DebugSession, StopsAndStepsGiveTheMachineNoEarlyFrame) {
    // A run without stops: the machine at the end of each tick, by the pacing's cycle count.
    auto plain = std::make_unique<TSession>(Quiet(), 0);
    plain->TypeText("D 0,FF\n");
    std::map<uint64_t, std::pair<TCoreState, uint32_t>> ends; // and the frames drawn
    for (int64_t tick = 1; tick <= 120; ++tick) {
        plain->Tick(tick * TickNs);
        ends[plain->Stats().Cycles] = {Core(*plain), plain->Machine().FrameCounter};
    }

    // The same run stopped within a tick at an instruction count, stepped 40 instructions and resumed.
    auto stopped = std::make_unique<TSession>(Quiet(), 0);
    stopped->TypeText("D 0,FF\n");
    int64_t now = 0;
    for (int tick = 0; tick < 30; ++tick) stopped->Tick(now += TickNs);
    stopped->Debugger().StopAtInstruction = stopped->Machine().InstructionCount + 1234;
    AddBreakpoint(stopped->Debugger(), TBreakKind::Execute, 0x0000, 0x0000); // never met: the debugger's run
    stopped->DebuggerChanged();
    int stops = 0, matched = 0;
    uint64_t stepSerial = 0;
    while (stopped->Stats().Cycles < ends.rbegin()->first) {
        TTickResult r = stopped->Tick(now += TickNs);
        uint32_t frames = stopped->Machine().FrameCounter;
        if (r.Wait == TSessionWait::Break) {
            ++stops;
            if (stops == 20) stepSerial = stopped->InstructionSerial();
            if (stops <= 40) StepInto(stopped->Debugger(), stopped->Machine());
            stopped->DebuggerChanged();
            stopped->Continue(now);
            continue;
        }
        auto end = ends.find(stopped->Stats().Cycles);
        ASSERT_NE(end, ends.end()) << "a tick ended where the run without stops has none, at cycle "
                                   << stopped->Stats().Cycles;
        EXPECT_TRUE(SameCore(Core(*stopped), end->second.first)) << "at cycle " << end->first;
        EXPECT_EQ(frames, end->second.second);
        ++matched;
    }
    EXPECT_EQ(stops, 41); // the count stop and 40 steps
    EXPECT_GT(matched, 80);
    EXPECT_EQ(stopped->Machine().FrameCounter, plain->Machine().FrameCounter);

    // Back to an instruction among the steps: the machine there is the plain run's, frames and all.
    ASSERT_GT(stepSerial, 0u);
    ASSERT_TRUE(stopped->StepBack(stopped->InstructionSerial() - stepSerial, now));
    ASSERT_TRUE(plain->StepBack(plain->InstructionSerial() - stepSerial, 121 * TickNs));
    EXPECT_TRUE(SameCore(Core(*stopped), Core(*plain)));
    EXPECT_EQ(stopped->Machine().FrameCounter, plain->Machine().FrameCounter);

    // Run on from there: the tick goes on to where it ended the first time, and then on as before.
    stopped->Continue(now);
    plain->Continue(121 * TickNs);
    for (int tick = 0; tick < 10; ++tick) {
        stopped->Tick(now += TickNs);
        plain->Tick((122 + tick) * TickNs);
        EXPECT_EQ(stopped->Stats().Cycles, plain->Stats().Cycles) << tick;
        EXPECT_TRUE(SameCore(Core(*stopped), Core(*plain))) << tick;
    }
}

} // namespace
} // namespace qel::test
