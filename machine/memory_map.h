// SPDX-License-Identifier: MIT
// The machine written down once: its memory map, the addresses the machine itself reacts to, and the
// monitor's display parameters. resources/machine.inc states the same facts for the machine's programs;
// a test checks that the two agree.
#pragma once

#include <cstdint>

namespace qel {

constexpr uint16_t RamEnd = 0xE000;      // Ram answers reads below this address
constexpr uint16_t WritableEnd = 0xF800; // writes land in Ram below this address
constexpr uint16_t DevicePagesStart = 0xD800;
constexpr uint16_t CrtPage = 0xD800;             // Intel 8275: even parameter, odd command/status
constexpr uint16_t KeyboardPage = 0xD900;        // Intel 8255: port A columns, port B rows, port C
constexpr uint16_t RomStart = 0xE000;            // the ROM window, 8 KB up to 0xFFFF
constexpr uint16_t ResetAddress = 0xE000;        // where the processor starts, and where Esc restarts it
constexpr uint16_t BeepAddress = 0x0551;         // a fetch here sounds the beep
constexpr uint16_t TapeLoadTrapAddress = 0xFB6F; // a fetch here reads a tape block from the host
constexpr uint16_t TapeSaveTrapAddress = 0xFB60; // a fetch here hands a tape block to the host to save

// The processor's clock, and the host's pacing tick: one frame of the 50 Hz display.
constexpr int64_t ClockHz = 1'600'000;
constexpr int64_t TickNs = 20'000'000;

// The monitor's screen: 30 rows of 78 codes from VideoStart.
constexpr uint16_t VideoStart = 0x76D0;
constexpr int ScreenColumns = 78;
constexpr int ScreenRows = 30;

} // namespace qel
