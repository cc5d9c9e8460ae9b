// SPDX-License-Identifier: MIT
// The window's language: English (the texts in the source) or Russian, chosen by the user's locale or
// forced by a setting. The fixed texts (the caption, the tape dialog's filter, the tape error messages)
// are never translated.
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace qel {

// The language for a setting ("" follows the locale, "en" or "ru" forces one): "en" or "ru".
QString ChooseLanguage(const QString& forced, const QLocale& locale);

// Installs the translators of that language into the application (owned by it) and makes the default
// locale follow it, so numbers show the language's decimal separator; returns the language. Those it
// installed before are removed first, so the language can change while the window runs.
QString InstallTranslations(QCoreApplication& app, const QString& forced, const QLocale& locale);

} // namespace qel
