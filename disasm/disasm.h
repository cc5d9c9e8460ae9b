// SPDX-License-Identifier: MIT
// The 8080 disassembler: one instruction at a time, in the Intel syntax qel-asm reads, so that the text
// assembles back to the same bytes. A word operand (a jump, call, load, store or LXI) that equals a named
// address prints as the name: `CALL PRSTR`. The twelve undefined opcodes (08H, 10H, .. 38H, 0CBH, 0D9H,
// 0DDH, 0EDH, 0FDH) print as `DB 08H`. Numbers are hex with an H and a leading 0 where the first digit is
// a letter: `MVI A,0DH`, `JMP 0F800H`; word operands always have four digits.
#pragma once

#include "disasm/symbols.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qel::assembler {

struct TDisassembled {
    std::string Text; // e.g. "LXI H,76D0H"
    int Length = 1;   // bytes the instruction takes: 1, 2 or 3
};

// The bytes an instruction with this opcode takes: 1, 2 or 3 (1 for an undefined opcode).
int InstructionLength(uint8_t opcode);

// The instruction at the start of bytes. When bytes end before the instruction does, the first byte is
// shown as `DB`, with length 1; an empty span gives an empty text and length 0.
TDisassembled Disassemble(std::span<const uint8_t> bytes, const TAddressNames* names = nullptr);

// Reads the bytes of one instruction.
using TByteReader = std::function<uint8_t(uint16_t address)>;

// The instruction at address; reads only the bytes it takes (the operands from address + 1 and + 2,
// wrapping at 0FFFFH).
TDisassembled Disassemble(uint16_t address, const TByteReader& read, const TAddressNames* names = nullptr);

} // namespace qel::assembler
