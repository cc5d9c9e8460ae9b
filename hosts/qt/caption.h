// SPDX-License-Identifier: MIT
// The texts of the window's caption and of the key-code label.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace qel {

// "QEL " and the host load in per cent: at most 15 significant digits in ASCII digits whatever the
// locale, the locale's decimal separator, no group separator, no exponent (37.5, 100, 33.3333333333333).
QString CaptionText(double loadPercent, const QLocale& locale);

// A virtual-key code in upper-case hexadecimal, at least two digits (41, 1B, 08).
QString KeyCodeText(uint16_t virtualKey);

} // namespace qel
