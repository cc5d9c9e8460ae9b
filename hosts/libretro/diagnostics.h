// SPDX-License-Identifier: MIT
// The diagnostic display (the core's option; the window's F5 / F6) for a host with no widgets of its own:
// the last key code and the eight columns of the key matrix drawn over the top right of the frame, with
// the machine's own character set, where the window shows them beside the picture.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <span>

namespace qel {

// Draws the display into an XRGB8888 frame of ScreenWidth x ScreenHeight pixels.
void DrawDiagnostics(std::span<uint32_t> pixels, const TMachine& m, uint8_t lastKey);

} // namespace qel
