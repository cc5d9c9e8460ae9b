// SPDX-License-Identifier: MIT
// Compact processor fixtures: a state is written as "A=0F B=01 CY=1 SP=8000 [1234]=55", registers and
// memory in hexadecimal, flags 0 or 1; "cycles=N" (decimal) in an expectation checks the cycles the
// instruction counted.
#pragma once

#include "machine/machine.h"

#include <string>
#include <vector>

namespace qel::test {

// Applies the assignments of a state text to the machine.
void ApplyState(TMachine& m, const std::string& state);
// Compares the machine with a state text; returns a description of every mismatch, empty when all match.
std::string CheckState(TMachine& m, const std::string& expected, uint32_t cycles);

// Places code at PC (from the setup, default 0x0100), runs one instruction and checks the expectation.
std::string RunOne(const std::vector<uint8_t>& code, const std::string& setup, const std::string& expected);

// One bus access as a recording bus sees it.
struct TAccess {
    char Kind; // 'R' or 'W'
    uint16_t Address;
    uint8_t Value;
    bool operator==(const TAccess&) const = default;
};
std::string Describe(const std::vector<TAccess>& accesses);

// Runs one instruction through a bus that records every access (the opcode fetch included) and forwards
// it to the machine's own bus.
std::vector<TAccess> TraceOne(TMachine& m);

} // namespace qel::test
