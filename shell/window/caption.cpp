/*
 * Turns two numbers into display text: the load for the window title, with the locale's digits and
 * decimal point, and a key code as upper-case hex of at least two digits.
 */
#include "shell/window/caption.h"

#include <algorithm>
#include <cmath>

namespace qel {

QString CaptionText(double loadPercent, const QLocale& locale) {
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString number = plain.toString(loadPercent, 'g', 15);
    if (number.contains(plain.exponential(), Qt::CaseInsensitive)) {
        // Only a near-zero load gets here (the very first tick): fixed notation, 15 significant digits.
        int decimals = std::clamp(15 - int(std::floor(std::log10(std::fabs(loadPercent)))) - 1, 0, 300);
        // For 0.00001234 the logarithm rounds down to -5, so decimals is 19; the zeros this leaves
        // at the end are cut off below.
        number = plain.toString(loadPercent, 'f', decimals);
        QString point = plain.decimalPoint();
        while (number.endsWith(plain.zeroDigit()) && number.contains(point)) number.chop(1);
        if (number.endsWith(point)) number.chop(point.size());
    }
    return QStringLiteral("QEL ") + number;
}

QString KeyCodeText(uint16_t virtualKey) {
    return QStringLiteral("%1").arg(virtualKey, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace qel
