// SPDX-License-Identifier: MIT
// The headless runner: the machine and its pacing tick on a virtual clock that advances exactly 20 ms
// per tick, with scripted keys and a queue of tape files. The same arguments give the same screen.
#pragma once

#include "machine/machine.h"
#include "shell/session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qel {

constexpr double KeyStartSeconds = 0.25; // the key script starts after this start-up pause
constexpr double MaxRunSeconds = 1e7;    // --run: about 116 days of emulated time

struct THeadlessOptions {
    std::optional<std::string> RomPath;  // none: the built-in monitor
    std::optional<std::string> FontPath; // none: the built-in character set
    std::vector<std::string> Tapes;
    std::string Keys;
    double RunSeconds = 2.0; // emulated time after the key script has finished
    std::optional<std::string> Until;
    double Speed = 1.0;
    bool SpeedSet = false; // --speed given: it overrides a loaded snapshot's factor
    bool Text = false;
    std::string Screenshot;
    std::vector<std::string> TapeOuts; // files for the tape blocks the machine saves, in order
    std::vector<std::string> Breaks;   // execution breakpoints: hex addresses or symbol names
    std::string TracePath;             // the instruction trace
    uint64_t TraceLimit = 1'000'000;   // lines of the trace at most
    std::string DumpMemory;            // the 64 KB address space at the end
    std::string SaveState;             // --save-state: a snapshot of the machine at the end of the run
    std::string LoadState;             // --load-state: start from this snapshot instead of power-on
    std::string Wav; // the machine's sound, 16-bit mono PCM at 48 000 Hz on the emulated time base
    std::function<void(const TMachine&)> Inspect; // called with the machine once the run is over
};

struct THeadlessResult {
    int ExitStatus = 0; // 0 done, 1 --until not reached in time, 2 a usage or file error, 3 a breakpoint
    std::string Screen; // the screen text, 30 lines of 78 characters, trailing spaces trimmed
    uint64_t Beeps = 0;
    std::vector<std::string> Errors; // messages of the tape-load trap and of the runner
    int64_t Ticks = 0;
    std::string BreakReport; // where a breakpoint stopped the run: the registers and the instruction
};

// Parses the command line (without the program name); false and a message on a usage error.
bool ParseHeadlessArgs(const std::vector<std::string>& args, THeadlessOptions& options, std::string& error);
THeadlessResult RunHeadless(const THeadlessOptions& options);

extern const char* const HeadlessUsage;

} // namespace qel
