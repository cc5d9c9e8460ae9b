// SPDX-License-Identifier: MIT
#include "machine/crt.h"

namespace qel {

namespace {

bool IsEvenRegister(uint16_t address) { return (address & 0xFF01) == CrtPage; }

bool IsKnownCommand(uint8_t v) {
    switch (v) {
    case CrtReset:
    case CrtStopDisplay:
    case CrtReadLightPen:
    case CrtLoadCursor:
    case CrtEnableInterrupt:
    case CrtDisableInterrupt:
    case CrtPresetCounters: return true;
    default: return (v & 0xE0) == CrtStartDisplay;
    }
}

uint8_t ReadStatus(TCrtState& crt) {
    uint8_t status = uint8_t((crt.InterruptEnable ? CrtStatusIE : 0) |
                             (crt.InterruptRequest ? CrtStatusIR : 0) | (crt.LightPen ? CrtStatusLP : 0) |
                             (crt.ImproperCommand ? CrtStatusIC : 0) | (crt.VideoEnable ? CrtStatusVE : 0));
    crt.InterruptRequest = false;
    crt.LightPen = false;
    crt.ImproperCommand = false;
    return status;
}

// The data register only answers Read Light Pen, with two zero bytes; the pen never triggers.
uint8_t ReadData(TCrtState& crt) {
    if (crt.CrtCommand == CrtReadLightPen) {
        ++crt.CrtReadCount;
        if (crt.CrtReadCount > 2) crt.ImproperCommand = true;
    } else {
        crt.ImproperCommand = true;
    }
    return 0;
}

void WriteCommand(TCrtState& crt, uint8_t v) {
    // The previous command must have had exactly the parameters or reads it expects.
    if ((crt.CrtCommand == CrtReset && crt.CrtParameterCount != 4) ||
        (crt.CrtCommand == CrtLoadCursor && crt.CrtParameterCount != 2) ||
        (crt.CrtCommand == CrtReadLightPen && crt.CrtReadCount != 2))
        crt.ImproperCommand = true;
    crt.CrtCommand = v;
    crt.CrtParameterCount = 0;
    crt.CrtReadCount = 0;
    if (!IsKnownCommand(v)) crt.ImproperCommand = true;
    if ((v & 0xE0) == CrtStartDisplay) {
        crt.InterruptEnable = true;
        crt.VideoEnable = true;
    } else if (v == CrtStopDisplay) {
        crt.VideoEnable = false;
    } else if (v == CrtEnableInterrupt) {
        crt.InterruptEnable = true;
    } else if (v == CrtDisableInterrupt) {
        crt.InterruptEnable = false;
    }
}

// Each parameter takes effect at once, even in the middle of a Reset sequence. The count is 8-bit, so
// the 257th parameter of one Reset is taken as its first again.
void WriteParameter(TCrtState& crt, uint8_t b) {
    if (crt.CrtCommand == CrtReset) {
        ++crt.CrtParameterCount;
        if (crt.CrtParameterCount > 4) crt.ImproperCommand = true;
        switch (crt.CrtParameterCount) {
        case 1: crt.CharsPerRow = uint8_t((b & 0x7F) + 1); break;
        case 2: crt.RowsPerFrame = uint8_t((b & 0x3F) + 1); break;
        case 3:
            crt.UnderlinePlacement = uint8_t(((b >> 4) & 0x0F) + 1);
            crt.LinesPerRow = uint8_t((b & 0x0F) + 1);
            break;
        case 4: crt.CursorFormat = uint8_t((b >> 4) & 3); break;
        default: break;
        }
    } else if (crt.CrtCommand == CrtLoadCursor) {
        ++crt.CrtParameterCount;
        if (crt.CrtParameterCount == 1)
            crt.CursorColumn = b;
        else if (crt.CrtParameterCount == 2)
            crt.CursorRow = b;
        if (crt.CrtParameterCount > 2) crt.ImproperCommand = true;
    } else {
        crt.ImproperCommand = true;
    }
}

} // namespace

uint8_t CrtReadRegister(TCrtState& crt, uint16_t address) {
    return IsEvenRegister(address) ? ReadData(crt) : ReadStatus(crt);
}

void CrtWriteRegister(TCrtState& crt, uint16_t address, uint8_t value) {
    if (IsEvenRegister(address))
        WriteParameter(crt, value);
    else
        WriteCommand(crt, value);
}

} // namespace qel
