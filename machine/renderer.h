// SPDX-License-Identifier: MIT
// The screen renderer: screen memory at VideoStart, laid out by the CRT controller's geometry, drawn with
// the character generator into the machine's 480 x 310 24-bit ScreenBitmap once per pacing tick, as the
// 8275 and the character generator would show it: field attributes, blinking and the cursor included.
#pragma once

#include "machine/machine.h"

namespace qel {

// Draws one frame while the display runs (true); does nothing while it is stopped (false).
bool RenderScreen(TMachine& m);

} // namespace qel
