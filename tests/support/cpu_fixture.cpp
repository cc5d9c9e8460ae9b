// SPDX-License-Identifier: MIT
#include "tests/support/cpu_fixture.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/run.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace qel::test {
namespace {

// A register or a flag by name: registers are fields of TCpuState, flags bits of its flag byte.
struct TField {
    const char* Name;
    unsigned (*Get)(const TCpuState&);
    // The register setter casts to the field's own type, so setting A to 1FF keeps FF; the flag
    // setter takes every nonzero value as set.
    void (*Set)(TCpuState&, unsigned);
};

// clang-format off
#define QEL_REGISTER(name) \
    {#name, [](const TCpuState& c) -> unsigned { return c.name; }, \
     [](TCpuState& c, unsigned v) { c.name = decltype(c.name)(v); }}
#define QEL_FLAG(name) \
    {#name, [](const TCpuState& c) -> unsigned { return GetFlag(c, TFlag::name); }, \
     [](TCpuState& c, unsigned v) { SetFlag(c, TFlag::name, v != 0); }}
// clang-format on
const TField Fields[] = {QEL_REGISTER(A),  QEL_REGISTER(B),   QEL_REGISTER(C),  QEL_REGISTER(D),
                         QEL_REGISTER(E),  QEL_REGISTER(H),   QEL_REGISTER(L),  QEL_REGISTER(BC),
                         QEL_REGISTER(DE), QEL_REGISTER(HL),  QEL_REGISTER(SP), QEL_REGISTER(PC),
                         QEL_FLAG(S),      QEL_FLAG(Z),       QEL_FLAG(AC),     QEL_FLAG(P),
                         QEL_FLAG(CY),     QEL_REGISTER(INTE)};
#undef QEL_REGISTER
#undef QEL_FLAG

struct TAssignment {
    std::string Name;
    unsigned Value;
};

// Splits at white space and keeps the brackets in a memory name: "A=0F [1234]=55" gives {"A",
// 0x0F} and {"[1234]", 0x55}. The callers tell memory from registers by that bracket.
std::vector<TAssignment> Parse(const std::string& text) {
    std::vector<TAssignment> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        // "cycles=10" means ten, while "A=10" and "TotalCycles=10" mean sixteen.
        int base = name == "cycles" ? 10 : 16;
        out.push_back({name, unsigned(std::stoul(word.substr(eq + 1), nullptr, base))});
    }
    return out;
}

// Null means only that the name is not in the table; the callers then still try "TotalCycles"
// before giving up.
const TField* FindField(const std::string& name) {
    for (const TField& f : Fields)
        if (name == f.Name) return &f;
    return nullptr;
}

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

} // namespace

// A bus that records every access; the instruction cases find its operations by argument-dependent lookup.
struct TTraceBus {
    // References into the machine, so a traced instruction changes the machine's own registers and
    // cycle count, not a copy.
    TCpuState& Cpu;
    uint32_t& TotalCycles;
    TMachine& Machine;
    std::vector<TAccess> Log;
};

uint8_t ReadMemory(TTraceBus& bus, uint16_t a) {
    uint8_t v = qel::ReadMemory(bus.Machine, a);
    bus.Log.push_back({'R', a, v});
    return v;
}
void WriteMemory(TTraceBus& bus, uint16_t a, uint8_t v) {
    // Logs the byte the instruction sent, whatever the machine's bus then does with it.
    bus.Log.push_back({'W', a, v});
    qel::WriteMemory(bus.Machine, a, v);
}

// Works from left to right, so a later assignment to the same field wins. When a name is unknown,
// the assignments before it have already taken effect.
void ApplyState(TMachine& m, const std::string& state) {
    for (const TAssignment& a : Parse(state)) {
        if (a.Name.front() == '[') {
            // stoul stops at the closing bracket, so "1234]" reads as 0x1234. The byte goes
            // straight into Ram, past the bus and its address decoding.
            m.Ram[std::stoul(a.Name.substr(1), nullptr, 16)] = uint8_t(a.Value);
        } else if (const TField* f = FindField(a.Name)) {
            f->Set(m.Cpu, a.Value);
        } else if (a.Name == "TotalCycles") {
            m.TotalCycles = a.Value;
        } else {
            // A misspelt name throws instead of leaving a test that sets nothing. "cycles" ends up
            // here too, as it has a meaning only in an expectation.
            throw std::runtime_error("unknown field " + a.Name);
        }
    }
}

// The caller passes the cycles because the machine holds just a running total. Mismatches add up
// in one text, such as "A=10 (want F) ", so a failing test shows them together.
std::string CheckState(TMachine& m, const std::string& expected, uint32_t cycles) {
    std::string failures;
    for (const TAssignment& a : Parse(expected)) {
        unsigned actual;
        if (a.Name == "cycles")
            actual = cycles;
        else if (a.Name.front() == '[')
            actual = m.Ram[std::stoul(a.Name.substr(1), nullptr, 16)];
        else if (const TField* f = FindField(a.Name))
            actual = f->Get(m.Cpu);
        else if (a.Name == "TotalCycles")
            actual = m.TotalCycles;
        else
            throw std::runtime_error("unknown field " + a.Name);
        // Compared at full width: an expected A=1FF never matches an 8-bit register.
        if (actual != a.Value)
            failures += a.Name + "=" + (a.Name == "cycles" ? std::to_string(actual) : Hex(actual)) +
                        " (want " + (a.Name == "cycles" ? std::to_string(a.Value) : Hex(a.Value)) + ") ";
    }
    return failures;
}

std::string RunOne(const std::vector<uint8_t>& code, const std::string& setup, const std::string& expected) {
    auto m = std::make_unique<TMachine>();
    m->Cpu.PC = 0x0100;
    // This first pass is for PC, which decides where the code bytes go.
    ApplyState(*m, setup);
    // The address wraps at 16 bits: with PC=FFFF the second code byte lands at 0x0000.
    for (size_t i = 0; i < code.size(); ++i) m->Ram[uint16_t(m->Cpu.PC + i)] = code[i];
    ApplyState(*m, setup); // memory named in the setup wins over the code bytes
    // Read after the setup, which may set TotalCycles itself. The unsigned difference survives a
    // wrap: from FFFFFFFC, 7 cycles lead to 3, and 3 - FFFFFFFC is 7 again.
    uint32_t before = m->TotalCycles;
    ExecuteInstruction(*m);
    return CheckState(*m, expected, m->TotalCycles - before);
}

// Gives text such as "R 100=3E; W 8000=5; ", in hexadecimal without leading zeros, in the order of
// the accesses.
std::string Describe(const std::vector<TAccess>& accesses) {
    std::string out;
    for (const TAccess& a : accesses)
        out += std::string(1, a.Kind) + " " + Hex(a.Address) + "=" + Hex(a.Value) + "; ";
    return out;
}

std::vector<TAccess> TraceOne(TMachine& m) {
    TTraceBus bus{m.Cpu, m.TotalCycles, m, {}};
    cpu::ExecuteInstructionOn(bus);
    return bus.Log;
}

} // namespace qel::test
