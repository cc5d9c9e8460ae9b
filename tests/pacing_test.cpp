// SPDX-License-Identifier: MIT
// The pacing tick on a clock the test moves: the cycle target, the host control keys, the mended
// pacing rules (speed changes act from now on, bounded bursts, the 2^32 wrap) and the diagnostic display.
#include "shell/pacing.h"
#include "tests/support/fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace qel::test {
namespace {

constexpr int64_t Ms = 1'000'000;

// A machine whose ROM is all zero: NOPs of 4 cycles everywhere, so cycle counts are easy to predict.
class PacingTest : public ::testing::Test {
  protected:
    TFakeHost Host;
    TPacing Pacing;
    std::unique_ptr<TMachine> M = std::make_unique<TMachine>();
    std::optional<std::string> LastError;

    void SetUp() override {
        M->Listener = &Host;
        StartUp(*M, Pacing, {}, {}, 0);
    }
    // Advances the clock and runs one tick; returns the cycles the tick ran.
    uint32_t Tick(int64_t advanceNs = 20 * Ms) {
        Host.NowNs += advanceNs;
        uint32_t before = M->TotalCycles;
        LastError = RunTick(*M, Pacing, Host);
        return M->TotalCycles - before;
    }
};

TEST_F(PacingTest, BurstRunsUntilTheTargetIsPassed) {
    EXPECT_EQ(Tick(), 32004u); // 20 ms at 1.6 MHz, passed by one NOP
    EXPECT_EQ(Tick(0), 4u);    // already past the target: exactly one instruction
    EXPECT_EQ(Tick(), 31996u);
    EXPECT_EQ(Host.Frames, 0); // the display was never started
}

TEST_F(PacingTest, EscapeMovesPcAlone) {
    Tick();
    M->Cpu.A = 0x12;
    M->Cpu.SP = 0x3456;
    uint32_t cycles = M->TotalCycles;
    Host.Down[VkEscape] = true;
    Tick(0); // no time: the tick runs one NOP from 0xE000
    EXPECT_EQ(M->Cpu.PC, 0xE001);
    EXPECT_EQ(M->Cpu.A, 0x12);
    EXPECT_EQ(M->Cpu.SP, 0x3456);
    EXPECT_EQ(M->TotalCycles, cycles + 4);
    EXPECT_EQ(Pacing.SpeedFactor, 1.0);
}

TEST_F(PacingTest, F7StopsBelowTheFloorAndF8AtTheCeiling) {
    Host.Down[VkF7] = true;
    for (int i = 0; i < 40; ++i) Tick(0); // no time passes: one instruction a tick
    EXPECT_NEAR(Pacing.SpeedFactor, 1 / std::pow(1.1, 25), 1e-12);
    Host.Down[VkF7] = false;
    Host.Down[VkF8] = true;
    for (int i = 0; i < 200; ++i) Tick(0);
    EXPECT_EQ(Pacing.SpeedFactor, MaxSpeedFactor);
}

TEST_F(PacingTest, SpeedChangeActsFromNowOn) {
    for (int i = 0; i < 500; ++i) Tick(); // 10 s at 1.0
    Host.Down[VkF8] = true;
    EXPECT_NEAR(Tick(), 32000, 16); // the time up to now still counts at 1.0, not 10 s x 0.1 more
    Host.Down[VkF8] = false;
    EXPECT_NEAR(Tick(), 32000 * 1.1, 16);
    Host.Down[VkF7] = true;
    EXPECT_NEAR(Tick(), 32000 * 1.1, 16); // no stall of 10 s x 0.1 / 1.0
    Host.Down[VkF7] = false;
    EXPECT_NEAR(Tick(), 32000, 16);
}

TEST_F(PacingTest, BurstIsBoundedAndTheDebtDropped) {
    Tick();
    uint32_t late = Tick(10'000 * Ms); // the host stood still for 10 s
    EXPECT_NEAR(late, MaxBurstSeconds * ClockRate, 8);
    EXPECT_NEAR(Tick(), 32000, 8);
    EXPECT_NEAR(Tick(60 * Ms), 96000, 8); // a late tick within the bound still runs all it owes
}

// A host that emulates 100 million cycles a second: its burst clock moves 10 ns for each cycle run.
class TSlowHost : public TFakeHost {
  public:
    const TPacing* Pacing = nullptr;
    int64_t BurstClockNs() override { return NowNs + int64_t(Pacing->Cycles) * 10; }
};

TEST_F(PacingTest, FastForwardNeverRunsTheProcessorPastTheHostBound) {
    TSlowHost slow;
    slow.Pacing = &Pacing;
    M->Listener = &slow;
    M->RomImage[0] = 0xC3, M->RomImage[1] = 0x00, M->RomImage[2] = 0xE0; // JMP 0E000H: a busy loop
    SetSpeedFactor(Pacing, 0, MaxSpeedFactor);
    constexpr uint64_t MostCycles = (MaxBurstHostNs + int64_t(BurstChunkCycles) * 10) / 10;
    uint64_t least = ~uint64_t(0), most = 0;
    for (int i = 0; i < 100; ++i) {
        slow.NowNs += 20 * Ms;
        uint64_t before = Pacing.Cycles;
        ASSERT_EQ(RunTick(*M, Pacing, slow), std::nullopt);
        least = std::min(least, Pacing.Cycles - before);
        most = std::max(most, Pacing.Cycles - before);
    }
    EXPECT_LE(most, MostCycles);
    EXPECT_GE(least, uint64_t(MaxBurstHostNs / 10)); // the debt is dropped, not left to pile up
    // 1.2 million cycles in each 20 ms tick: the speed reached is 37.5, far below the 1000 asked for.
    EXPECT_NEAR(Pacing.ReachedFactor, 37.5, 1.0);
    // F8 at the ceiling changes nothing; F7 steps down and is reported.
    slow.Down[VkF8] = true;
    slow.NowNs += 20 * Ms;
    RunTick(*M, Pacing, slow);
    EXPECT_TRUE(slow.Speeds.empty());
    slow.Down[VkF8] = false;
    slow.Down[VkF7] = true;
    slow.NowNs += 20 * Ms;
    RunTick(*M, Pacing, slow);
    ASSERT_EQ(slow.Speeds.size(), 1u);
    EXPECT_DOUBLE_EQ(slow.Speeds[0], MaxSpeedFactor / SpeedStep);
}

TEST_F(PacingTest, SpeedOneAndRestartAfterAPause) {
    Host.Down[VkF8] = true;
    for (int i = 0; i < 10; ++i) Tick();
    Host.Down[VkF8] = false;
    SetSpeedFactor(Pacing, Host.NowNs, 1.0);
    EXPECT_EQ(Pacing.SpeedFactor, 1.0);
    EXPECT_NEAR(Tick(), 32000, 8);
    Host.NowNs += 5'000 * Ms; // paused for 5 s
    RestartPacing(Pacing, Host.NowNs);
    EXPECT_NEAR(Tick(), 32000, 8); // nothing of the pause is caught up on
}

TEST_F(PacingTest, PacingHoldsAcrossTheWrapOfTotalCycles) {
    M->TotalCycles = 0xFFFFFFFFu - 50000;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(Tick(), 32000, 8) << i;
    EXPECT_LT(M->TotalCycles, 100000u); // it has wrapped
    EXPECT_NEAR(double(Pacing.Cycles), 4 * 32000, 16);
}

TEST_F(PacingTest, DiagnosticDisplay) {
    Host.Down[VkF5] = true;
    Host.Down[0x70] = true; // F1: column 0, row 3
    Tick();
    EXPECT_TRUE(Host.Visible);
    EXPECT_EQ(Host.Memo, ""); // shown after this tick's matrix lines: they come with the next tick
    Tick();
    EXPECT_EQ(Host.Memo, "08\n00\n00\n00\n00\n00\n00\n00");
    Host.Down[VkF6] = true; // F5 and F6 together: hidden
    Tick();
    EXPECT_FALSE(Host.Visible);
}

TEST_F(PacingTest, TapeErrorEndsTheTickAndKeepsTheLoadFigures) {
    Tick();
    Tick();
    double load = Pacing.LoadPercent;
    int64_t lastEnd = Pacing.LastTickEnd;
    M->Cpu.PC = 0xFB6F;
    Host.TimerOff = Host.TimerOn = 0;
    Host.Tapes.push_back("/nonexistent/qel/game.rkp");
    Tick();
    EXPECT_EQ(LastError, "/nonexistent/qel/game.rkp: File not found");
    EXPECT_EQ(M->Cpu.PC, 0xFB6F);
    EXPECT_EQ(Pacing.LoadPercent, load);
    EXPECT_EQ(Pacing.LastTickEnd, lastEnd);
    EXPECT_EQ(Host.TimerOff, 1);
    EXPECT_EQ(Host.TimerOn, 1);
    // The next tick meets the trap again and offers the choice again; a cancel lets the monitor go on.
    Tick();
    EXPECT_EQ(LastError, std::nullopt);
    EXPECT_EQ(Host.TimerOff, 2);
    EXPECT_NE(M->Cpu.PC, 0xFB6F);
}

TEST_F(PacingTest, TimeInTheTapeDialogIsNotCaughtUp) {
    Tick();
    M->Cpu.PC = 0xFB6F;
    Host.ChoiceTakesNs = 10'000 * Ms; // the dialog stays open for 10 s, then the user cancels
    uint32_t withDialog = Tick();
    Host.ChoiceTakesNs = 0;
    EXPECT_EQ(Host.Shifted, 10'000 * Ms);
    EXPECT_NEAR(withDialog, 32000, 8);
    EXPECT_NEAR(Tick(), 32000, 8);
}

} // namespace
} // namespace qel::test
