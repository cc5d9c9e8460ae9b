// SPDX-License-Identifier: MIT
#include "shell/key_sequencer.h"

#include <cstdio>

namespace qel {

bool TKeySequencer::Start(std::string_view script, std::string& error) {
    TKeyScript parsed;
    if (!ParseKeyScript(script, 0, parsed, error)) return false;
    Cancel();
    Script = std::move(parsed);
    return true;
}

void TKeySequencer::Cancel() {
    Script = {};
    Next = 0;
    Held.reset();
    Tick = 0;
}

TVirtualKeys TKeySequencer::NextTick() {
    if (!Busy()) return {};
    int64_t now = Tick * TickNs;
    for (; Next < Script.Keys.size() && Script.Keys[Next].TimeNs <= now; ++Next)
        Held[Script.Keys[Next].VirtualKey] = Script.Keys[Next].Down;
    ++Tick;
    return Held;
}

std::string LoadAndRunScript(std::span<const uint8_t> rkpFile) {
    if (rkpFile.size() < 4) return {};
    char start[5];
    std::snprintf(start, sizeof start, "%04X", unsigned(rkpFile[0] << 8 | rkpFile[1]));
    // The wait lets a monitor that has just been restarted clear the screen and show its prompt.
    return std::string("<wait 300ms>I<Enter>G") + start + "<Enter>";
}

} // namespace qel
