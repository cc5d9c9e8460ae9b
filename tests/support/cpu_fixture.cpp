#include "tests/support/cpu_fixture.h"

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/run.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace qel::test {
namespace {

struct TField {
    const char* Name;
    int Bits; // 8 or 16
    void* (*Get)(TCpuState&);
};

#define QEL_FIELD(name, bits)                                                                                \
    {                                                                                                        \
#name, bits, [](TCpuState & c) -> void* { return &c.name; }                                          \
    }
const TField Fields[] = {QEL_FIELD(A, 8),   QEL_FIELD(B, 8),   QEL_FIELD(C, 8),   QEL_FIELD(D, 8),
                         QEL_FIELD(E, 8),   QEL_FIELD(H, 8),   QEL_FIELD(L, 8),   QEL_FIELD(BC, 16),
                         QEL_FIELD(DE, 16), QEL_FIELD(HL, 16), QEL_FIELD(SP, 16), QEL_FIELD(PC, 16),
                         QEL_FIELD(S, 8),   QEL_FIELD(Z, 8),   QEL_FIELD(AC, 8),  QEL_FIELD(P, 8),
                         QEL_FIELD(CY, 8),  QEL_FIELD(INTE, 8)};
#undef QEL_FIELD

struct TAssignment {
    std::string Name;
    unsigned Value;
};

std::vector<TAssignment> Parse(const std::string& text) {
    std::vector<TAssignment> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        std::string name = word.substr(0, eq);
        int base = name == "cycles" ? 10 : 16;
        out.push_back({name, unsigned(std::stoul(word.substr(eq + 1), nullptr, base))});
    }
    return out;
}

const TField* FindField(const std::string& name) {
    for (const TField& f : Fields)
        if (name == f.Name) return &f;
    return nullptr;
}

unsigned Read(TCpuState& c, const TField& f) {
    void* p = f.Get(c);
    return f.Bits == 8 ? *static_cast<uint8_t*>(p) : *static_cast<uint16_t*>(p);
}

std::string Hex(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", v);
    return buf;
}

} // namespace

// A bus that records every access; the instruction cases find its operations by argument-dependent lookup.
struct TTraceBus {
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
    bus.Log.push_back({'W', a, v});
    qel::WriteMemory(bus.Machine, a, v);
}

void ApplyState(TMachine& m, const std::string& state) {
    for (const TAssignment& a : Parse(state)) {
        if (a.Name.front() == '[') {
            m.Ram[std::stoul(a.Name.substr(1), nullptr, 16)] = uint8_t(a.Value);
        } else if (const TField* f = FindField(a.Name)) {
            void* p = f->Get(m.Cpu);
            if (f->Bits == 8)
                *static_cast<uint8_t*>(p) = uint8_t(a.Value);
            else
                *static_cast<uint16_t*>(p) = uint16_t(a.Value);
        } else if (a.Name == "TotalCycles") {
            m.TotalCycles = a.Value;
        } else {
            throw std::runtime_error("unknown field " + a.Name);
        }
    }
}

std::string CheckState(TMachine& m, const std::string& expected, uint32_t cycles) {
    std::string failures;
    for (const TAssignment& a : Parse(expected)) {
        unsigned actual;
        if (a.Name == "cycles")
            actual = cycles;
        else if (a.Name.front() == '[')
            actual = m.Ram[std::stoul(a.Name.substr(1), nullptr, 16)];
        else if (const TField* f = FindField(a.Name))
            actual = Read(m.Cpu, *f);
        else if (a.Name == "TotalCycles")
            actual = m.TotalCycles;
        else
            throw std::runtime_error("unknown field " + a.Name);
        if (actual != a.Value)
            failures += a.Name + "=" + (a.Name == "cycles" ? std::to_string(actual) : Hex(actual)) +
                        " (want " + (a.Name == "cycles" ? std::to_string(a.Value) : Hex(a.Value)) + ") ";
    }
    return failures;
}

std::string RunOne(const std::vector<uint8_t>& code, const std::string& setup, const std::string& expected) {
    auto m = std::make_unique<TMachine>();
    m->Cpu.PC = 0x0100;
    ApplyState(*m, setup);
    for (size_t i = 0; i < code.size(); ++i) m->Ram[uint16_t(m->Cpu.PC + i)] = code[i];
    ApplyState(*m, setup); // memory named in the setup wins over the code bytes
    uint32_t before = m->TotalCycles;
    ExecuteInstruction(*m);
    return CheckState(*m, expected, m->TotalCycles - before);
}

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
