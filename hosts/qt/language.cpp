// SPDX-License-Identifier: MIT
#include "hosts/qt/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qel {

QString ChooseLanguage(const QString& forced, const QLocale& locale) {
    if (forced == QLatin1String("en") || forced == QLatin1String("ru")) return forced;
    return locale.language() == QLocale::Russian ? QStringLiteral("ru") : QStringLiteral("en");
}

QString InstallTranslations(QCoreApplication& app, const QString& forced, const QLocale& locale) {
    QString language = ChooseLanguage(forced, locale);
    // The ones installed before go (a change of language while the window runs).
    for (QTranslator* old : app.findChildren<QTranslator*>(QStringLiteral("qel-translator"))) {
        QCoreApplication::removeTranslator(old);
        delete old;
    }
    // Numbers follow the language shown (its decimal separator in notes, help and caption alike).
    QLocale::setDefault(language == ChooseLanguage(QString(), locale)
                            ? locale
                            : QLocale(language == QLatin1String("ru") ? QLocale::Russian : QLocale::English));
    if (language == QLatin1String("en")) return language; // the source texts
    auto* own = new QTranslator(&app);
    own->setObjectName(QStringLiteral("qel-translator"));
    if (own->load(QStringLiteral(":/i18n/qel_") + language)) QCoreApplication::installTranslator(own);
    // Qt's own texts (the buttons of the file dialog and the message boxes), where they are installed.
    auto* qt = new QTranslator(&app);
    qt->setObjectName(QStringLiteral("qel-translator"));
    if (qt->load(QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    return language;
}

} // namespace qel
