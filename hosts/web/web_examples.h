// SPDX-License-Identifier: MIT
// The example programs bundled with the page: each RKP file embedded by qel-embed, listed by name in
// a source the build writes (hosts/web/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <span>

namespace qel {

struct TWebExample {
    const char* Name;
    std::span<const uint8_t> (*Bytes)();
};

std::span<const TWebExample> WebExamples();

} // namespace qel
