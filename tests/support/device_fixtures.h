// SPDX-License-Identifier: MIT
// Fixtures for the CRT controller, renderer and keyboard tests: a made-up character set whose glyphs
// show their bank and code bits, and bitmap readers.
#pragma once

#include "machine/machine.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qel::test {

// Lit dots (bit 5 leftmost) of glyph line 0-7 of a code in a bank of the test character set. Line 0
// shows the bank and the code's high bits, lines 1-7 one code bit each (set: three dots at the left,
// clear: one dot at the right). Code 0 of bank 0 is blank, as in the machine's own character set.
uint8_t TestGlyphDots(int bank, int code, int line);
// Fills FontImage with the test character set in the FONT format (0 bit lit, bits 7-6 set).
void FillTestFont(TMachine& m);

// CRT controller access through the bus.
void WriteCrtCommand(TMachine& m, uint8_t command);
void WriteCrtParameters(TMachine& m, std::initializer_list<uint8_t> parameters);
// Reset with the four parameters, then Start Display.
void StartDisplay(TMachine& m, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4);
// The monitor's geometry: 78 x 30 characters, 10 lines per row, underline on line 9, cursor format 1.
void StartMonitorDisplay(TMachine& m);

// Screen memory cell of row j, column p for CharsPerRow chars.
void PutCode(TMachine& m, int chars, int row, int column, uint8_t code);

// Lit dots of the cell at column p on bitmap scan line y, bit 5 leftmost; -1 if a pixel there is
// neither the lit grey nor black.
int CellDots(const TMachine& m, int y, int p);
// Whether every byte of scan line y is 0xFF, the colour of a newly created bitmap.
bool LineIsWhite(const TMachine& m, int y);
// Whether pixels x0..479 of scan line y are black.
bool LineIsDarkFrom(const TMachine& m, int y, int x0);

void RenderFrames(TMachine& m, int frames);

} // namespace qel::test
