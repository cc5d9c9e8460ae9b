// Intel 8275 CRT controller at 0xD800-0xD8FF; address bit 0 selects the register: even addresses are
// the parameter (write) and data (read) registers, odd ones the command (write) and status (read).
#pragma once

#include "machine/machine.h"

namespace qel {

uint8_t CrtReadRegister(TCrtState& crt, uint16_t address);
void CrtWriteRegister(TCrtState& crt, uint16_t address, uint8_t value);

} // namespace qel
