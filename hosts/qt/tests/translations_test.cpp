// SPDX-License-Identifier: MIT
// The window's translation sources: what lupdate makes of the code today (no text missing or left
// over), the Russian complete and true to each source's placeholders and markup, and the fixed texts
// (caption, tape dialog filter, tape errors) never offered for translation.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <vector>

namespace {

// Two kinds of check share these helpers: one runs lupdate on a scratch copy of a .ts file and
// compares the bytes, the others parse the committed file and inspect its texts. ReadTs flattens
// the XML into one TMessage per message element, and the checks walk that list. The tests share no
// state: each opens its files anew and only reads the committed ones. The paths come in as the
// string macros QEL_TS_DIR, QEL_LUPDATE and QEL_LUPDATE_ARGS.
struct TMessage {
    QString Context, Source, Translation, Type;
};

// A parse error still returns the messages gathered before it, so a caller must look at error as
// well as the list. On success error is left untouched and has to come in empty.
std::vector<TMessage> ReadTs(const QString& path, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot read " + path;
        return {};
    }
    std::vector<TMessage> messages;
    QString context;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // The context is the last name element read. The rest is filled in through back() as
            // the message's children arrive, which is why those branches test for an empty list.
            messages.push_back({context, {}, {}, {}});
        } else if (xml.name() == QLatin1String("source") && !messages.empty()) {
            messages.back().Source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation") && !messages.empty()) {
            // The attribute is taken first: readElementText moves the reader on to the end tag,
            // where it is gone.
            messages.back().Type = xml.attributes().value(QLatin1String("type")).toString();
            // Child elements inside a translation would be an error by default; here their text is
            // joined in.
            messages.back().Translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        }
    }
    if (xml.hasError()) error = path + ": " + xml.errorString();
    return messages;
}

QString TsPath(const QString& language) { return QStringLiteral(QEL_TS_DIR "/qel_%1.ts").arg(language); }

// Every match of the pattern, in order.
QStringList Matches(const QString& text, const QRegularExpression& pattern) {
    QStringList found;
    for (const QRegularExpressionMatch& m : pattern.globalMatch(text)) found << m.captured();
    return found;
}

} // namespace

// Qt Test runs the private slots as tests; one ending in _data supplies the rows for its namesake,
// which runs once per row.
class TTranslationsTest : public QObject {
    Q_OBJECT

  private slots:
    // The committed .ts file is exactly what `cmake --build build --target update_translations` writes.
    void currentWithTheCode_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Russian") << "ru";
        QTest::newRow("English") << "en";
    }
    void currentWithTheCode() {
        QFETCH(QString, language);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString copy = dir.filePath(QFileInfo(TsPath(language)).fileName());
        // lupdate rewrites its -ts file in place, so it gets the copy and the committed file stays
        // as the yardstick.
        QVERIFY(QFile::copy(TsPath(language), copy));

        QFile argsFile(QStringLiteral(QEL_LUPDATE_ARGS));
        QVERIFY2(argsFile.open(QIODevice::ReadOnly), qPrintable(argsFile.fileName()));
        // One argument per line; skipping empty parts keeps a final line end from becoming an
        // empty argument.
        QStringList args = QString::fromUtf8(argsFile.readAll()).split('\n', Qt::SkipEmptyParts);
        args << QStringLiteral("-ts") << copy;
        QProcess lupdate;
        lupdate.start(QStringLiteral(QEL_LUPDATE), args);
        // False if lupdate could not start or took over a minute, so the exit code below is that
        // of a finished run.
        QVERIFY(lupdate.waitForFinished(60000));
        QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

        QFile before(TsPath(language)), after(copy);
        QVERIFY(before.open(QIODevice::ReadOnly) && after.open(QIODevice::ReadOnly));
        QVERIFY2(before.readAll() == after.readAll(),
                 qPrintable("qel_" + language +
                            ".ts differs from the code's texts: run cmake --build build --target "
                            "update_translations and translate what it adds"));
    }

    // Every Russian text is there, finished, in Cyrillic, with its source's %1 %2 … and tags.
    void russianComplete() {
        QString error;
        std::vector<TMessage> messages = ReadTs(TsPath("ru"), error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Without this an empty file would pass, as the loop would check nothing.
        QVERIFY(!messages.empty());
        // %1 and %L1 both match but count as different texts, so a translation that drops the L
        // fails.
        const QRegularExpression placeholder(QStringLiteral("%L?\\d+")), tag(QStringLiteral("<[^>]*>")),
            cyrillic(QStringLiteral("\\p{Cyrillic}"));
        for (const TMessage& m : messages) {
            QString where = m.Context + ": " + m.Source.left(60);
            // lupdate marks unfinished or vanished entries in the type attribute; a finished one
            // has none.
            QVERIFY2(m.Type.isEmpty(), qPrintable(where + " is " + m.Type));
            QVERIFY2(m.Translation.contains(cyrillic), qPrintable(where + " has no Russian translation"));
            QStringList sourceArgs = Matches(m.Source, placeholder),
                        args = Matches(m.Translation, placeholder);
            // Sorted because word order may change: %1 %2 may become %2 %1, but a lost or doubled
            // placeholder still fails.
            sourceArgs.sort();
            args.sort();
            QVERIFY2(args == sourceArgs,
                     qPrintable(where + ": the translation's placeholders are " + args.join(' ')));
            // Tags are compared unsorted, so their order and attributes must match too.
            QVERIFY2(Matches(m.Translation, tag) == Matches(m.Source, tag),
                     qPrintable(where + ": the translation's markup differs from the source's"));
        }
    }

    // The caption, the tape dialog's filter and the tape error messages are the same in every language:
    // no translation file offers them.
    void fixedTextsStayOut_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("Russian") << "ru";
        QTest::newRow("English") << "en";
    }
    void fixedTextsStayOut() {
        QFETCH(QString, language);
        const QStringList fixed = {QString::fromUtf8("Файл игры (формат RKP) (*.rkp)"), "File not found",
                                   "File access denied", "Read beyond end of file"};
        // Anchored at both ends: QEL, QEL %1 and QEL 1.5 match, a sentence that merely begins with
        // QEL does not.
        const QRegularExpression caption(QStringLiteral("^QEL( %L?\\d+| [\\d.,]+)?$"));
        QString error;
        for (const TMessage& m : ReadTs(TsPath(language), error)) {
            QVERIFY2(!fixed.contains(m.Source), qPrintable(m.Source + " is offered for translation"));
            QVERIFY2(!caption.match(m.Source).hasMatch(), qPrintable(m.Source + " looks like the caption"));
        }
        // An unreadable file gives an empty list and skips the loop, so this is what fails it.
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TTranslationsTest)
#include "translations_test.moc"
