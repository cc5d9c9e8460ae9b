// SPDX-License-Identifier: MIT
// The headless runner's options and its command line (the runner itself: hosts/headless/headless.h).
#pragma once

#include "machine/machine.h"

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
    std::string KeysFile;    // --keys-file: where Keys came from (an input: no output may be it)
    double RunSeconds = 2.0; // emulated seconds after the key script has finished, at any speed
    std::optional<std::string> Until;
    double Speed = 1.0;
    bool SpeedSet = false; // --speed given: it overrides a loaded snapshot's factor
    bool Text = false;
    std::string Screenshot;
    std::vector<std::string> TapeOuts; // files for the tape blocks the machine saves, in order
    std::vector<std::string> Breaks;   // execution breakpoints: hex addresses or symbol names
    std::vector<std::string> Watches;  // watchpoints: ADDR[-ADDR][,r|w|rw]
    std::string SymbolFile;            // --symbols: names for the points, the trace and the stops
    std::string LineMap;               // --map: source lines for the stops
    std::string TracePath;             // the instruction trace
    uint64_t TraceLimit = 1'000'000;   // lines of the trace at most
    std::string DumpMemory;            // the 64 KB address space at the end
    std::string SaveState;             // --save-state: a snapshot of the machine at the end of the run
    std::string LoadState;             // --load-state: start from this snapshot instead of power-on
    std::string Wav;    // the machine's sound, 16-bit mono PCM at 48 000 Hz on the emulated time base
    std::string Record; // --record: the run's input as a movie
    std::string Replay; // --replay: run a movie's input instead of keys and tapes
    std::function<void(const TMachine&)> Inspect; // called with the machine once the run is over
    bool Help = false, Version = false;           // --help, --version: nothing else was read
};

} // namespace qel
