// SPDX-License-Identifier: MIT
// The instruction cases, written once over any bus type so that tests can record every bus access.
// A bus type TBus has members Cpu (TCpuState) and TotalCycles (an unsigned count; the machine's bus counts
// in 64 bits and keeps the low 32) and the free functions
// ReadMemory(TBus&, address) and WriteMemory(TBus&, address, value), found by argument-dependent lookup.
// It may also have OnInteChange(TBus&, level), called when EI or DI changes INTE (the INTE output pin).
// Each opcode's case is specialised at compile time; its cycle count, operand skip and flag class
// come from the three opcode tables.
#pragma once

#include "core/cpu_bus.h"
#include "core/cpu_state.h"
#include "core/cpu_tables.h"

namespace qel::cpu {

// EI and DI: the new INTE level, reported to a bus that listens to the pin when it changes.
template <class TBus> [[gnu::always_inline]] inline void SetInte(TBus& bus, TCpuState& c, uint8_t level) {
    if constexpr (requires { OnInteChange(bus, level); }) {
        if (c.INTE != level) {
            c.INTE = level;
            OnInteChange(bus, level);
        }
    } else {
        (void)bus;
        c.INTE = level;
    }
}

// S, Z and P of an 8-bit result in the flag-byte layout.
inline constexpr std::array<uint8_t, 256> SzpTable = [] {
    std::array<uint8_t, 256> t{};
    for (int r = 0; r < 256; ++r) {
        int ones = __builtin_popcount(unsigned(r));
        t[r] = uint8_t((r & 0x80) | (r == 0 ? 0x40 : 0) | ((ones & 1) ? 0 : 0x04));
    }
    return t;
}();

// The byte registers, read and written through their pairs (and A): only whole pairs are touched, so a
// bus that keeps the state in locals lets the compiler hold each pair in one host register.
template <int R> [[gnu::always_inline]] inline unsigned GetReg(const TCpuState& c) {
    static_assert(R != 6, "M is memory");
    if constexpr (R == 7)
        return c.A;
    else if constexpr (R == 0)
        return unsigned(c.BC >> 8);
    else if constexpr (R == 1)
        return unsigned(c.BC & 0xFF);
    else if constexpr (R == 2)
        return unsigned(c.DE >> 8);
    else if constexpr (R == 3)
        return unsigned(c.DE & 0xFF);
    else if constexpr (R == 4)
        return unsigned(c.HL >> 8);
    else
        return unsigned(c.HL & 0xFF);
}

template <int R> [[gnu::always_inline]] inline void SetReg(TCpuState& c, unsigned v) {
    static_assert(R != 6, "M is memory");
    if constexpr (R == 7) {
        c.A = uint8_t(v);
    } else {
        uint16_t& pair = R < 2 ? c.BC : R < 4 ? c.DE : c.HL;
        if constexpr (R % 2 == 0)
            pair = uint16_t((pair & 0x00FF) | (v & 0xFF) << 8);
        else
            pair = uint16_t((pair & 0xFF00) | (v & 0xFF));
    }
}

template <int Rp> [[gnu::always_inline]] inline uint16_t& Pair(TCpuState& c) {
    if constexpr (Rp == 0)
        return c.BC;
    else if constexpr (Rp == 1)
        return c.DE;
    else if constexpr (Rp == 2)
        return c.HL;
    else
        return c.SP;
}

// NZ Z NC C PO PE P M: the flag each pair of conditions tests, and whether the flag must be set.
template <int Cc> [[gnu::always_inline]] inline bool Condition(const TCpuState& c) {
    constexpr uint8_t masks[4] = {uint8_t(TFlag::Z), uint8_t(TFlag::CY), uint8_t(TFlag::P),
                                  uint8_t(TFlag::S)};
    if constexpr (Cc & 1)
        return (c.F & masks[Cc >> 1]) != 0;
    else
        return (c.F & masks[Cc >> 1]) == 0;
}

[[gnu::always_inline]] inline unsigned Carry(const TCpuState& c) { return c.F & uint8_t(TFlag::CY); }

[[gnu::always_inline]] inline void SetCarry(TCpuState& c, unsigned cy) {
    c.F = uint8_t((c.F & ~uint8_t(TFlag::CY)) | cy);
}

// The eight accumulator operations; returns ResultFlags and updates A (except CMP).
template <int Op> [[gnu::always_inline]] inline unsigned Alu(TCpuState& c, unsigned s) {
    unsigned a = c.A;
    if constexpr (Op == 0 || Op == 1) { // ADD, ADC: AC is the carry out of bit 3
        unsigned r = a + s + (Op == 1 ? Carry(c) : 0u);
        c.A = uint8_t(r);
        return SzpTable[r & 0xFF] | ((a ^ s ^ r) & 0x10) | (r >> 8);
    } else if constexpr (Op == 2 || Op == 3 || Op == 7) { // SUB, SBB, CMP: AC is the borrow out of bit 3
        unsigned r = a - s - (Op == 3 ? Carry(c) : 0u);
        if constexpr (Op != 7) c.A = uint8_t(r);
        return SzpTable[r & 0xFF] | ((a ^ s ^ r) & 0x10) | ((r >> 8) & 1);
    } else if constexpr (Op == 4) { // ANA: AC is bit 3 of (a OR s)
        unsigned r = a & s;
        c.A = uint8_t(r);
        return SzpTable[r] | (((a | s) & 0x08) << 1);
    } else if constexpr (Op == 5) { // XRA
        c.A = uint8_t(a ^ s);
        return SzpTable[c.A];
    } else { // ORA
        c.A = uint8_t(a | s);
        return SzpTable[c.A];
    }
}

template <int Op, class TBus> [[gnu::always_inline]] inline void Opcode(TBus& bus, TCpuState& c) {
    constexpr int y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    unsigned cycles = CycleTable[Op];
    [[maybe_unused]] unsigned rf = 0; // ResultFlags

    if constexpr (Op >= 0x40 && Op < 0x80) {
        if constexpr (Op == 0x76) { // HLT: does not halt
        } else if constexpr (y == 6) {
            WriteMemory(bus, c.HL, uint8_t(GetReg<z>(c)));
        } else if constexpr (z == 6) {
            SetReg<y>(c, ReadMemory(bus, c.HL));
        } else {
            SetReg<y>(c, GetReg<z>(c));
        }
    } else if constexpr (Op >= 0x80 && Op < 0xC0) {
        unsigned s;
        if constexpr (z == 6)
            s = ReadMemory(bus, c.HL);
        else
            s = GetReg<z>(c);
        rf = Alu<y>(c, s);
    } else if constexpr (Op < 0x40) {
        if constexpr (z == 0) {                  // NOP and the undefined 0x08-0x38
        } else if constexpr (z == 1 && q == 0) { // LXI
            Pair<p>(c) = ReadMemoryWord(bus, c.PC);
        } else if constexpr (z == 1) { // DAD
            unsigned r = unsigned(c.HL) + Pair<p>(c);
            c.HL = uint16_t(r);
            SetCarry(c, r >> 16);
        } else if constexpr (z == 2) {
            if constexpr (Op == 0x02)
                WriteMemory(bus, c.BC, c.A);
            else if constexpr (Op == 0x12)
                WriteMemory(bus, c.DE, c.A);
            else if constexpr (Op == 0x0A)
                c.A = ReadMemory(bus, c.BC);
            else if constexpr (Op == 0x1A)
                c.A = ReadMemory(bus, c.DE);
            else if constexpr (Op == 0x22) { // SHLD
                uint16_t addr = ReadMemoryWord(bus, c.PC);
                WriteMemoryWord(bus, addr, c.HL);
            } else if constexpr (Op == 0x2A) { // LHLD
                uint16_t addr = ReadMemoryWord(bus, c.PC);
                c.HL = ReadMemoryWord(bus, addr);
            } else if constexpr (Op == 0x32) { // STA
                uint16_t addr = ReadMemoryWord(bus, c.PC);
                WriteMemory(bus, addr, c.A);
            } else { // LDA
                uint16_t addr = ReadMemoryWord(bus, c.PC);
                c.A = ReadMemory(bus, addr);
            }
        } else if constexpr (z == 3) { // INX, DCX
            Pair<p>(c) = uint16_t(Pair<p>(c) + (q ? -1 : 1));
        } else if constexpr (z == 4 || z == 5) { // INR, DCR
            unsigned v;
            if constexpr (y == 6)
                v = ReadMemory(bus, c.HL);
            else
                v = GetReg<y>(c);
            unsigned n = uint8_t(z == 4 ? v + 1 : v - 1);
            if constexpr (z == 4)
                rf = SzpTable[n] | ((v & 0x0F) == 0x0F ? 0x10 : 0);
            else
                rf = SzpTable[n] | ((v & 0x0F) == 0 ? 0x10 : 0);
            if constexpr (y == 6) { // INR M, DCR M read their byte a second time
                uint8_t again = ReadMemory(bus, c.HL);
                WriteMemory(bus, c.HL, uint8_t(z == 4 ? again + 1 : again - 1));
            } else {
                SetReg<y>(c, n);
            }
        } else if constexpr (z == 6) { // MVI
            if constexpr (y == 6) {
                uint8_t v = ReadMemory(bus, c.PC);
                WriteMemory(bus, c.HL, v);
            } else {
                SetReg<y>(c, ReadMemory(bus, c.PC));
            }
        } else { // z == 7
            unsigned a = c.A;
            if constexpr (y == 0) { // RLC
                SetCarry(c, a >> 7);
                c.A = uint8_t(a << 1 | a >> 7);
            } else if constexpr (y == 1) { // RRC
                SetCarry(c, a & 1);
                c.A = uint8_t(a >> 1 | a << 7);
            } else if constexpr (y == 2) { // RAL
                c.A = uint8_t(a << 1 | Carry(c));
                SetCarry(c, a >> 7);
            } else if constexpr (y == 3) { // RAR
                c.A = uint8_t(a >> 1 | Carry(c) << 7);
                SetCarry(c, a & 1);
            } else if constexpr (y == 4) { // DAA: AC is 1 exactly when 6 is added
                unsigned r = a, ac = 0, cy = 0;
                if ((a & 0x0F) > 9 || (c.F & uint8_t(TFlag::AC))) {
                    r = (r + 6) & 0xFF;
                    ac = 0x10;
                }
                if (a > 0x99 || Carry(c)) {
                    r = (r + 0x60) & 0xFF;
                    cy = 1;
                }
                c.A = uint8_t(r);
                rf = SzpTable[r] | ac | cy;
            } else if constexpr (y == 5) { // CMA
                c.A = uint8_t(~a);
            } else if constexpr (y == 6) { // STC
                c.F = uint8_t(c.F | uint8_t(TFlag::CY));
            } else { // CMC
                c.F = uint8_t(c.F ^ uint8_t(TFlag::CY));
            }
        }
    } else {                    // 0xC0-0xFF
        if constexpr (z == 0) { // Rcc
            if (Condition<y>(c)) {
                c.PC = ReadMemoryWord(bus, c.SP);
                c.SP = uint16_t(c.SP + 2);
                cycles = 11;
            }
        } else if constexpr (z == 1 && q == 0) { // POP
            uint16_t w = ReadMemoryWord(bus, c.SP);
            c.SP = uint16_t(c.SP + 2);
            if constexpr (p == 3) {
                c.A = uint8_t(w >> 8);
                UnpackFlags(c, uint8_t(w));
            } else {
                Pair<p>(c) = w;
            }
        } else if constexpr (z == 1) {
            if constexpr (p == 0) { // RET
                c.PC = ReadMemoryWord(bus, c.SP);
                c.SP = uint16_t(c.SP + 2);
            } else if constexpr (p == 2) { // PCHL
                c.PC = c.HL;
            } else if constexpr (p == 3) { // SPHL
                c.SP = c.HL;
            }                                        // 0xD9: undefined
        } else if constexpr (z == 2 || Op == 0xC3) { // Jcc, JMP
            if (Op == 0xC3 || Condition<y>(c))
                c.PC = ReadMemoryWord(bus, c.PC);
            else
                c.PC = uint16_t(c.PC + 2);
        } else if constexpr (z == 3) {
            if constexpr (Op == 0xE3) { // XTHL: both bytes read before either is written
                uint16_t old = c.HL;
                c.HL = ReadMemoryWord(bus, c.SP);
                WriteMemoryWord(bus, c.SP, old);
            } else if constexpr (Op == 0xEB) { // XCHG
                uint16_t t = c.HL;
                c.HL = c.DE;
                c.DE = t;
            } else if constexpr (Op == 0xF3) {
                SetInte(bus, c, 0);
            } else if constexpr (Op == 0xFB) {
                SetInte(bus, c, 1);
            } // 0xCB undefined; 0xD3 OUT and 0xDB IN transfer nothing
        } else if constexpr (z == 4 ||
                             Op == 0xCD) { // Ccc, CALL: the stack is written before the target is read
            if (Op == 0xCD || Condition<y>(c)) {
                WriteMemoryWord(bus, uint16_t(c.SP - 2), uint16_t(c.PC + 2));
                c.SP = uint16_t(c.SP - 2);
                c.PC = ReadMemoryWord(bus, c.PC);
                if constexpr (Op != 0xCD) cycles = 17;
            } else {
                c.PC = uint16_t(c.PC + 2);
            }
        } else if constexpr (z == 5 && q == 0) { // PUSH
            uint16_t value;
            if constexpr (p == 3)
                value = uint16_t(c.A << 8 | PackFlags(c));
            else
                value = Pair<p>(c);
            WriteMemoryWord(bus, uint16_t(c.SP - 2), value);
            c.SP = uint16_t(c.SP - 2);
        } else if constexpr (z == 5) { // 0xDD, 0xED, 0xFD: undefined
        } else if constexpr (z == 6) { // immediate accumulator operations
            unsigned s = ReadMemory(bus, c.PC);
            rf = Alu<y>(c, s);
        } else { // RST
            WriteMemoryWord(bus, uint16_t(c.SP - 2), c.PC);
            c.SP = uint16_t(c.SP - 2);
            c.PC = uint16_t(y * 8);
        }
    }

    // End-of-instruction step.
    constexpr uint8_t flagClass = FlagClassTable[Op];
    if constexpr (flagClass == 1)
        c.F = uint8_t(rf | FlagFixed);
    else if constexpr (flagClass == 3) // INR and DCR: their ResultFlags have no CY
        c.F = uint8_t((c.F & uint8_t(TFlag::CY)) | rf | FlagFixed);
    if constexpr (PcAdvanceTable[Op] != 0) c.PC = uint16_t(c.PC + PcAdvanceTable[Op]);
    bus.TotalCycles += cycles;
}

#define QEL_OP(n)                                                                                            \
    case n:                                                                                                  \
        Opcode<n>(bus, c);                                                                                   \
        break;
#define QEL_OP4(n) QEL_OP(n) QEL_OP(n + 1) QEL_OP(n + 2) QEL_OP(n + 3)
#define QEL_OP16(n) QEL_OP4(n) QEL_OP4(n + 4) QEL_OP4(n + 8) QEL_OP4(n + 12)
#define QEL_OP64(n) QEL_OP16(n) QEL_OP16(n + 16) QEL_OP16(n + 32) QEL_OP16(n + 48)

// The instruction whose opcode the caller has just fetched from PC: PC moves past it, then the case runs.
// A bus with a fetch path of its own (checks that only an opcode fetch needs) calls this directly.
template <class TBus> [[gnu::always_inline]] inline void ExecuteFetchedOn(TBus& bus, uint8_t opcode) {
    TCpuState& c = bus.Cpu;
    c.PC = uint16_t(c.PC + 1);
    switch (opcode) { QEL_OP64(0x00) QEL_OP64(0x40) QEL_OP64(0x80) QEL_OP64(0xC0) }
}

template <class TBus> [[gnu::always_inline]] inline void ExecuteInstructionOn(TBus& bus) {
    ExecuteFetchedOn(bus, ReadMemory(bus, bus.Cpu.PC));
}

#undef QEL_OP
#undef QEL_OP4
#undef QEL_OP16
#undef QEL_OP64

} // namespace qel::cpu
