// SPDX-License-Identifier: MIT
// A machine powered on with arbitrary ROM and character-generator bytes and arbitrary RAM, run for a
// bounded number of frames with the renderer each frame. Input: the ROM image (8 192 bytes, short inputs
// padded with 0xFF), then a byte of frames, eight bytes of key matrix per frame, and the rest into RAM
// from address 0 and the font. The same input runs twice: on the fast run loop and with a debugger armed
// (breakpoints, watchpoints, a count stop and a step, placed by the ROM's last eight bytes, with a trace
// and a write observer); both must end in the same state.
#include "fuzz/fuzz_machine_run.h"
#include "fuzz/fuzz_support.h"
#include "machine/debug.h"
#include "resources/resources.h"
#include "shell/pacing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace qel;

bool SameState(const TMachine& a, const TMachine& b) {
    const TCpuState &x = a.Cpu, &y = b.Cpu;
    return x.INTE == y.INTE && x.A == y.A && x.BC == y.BC && x.DE == y.DE && x.HL == y.HL && x.SP == y.SP &&
           x.PC == y.PC && x.F == y.F && a.TotalCycles == b.TotalCycles &&
           a.InstructionCount == b.InstructionCount && a.Ram == b.Ram && a.TrapServed == b.TrapServed &&
           a.Keyboard.KeyMatrix == b.Keyboard.KeyMatrix &&
           a.Keyboard.KeyColumnSelect == b.Keyboard.KeyColumnSelect && a.FrameCounter == b.FrameCounter &&
           a.Crt.CursorColumn == b.Crt.CursorColumn && a.Crt.CursorRow == b.Crt.CursorRow &&
           a.Crt.CrtCommand == b.Crt.CrtCommand && a.Crt.VideoEnable == b.Crt.VideoEnable &&
           a.ScreenBitmap == b.ScreenBitmap;
}

// The debugger's setting, from eight bytes: an execution breakpoint, a write and a read watch of 256
// bytes, a stop at an instruction count, and the step each stop re-arms.
struct TArmedDebugger {
    TDebugger D;
    uint64_t Traced = 0, Writes = 0;
    uint8_t StepMode = 0;
    explicit TArmedDebugger(std::span<const uint8_t, 8> p) {
        auto word = [&](int i) { return uint16_t(p[i] | p[i + 1] << 8); };
        AddBreakpoint(D, TBreakKind::Execute, word(0), word(0));
        AddBreakpoint(D, TBreakKind::Write, word(2), uint16_t(std::min(0xFFFF, word(2) + 255)));
        AddBreakpoint(D, TBreakKind::Read, word(4), uint16_t(std::min(0xFFFF, word(4) + 255)));
        D.StopAtInstruction = uint64_t(p[6]) * 37;
        StepMode = p[7] % 5;
        D.BeforeInstruction = [this](const TMachine&) { ++Traced; };
        D.OnWrite = [this](const TWriteEvent&) { ++Writes; };
    }
    void Rearm(const TMachine& m) {
        switch (StepMode) {
        case 1: StepInto(D, m); break;
        case 2: StepOver(D, m); break;
        case 3: StepOut(D, m); break;
        case 4: RunTo(D, m, uint16_t(m.Cpu.PC + 3)); break;
        default: break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    std::array<uint8_t, ImageSize> rom;
    rom.fill(0xFF);
    size_t romBytes = std::min(in.size(), rom.size());
    std::copy_n(in.begin(), romBytes, rom.begin());
    in = in.subspan(romBytes);

    int frames = 4;
    if (!in.empty()) {
        frames = 1 + in[0] % 8;
        in = in.subspan(1);
    }
    std::span<const uint8_t> keys = in.first(std::min(in.size(), size_t(8 * frames)));
    in = in.subspan(keys.size());
    std::span<const uint8_t> ram = in.first(std::min(in.size(), size_t(RamEnd)));
    std::span<const uint8_t> font = in.subspan(ram.size());

    auto start = [&](TMachine& m) {
        TPacing pacing;
        StartUp(m, pacing, FontResource(), rom, 0);
        std::copy(ram.begin(), ram.end(), m.Ram.begin());
        std::copy_n(font.begin(), std::min(font.size(), m.FontImage.size()), m.FontImage.begin());
    };
    auto fast = fuzz::NewMachine();
    start(*fast);
    fuzz::RunFrames(*fast, frames, keys, ram);

    auto debugged = fuzz::NewMachine();
    start(*debugged);
    auto armed = std::make_unique<TArmedDebugger>(std::span<const uint8_t, 8>(rom.data() + ImageSize - 8, 8));
    debugged->Debugger = &armed->D;
    armed->Rearm(*debugged);
    fuzz::RunFrames(*debugged, frames, keys, ram, [&] { armed->Rearm(*debugged); });

    if (!SameState(*fast, *debugged) || armed->Traced != debugged->InstructionCount) std::abort();
    return 0;
}
