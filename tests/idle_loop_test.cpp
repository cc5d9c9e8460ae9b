// SPDX-License-Identifier: MIT
// The run passes over the rounds of an idle loop (machine/run.cpp). Two machines run the same program, one
// passing idle rounds over and one running every instruction; after every run they must stand the same:
// registers, counts, memory, devices and what the listener heard.
#include "machine/renderer.h"
#include "machine/run.h"
#include "resources/resources.h"
#include "shell/pacing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qel::test {
namespace {

class EventLog : public TMachineListener {
  public:
    std::vector<std::string> Events;
    void Beep(uint32_t cycle) override { Events.push_back("beep " + std::to_string(cycle)); }
    void InteChanged(uint32_t cycle, bool level) override {
        Events.push_back("inte " + std::to_string(level) + " " + std::to_string(cycle));
    }
};

struct TTwin {
    std::unique_ptr<TMachine> Machine = std::make_unique<TMachine>();
    EventLog Log;
    TTwin(bool skip) {
        Machine->Spin.Skip = skip;
        Machine->Listener = &Log;
    }
};

void ExpectSame(const TTwin& passing, const TTwin& full) {
    const TMachine& a = *passing.Machine;
    const TMachine& b = *full.Machine;
    EXPECT_EQ(a.Cpu.PC, b.Cpu.PC);
    EXPECT_EQ(a.Cpu.SP, b.Cpu.SP);
    EXPECT_EQ(a.Cpu.A, b.Cpu.A);
    EXPECT_EQ(a.Cpu.F, b.Cpu.F);
    EXPECT_EQ(a.Cpu.BC, b.Cpu.BC);
    EXPECT_EQ(a.Cpu.DE, b.Cpu.DE);
    EXPECT_EQ(a.Cpu.HL, b.Cpu.HL);
    EXPECT_EQ(a.Cpu.INTE, b.Cpu.INTE);
    EXPECT_EQ(a.TotalCycles, b.TotalCycles);
    EXPECT_EQ(a.InstructionCount, b.InstructionCount);
    EXPECT_TRUE(a.Ram == b.Ram);
    EXPECT_EQ(std::memcmp(&a.Crt, &b.Crt, sizeof a.Crt), 0);
    EXPECT_TRUE(a.Keyboard.KeyMatrix == b.Keyboard.KeyMatrix);
    EXPECT_EQ(a.Keyboard.KeyColumnSelect, b.Keyboard.KeyColumnSelect);
    EXPECT_EQ(passing.Log.Events, full.Log.Events);
}

struct TCase {
    const char* Name;
    std::vector<uint8_t> Code;                   // placed at 0100, where the run starts
    std::function<void(TMachine&, int)> Between; // what changes between runs (the run's number)
    bool Passes;                                 // rounds are passed over
};

void Nothing(TMachine&, int) {}

const TCase Cases[] = {
    {"JumpToItself", {0xC3, 0x00, 0x01}, Nothing, true},
    // Column 0 selected, then the rows read until one is down (pressed before run 20); then B counts on.
    {"KeyboardPollUntilAKey",
     {0x3E, 0xFE, 0x32, 0x00, 0xD9, 0x3A, 0x01, 0xD9, 0xFE, 0xFF, 0xCA, 0x05, 0x01, 0x04, 0xC3, 0x0D, 0x01},
     [](TMachine& m, int run) {
         if (run == 20) m.Keyboard.KeyMatrix[0] = 0x04;
     },
     true},
    // The CRT status read until a frame is flagged (every run starts with a new frame); C counts frames.
    {"CrtFrameFlag",
     {0x3A, 0x01, 0xD8, 0xE6, 0x20, 0xCA, 0x00, 0x01, 0x0C, 0xC3, 0x00, 0x01},
     [](TMachine& m, int) { m.Crt.InterruptRequest = true; },
     true},
    // The frame flag read and dropped: a round that found it set took a longer way back to the same
    // registers, so it is no round of the idle loop.
    {"CrtFrameFlagDropped",
     {0x3A, 0x01, 0xD8, 0xE6, 0x20, 0xCA, 0x0A, 0x01, 0x00, 0x00, 0xAF, 0xC3, 0x00, 0x01},
     [](TMachine& m, int) { m.Crt.InterruptRequest = true; },
     true},
    // CALL to PUSH H, POP H, RET: the stack is written with the bytes it held.
    {"CallsAndPushes",
     {0x31, 0x00, 0x30, 0xCD, 0x09, 0x01, 0xC3, 0x03, 0x01, 0xE5, 0xE1, 0xC9},
     Nothing,
     true},
    // INR M on 0200: memory changes every round.
    {"CountsInMemory", {0x21, 0x00, 0x02, 0x34, 0xC3, 0x03, 0x01}, Nothing, false},
    // EI, DI: the listener hears INTE move every round.
    {"EnablesAndDisables", {0xFB, 0xF3, 0xC3, 0x00, 0x01}, Nothing, false},
    // A round through the beep address, heard by the listener.
    {"PassesTheBeep", {0xC3, 0x51, 0x05}, Nothing, false},
    // A delay loop (B counts down from 200), then a jump to itself.
    {"DelayThenSpin", {0x06, 0xC8, 0x05, 0xC2, 0x02, 0x01, 0xC3, 0x06, 0x01}, Nothing, true},
    // Column 0, then column 1 selected every round: the keyboard port changes.
    {"SelectsColumnsInTurn",
     {0x3E, 0xFE, 0x32, 0x00, 0xD9, 0x3E, 0xFD, 0x32, 0x00, 0xD9, 0xC3, 0x00, 0x01},
     Nothing,
     false},
};

class IdleLoopTest : public ::testing::TestWithParam<TCase> {};

TEST_P(IdleLoopTest, PassingRoundsOverLeavesTheMachineAsRunningThem) {
    const TCase& c = GetParam();
    TTwin passing(true), full(false);
    for (TTwin* twin : {&passing, &full}) {
        TMachine& m = *twin->Machine;
        std::copy(c.Code.begin(), c.Code.end(), m.Ram.begin() + 0x0100);
        m.Ram[BeepAddress] = 0xC3; // JMP 0100 from the beep address
        m.Ram[BeepAddress + 1] = 0x00;
        m.Ram[BeepAddress + 2] = 0x01;
        m.Cpu.PC = 0x0100;
        m.Cpu.SP = 0x3000;
    }
    const uint64_t budgets[] = {5000, 16384, 4096, 7, 100000, 32000, 4095, 65536, 12345};
    int run = 0;
    for (int pass = 0; pass < 4; ++pass) {
        for (uint64_t budget : budgets) {
            SCOPED_TRACE("run " + std::to_string(run) + ", budget " + std::to_string(budget));
            c.Between(*passing.Machine, run);
            c.Between(*full.Machine, run);
            TRunResult a = RunMachine(*passing.Machine, budget);
            TRunResult b = RunMachine(*full.Machine, budget);
            EXPECT_EQ(a.Cycles, b.Cycles);
            EXPECT_EQ(a.Reason, b.Reason);
            ExpectSame(passing, full);
            if (HasFailure()) return;
            ++run;
        }
    }
    EXPECT_EQ(full.Machine->Spin.SkippedCycles, 0u);
    if (c.Passes)
        EXPECT_GT(passing.Machine->Spin.SkippedCycles, 0u);
    else
        EXPECT_EQ(passing.Machine->Spin.SkippedCycles, 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, IdleLoopTest, ::testing::ValuesIn(Cases),
                         [](const auto& test) { return std::string(test.param.Name); });

// The monitor at its prompt, frame by frame, with a key typed between: the same machine either way, most
// of the waiting passed over, and the loop found again in every frame.
TEST(IdleLoop, MonitorWaitingForKeys) {
    TTwin passing(true), full(false);
    TPacing pacing;
    for (TTwin* twin : {&passing, &full}) StartUp(*twin->Machine, pacing, FontResource(), RomResource(), 0);
    uint64_t cycles = 0;
    for (int tick = 0; tick < 150; ++tick) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        for (TTwin* twin : {&passing, &full}) {
            TMachine& m = *twin->Machine;
            m.Keyboard.KeyMatrix[4] = tick >= 60 && tick < 66 ? 0x02 : 0; // A, held for six frames
            RenderScreen(m);
            RunMachine(m, 16384);
            RunMachine(m, 15616);
        }
        ExpectSame(passing, full);
        if (::testing::Test::HasFailure()) return;
        cycles = full.Machine->TotalCycles;
        // Waiting, the run knows it waits at the end of every frame (the window rests on that).
        if ((tick >= 30 && tick < 60) || tick >= 90) { EXPECT_TRUE(passing.Machine->Spin.Found); }
    }
    EXPECT_TRUE(passing.Machine->ScreenBitmap == full.Machine->ScreenBitmap);
    EXPECT_GT(passing.Machine->Spin.SkippedCycles, cycles / 2);
}

} // namespace
} // namespace qel::test
