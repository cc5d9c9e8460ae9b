// SPDX-License-Identifier: MIT
#include "hosts/qt/caption.h"

#include <algorithm>
#include <cmath>

namespace qel {

QString CaptionText(double loadPercent, const QLocale& locale) {
    // Digits are ASCII 0-9 in every locale; only the decimal separator is the locale's.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = c.toString(loadPercent, 'g', 15);
    if (number.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
        // Only a near-zero load gets here (the very first tick): fixed notation, 15 significant digits.
        int decimals = std::clamp(15 - int(std::floor(std::log10(std::fabs(loadPercent)))) - 1, 0, 300);
        number = c.toString(loadPercent, 'f', decimals);
        while (number.endsWith(QLatin1Char('0')) && number.contains(QLatin1Char('.'))) number.chop(1);
        if (number.endsWith(QLatin1Char('.'))) number.chop(1);
    }
    number.replace(QLatin1Char('.'), locale.decimalPoint());
    return QStringLiteral("QEL ") + number;
}

QString KeyCodeText(uint16_t virtualKey) {
    return QStringLiteral("%1").arg(virtualKey, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace qel
