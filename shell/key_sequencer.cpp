#include "shell/key_sequencer.h"

#include "shell/headless.h"

#include <cstdio>

namespace qel {

bool TKeySequencer::Start(std::string_view script, std::string& error) {
    TKeyScript parsed;
    if (!ParseKeyScript(script, 0, TickNs, parsed, error)) return false;
    Script = std::move(parsed);
    Tick = 0;
    return true;
}

void TKeySequencer::Cancel() {
    Script = {};
    Tick = 0;
}

TVirtualKeys TKeySequencer::NextTick() {
    TVirtualKeys down;
    if (!Busy()) return down;
    for (const TKeyEvent& e : Script.Events)
        if (Tick >= e.Tick && Tick < e.Tick + e.Ticks) down[e.VirtualKey] = true;
    ++Tick;
    return down;
}

std::string LoadAndRunScript(std::span<const uint8_t> rkpFile) {
    if (rkpFile.size() < 4) return {};
    char start[5];
    std::snprintf(start, sizeof start, "%04X", unsigned(rkpFile[0] << 8 | rkpFile[1]));
    // The wait lets a monitor that has just been restarted clear the screen and show its prompt.
    return std::string("<wait 300ms>I<Enter>G") + start + "<Enter>";
}

} // namespace qel
