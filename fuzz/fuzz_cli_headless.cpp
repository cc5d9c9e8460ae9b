// SPDX-License-Identifier: MIT
// qel-headless's command line (arguments split at NUL bytes): parsed or refused with a message; the
// numbers taken are finite and in range.
#include "fuzz/fuzz_support.h"
#include "shell/headless_options.h"
#include "shell/pacing.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    THeadlessOptions options;
    std::string error;
    if (!ParseHeadlessArgs(fuzz::SplitArgs(data, size), options, error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (options.Help || options.Version) return 0;
    if (!std::isfinite(options.Speed) || options.Speed < MinSpeedFactor || options.Speed > MaxSpeedFactor ||
        !std::isfinite(options.RunSeconds) || options.RunSeconds < 0 || options.RunSeconds > MaxRunSeconds)
        std::abort();
    // No file option holds an empty name.
    for (const auto& list : {options.Tapes, options.TapeOuts})
        for (const std::string& name : list)
            if (name.empty()) std::abort();
    if ((options.RomPath && options.RomPath->empty()) || (options.FontPath && options.FontPath->empty()))
        std::abort();
    // The tick count the runner derives from them stays far inside 64 bits.
    (void)int64_t(options.RunSeconds * 1e9 / double(TickNs));
    return 0;
}
