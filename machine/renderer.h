// The screen renderer: screen memory at VideoStart, laid out by the CRT controller's geometry, drawn with
// the character generator into the machine's 480 x 310 24-bit ScreenBitmap once per pacing tick.
#pragma once

#include "machine/machine.h"

namespace qel {

void RenderScreen(TMachine& m);

} // namespace qel
