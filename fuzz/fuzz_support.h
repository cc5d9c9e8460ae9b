// SPDX-License-Identifier: MIT
// Small helpers shared by the fuzz targets: splitting an input into parts and a machine on the heap.
#pragma once

#include "machine/machine.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qel::fuzz {

// The input as command-line arguments, split at NUL bytes (at most 64, as a shell would pass them).
inline std::vector<std::string> SplitArgs(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size && args.size() <= 64; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += char(data[i]);
    }
    if (args.size() > 64) args.resize(64);
    if (args.size() == 1 && args[0].empty()) args.clear();
    return args;
}

inline std::unique_ptr<TMachine> NewMachine() { return std::make_unique<TMachine>(); }

} // namespace qel::fuzz
