// SPDX-License-Identifier: MIT
// The whole emulated machine in one object: processor, memory, CRT controller, keyboard port and the
// frame the renderer draws. Nothing here is global, so each test can make a fresh machine. The machine
// knows nothing of its host: it runs until a budget is spent or it needs something (machine/run.h), and
// reports what a host may want to hear through a TMachineListener.
#pragma once

#include "core/cpu_state.h"
#include "machine/memory_map.h"

#include <array>
#include <cstdint>

namespace qel {

constexpr int ScreenWidth = 480;
constexpr int ScreenHeight = 310;
constexpr int ScreenStride = ScreenWidth * 3; // 24-bit pixels, blue green red
constexpr int ImageSize = 8192;               // the ROM and the character generator

struct TDebugger;

// Intel 8275 CRT controller state (see machine/crt.h).
struct TCrtState {
    uint8_t CrtCommand = 0xFF; // 0xFF: no command yet
    uint8_t CrtParameterCount = 0;
    uint8_t CrtReadCount = 0;
    uint8_t CharsPerRow = 0;
    uint8_t RowsPerFrame = 0;
    uint8_t LinesPerRow = 0;
    uint8_t UnderlinePlacement = 0;
    uint8_t CursorFormat = 0;
    uint8_t CursorColumn = 0;
    uint8_t CursorRow = 0;
    bool InterruptEnable = false;
    bool InterruptRequest = false;
    bool LightPen = false;
    bool ImproperCommand = false;
    bool VideoEnable = false;
};

// Intel 8255 keyboard port state (see machine/keyboard.h).
struct TKeyboardState {
    std::array<uint8_t, 8> KeyMatrix{}; // bit r of column c set while that key is down
    uint8_t KeyColumnSelect = 0xFF;     // port A latch; a 0 bit selects a column
};

// What the machine reports while it runs. Each event carries TotalCycles at the start of the instruction
// that caused it (a 32-bit count that wraps).
class TMachineListener {
  public:
    virtual ~TMachineListener() = default;
    // A fetch at BeepAddress: a short beep that plays while emulation goes on.
    virtual void Beep(uint32_t /*cycle*/) {}
    // EI or DI changed the processor's INTE output.
    virtual void InteChanged(uint32_t /*cycle*/, bool /*level*/) {}
};

// What the last frame was drawn from (machine/renderer.h): a frame drawn from the same codes, CRT
// geometry, cursor, blink phase and character set would come out the same, so it is not drawn again; of a
// frame that differs, only the character rows whose look changed are drawn again.
// Whatever writes ScreenBitmap besides the renderer clears Valid.
struct TFrameSource {
    static constexpr int MaxCodes = 128 * 64; // the 8275's longest row times its most rows
    static constexpr int MaxRows = 64;
    bool Valid = false;
    uint8_t CharsPerRow = 0, RowsPerFrame = 0, LinesPerRow = 0, UnderlinePlacement = 0, CursorFormat = 0;
    uint8_t CursorColumn = 0, CursorRow = 0;
    bool CursorShown = false, FieldBlankPhase = false;
    std::array<uint8_t, MaxRows> RowFields{}; // the field attribute state each row starts with
    std::array<uint8_t, MaxCodes> Codes{};
    std::array<uint8_t, ImageSize> Font{};
};

struct TFrameMemo : TFrameSource {
    uint32_t Draws = 0; // frames drawn: a host sees a new picture without comparing bitmaps
    // The scan lines draw number Draws rewrote (none when ChangedFirstLine > ChangedLastLine): its picture
    // differs from that of draw Draws - 1 nowhere else. The whole frame when the memo was not Valid.
    int ChangedFirstLine = 0, ChangedLastLine = -1;

    TFrameMemo() = default;
    TFrameMemo(const TFrameMemo&) = delete;
    // A memo copied in comes with the picture it describes, copied into this machine's ScreenBitmap: that
    // picture counts as a draw of this machine's that changed the whole frame.
    TFrameMemo& operator=(const TFrameMemo& other) {
        TFrameSource::operator=(other);
        ++Draws;
        ChangedFirstLine = 0;
        ChangedLastLine = ScreenHeight - 1;
        return *this;
    }
};

// What the run learnt of the program's idle loop (machine/run.h): not machine state, a cache. A loop
// that comes back to the same registers having changed nothing is skipped over by whole rounds.
struct TSpinMemo {
    bool Skip = true;           // false: every instruction is run (a comparison run in tests and benches)
    bool Found = false;         // the last look found such a loop: look again on the next run
    uint8_t Calls = 0;          // runs since the last look, while none was found
    uint64_t SkippedCycles = 0; // cycles passed over so far (benches and tests read it)
};

struct TMachine {
    TCpuState Cpu;
    uint32_t TotalCycles = 0;
    uint64_t InstructionCount = 0; // instructions retired since power-on (time travel counts by it)
    std::array<uint8_t, 65536> Ram{};
    std::array<uint8_t, ImageSize> RomImage{};
    std::array<uint8_t, ImageSize> FontImage{};
    TCrtState Crt;
    TKeyboardState Keyboard;
    uint32_t FrameCounter = 0;
    std::array<uint8_t, ScreenStride * ScreenHeight> ScreenBitmap; // white when created
    TFrameMemo FrameMemo;                                          // not machine state: a cache
    TSpinMemo Spin;                                                // not machine state: a cache
    TMachineListener* Listener = nullptr;                          // none: events go unheard
    // The host has answered the trap at the current PC; its fetch goes ahead without stopping again.
    bool TrapServed = false;
    TDebugger* Debugger = nullptr; // set: runs go through the debugger's loop (machine/debug.h)

    TMachine() { ScreenBitmap.fill(0xFF); }
    TMachine(const TMachine&) = delete;
    TMachine& operator=(const TMachine&) = delete;
};

// Processor reset of start-up (power-on and hard reset call it): PC ResetAddress, INTE and the flags 0,
// TotalCycles and InstructionCount 0. A-L and SP are kept.
void ResetProcessor(TMachine& m);

} // namespace qel
