// SPDX-License-Identifier: MIT
// Intel 8275 CRT controller at 0xD800-0xD8FF; address bit 0 selects the register: even addresses are
// the parameter (write) and data (read) registers, odd ones the command (write) and status (read).
// Only the command and parameter protocol, the Reset geometry, the cursor and the status flags are kept;
// no timing, DMA or light pen. The renderer reads the state directly and raises InterruptRequest.
#pragma once

#include "machine/machine.h"

namespace qel {

// Command bytes the machine's software sends; Start Display accepts any low five bits.
constexpr uint8_t CrtReset = 0x00;
constexpr uint8_t CrtStartDisplay = 0x20;
constexpr uint8_t CrtStopDisplay = 0x40;
constexpr uint8_t CrtReadLightPen = 0x60;
constexpr uint8_t CrtLoadCursor = 0x80;
constexpr uint8_t CrtEnableInterrupt = 0xA0;
constexpr uint8_t CrtDisableInterrupt = 0xC0;
constexpr uint8_t CrtPresetCounters = 0xE0;
constexpr uint8_t CrtNoCommand = 0xFF; // CrtCommand before the first command

// Status byte bits.
constexpr uint8_t CrtStatusIE = 0x40;
constexpr uint8_t CrtStatusIR = 0x20;
constexpr uint8_t CrtStatusLP = 0x10;
constexpr uint8_t CrtStatusIC = 0x08;
constexpr uint8_t CrtStatusVE = 0x04;

uint8_t CrtReadRegister(TCrtState& crt, uint16_t address);
void CrtWriteRegister(TCrtState& crt, uint16_t address, uint8_t value);

} // namespace qel
