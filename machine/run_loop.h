// SPDX-License-Identifier: MIT
// The run loop, written once over its bus: TBurstBus for the fast run, TDebugBurstBus (machine/debug_bus.h)
// while a debugger is attached. The loop calls the debugger's hooks at three places of each instruction;
// for TBurstBus they are empty and constant, so the fast run compiles to the bare loop. Only run.cpp
// includes this header: both runs are instantiated there, under that file's compile options.
#pragma once

#include "core/cpu_exec.h"
#include "machine/bus.h"
#include "machine/run.h"

namespace qel {

// The fast run's hooks: no stops, nothing to note.
constexpr bool StopBefore(TBurstBus&, uint16_t /*pc*/) { return false; }
constexpr void BeforeExecute(TBurstBus&, uint16_t /*pc*/, uint8_t /*opcode*/) {}
constexpr bool StopAfter(TBurstBus&, uint16_t /*pc*/, uint8_t /*opcode*/) { return false; }

// A fetch at BeepAddress; the listener sees the machine as it is, and a change it makes to Cpu holds.
[[gnu::always_inline]] inline void ReportBeep(TBurstBus& bus) {
    if (TMachineListener* listener = bus.Machine.Listener) {
        bus.Store();
        listener->Beep(uint32_t(bus.Count()));
        bus.Load();
    }
}

// The fetch below looks for each address only on its side of the device pages.
static_assert(BeepAddress < DevicePagesStart && TapeLoadTrapAddress >= DevicePagesStart &&
              TapeSaveTrapAddress >= DevicePagesStart);

// One burst on a bus made for the budget (at most 2^62 cycles): the loop RunMachine describes. The hooks:
// StopBefore may stop the run before the instruction at pc (before the beep and the traps look at it),
// BeforeExecute sees the instruction just fetched, StopAfter may stop the run once it has completed.
template <class TBus> [[gnu::always_inline]] inline TRunResult RunBurst(TBus& bus, uint64_t budget) {
    TMachine& m = bus.Machine;
    TStopReason reason = TStopReason::BudgetSpent;
    do {
        uint16_t pc = bus.Cpu.PC;
        if (StopBefore(bus, pc)) [[unlikely]] {
            reason = TStopReason::Breakpoint;
            break;
        }
        // The opcode fetch, with the checks only a fetch needs: the beep in Ram, the tape trap in the ROM.
        uint8_t opcode;
        if (pc < DevicePagesStart) [[likely]] {
            if (pc == BeepAddress) [[unlikely]] {
                ReportBeep(bus);
                if (bus.Cpu.PC != pc) continue; // the listener moved PC: the run goes on from there
            }
            opcode = m.Ram[pc];
        } else {
            if (pc == TapeLoadTrapAddress || pc == TapeSaveTrapAddress) [[unlikely]] {
                if (!m.TrapServed) {
                    reason = pc == TapeLoadTrapAddress ? TStopReason::TapeLoad : TStopReason::TapeSave;
                    break;
                }
                m.TrapServed = false;
            }
            opcode = ReadMemory(m, pc);
        }
        BeforeExecute(bus, pc, opcode);
        cpu::ExecuteFetchedOn(bus, opcode);
        ++bus.Instructions;
        if (StopAfter(bus, pc, opcode)) [[unlikely]] {
            reason = TStopReason::Breakpoint;
            break;
        }
    } while (bus.TotalCycles < 0);
    bus.Store();
    return {reason, uint64_t(bus.TotalCycles + int64_t(budget) + 1)};
}

} // namespace qel
