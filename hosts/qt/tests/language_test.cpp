// SPDX-License-Identifier: MIT
// The window under a Russian locale (the test runs with LANG=ru_RU.UTF-8): menus, notes, the key help,
// dialogs' titles and the About box in Russian, Qt's own dialog buttons in Russian, the fixed texts
// (caption, tape dialog filter, tape errors) unchanged, and English when the setting forces it.
#include "hosts/qt/caption.h"
#include "hosts/qt/debugger.h"
#include "hosts/qt/file_dialog.h"
#include "hosts/qt/form1.h"
#include "hosts/qt/language.h"
#include "hosts/qt/player.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTranslator>
#include <QtTest>

#include <fstream>
#include <functional>

using namespace qel;

namespace {

// What a modal dialog showed: read from inside its event loop, then the dialog is closed.
struct TShownDialog {
    QString Title, Text;
    QStringList Filters, Buttons;
};

TShownDialog ReadModalDialog(const std::function<void()>& open) {
    TShownDialog shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        poll.stop();
        shown.Title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) shown.Text = box->text();
        if (auto* text = dialog->findChild<QTextBrowser*>()) shown.Text = text->toPlainText();
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) shown.Filters = files->nameFilters();
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty()) shown.Buttons << button->text();
        dialog->reject();
    });
    poll.start();
    open();
    return shown;
}

// Every entry of the menu and its submenus: action texts and submenu titles.
void MenuTexts(const QMenu* menu, QStringList& texts) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        texts << action->text();
        if (action->menu()) MenuTexts(action->menu(), texts);
    }
}

// A text left in English: a word of three Latin letters or more and no Cyrillic. The names of the
// processor's registers and flags are the same in every language.
bool Untranslated(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}")),
        cyrillic(QStringLiteral("\\p{Cyrillic}"));
    return text != QLatin1String("INTE") && text.contains(word) && !text.contains(cyrillic);
}

// Every text a window shows: its title, labels, buttons, group titles, fields' placeholders and table
// headers, and the texts of the given read-only views.
QStringList WidgetTexts(QWidget* window, const QList<QPlainTextEdit*>& views) {
    QStringList texts{window->windowTitle()};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
        if (auto* edit = qobject_cast<QLineEdit*>(w)) texts << edit->placeholderText();
        if (auto* table = qobject_cast<QTableWidget*>(w))
            for (int c = 0; c < table->columnCount(); ++c)
                if (QTableWidgetItem* item = table->horizontalHeaderItem(c)) texts << item->text();
    }
    for (QPlainTextEdit* view : views) texts << view->toPlainText();
    return texts;
}

} // namespace

class TLanguageTest : public QObject {
    Q_OBJECT

    std::array<uint8_t, ImageSize> Rom{};
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QSettings> Settings;
    std::unique_ptr<TForm1> Form;
    QStringList Errors;

    // A fresh window in the language the setting gives (empty: the locale's).
    void Make(const QString& setting, const QString& expected) {
        Form.reset();
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) delete translator;
        QCOMPARE(InstallTranslations(*qApp, setting, QLocale()), expected);
        Form = std::make_unique<TForm1>(Rom, Rom, nullptr, Settings.get());
        Form->SetErrorBox([this](const QString& text) { Errors << text; });
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QLocale().language() == QLocale::Russian, "run with LANG=ru_RU.UTF-8 (see CMakeLists.txt)");
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        Settings = std::make_unique<QSettings>(Dir->filePath("qel.conf"), QSettings::IniFormat);
    }
    void init() { Make(QString(), "ru"); }
    void cleanupTestCase() {
        Form.reset();
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) delete translator;
    }

    // Every menu entry is Russian (the language names stay each in its own language).
    void menusInRussian() {
        QStringList texts;
        MenuTexts(Form->Player().Menu, texts);
        const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
        for (const QString& text : texts)
            QVERIFY2(text.contains(cyrillic) || text == "English", qPrintable(text + " is not Russian"));
        for (const char* expected : {"Открыть и запустить игру…",
                                     "Недавние игры",
                                     "Пауза",
                                     "Скорость 1×",
                                     "Полный сброс",
                                     "Снимок экрана",
                                     "Во весь экран",
                                     "Масштаб",
                                     "Масштаб 2×",
                                     "Сохранять пропорции",
                                     "Звук",
                                     "Без звука",
                                     "Тише",
                                     "Громче",
                                     "Образы машины",
                                     "Язык",
                                     "Как в системе",
                                     "Клавиши…",
                                     "О программе QEL…",
                                     "Сохранить в последнюю ячейку",
                                     "Загрузить последнюю ячейку",
                                     "Ячейки состояний…",
                                     "Сохранить состояние в файл…",
                                     "Загрузить состояние из файла…",
                                     "Копировать экран как текст",
                                     "Вставить, набрав на клавиатуре",
                                     "Тёмная рамка",
                                     "Отладчик…",
                                     "Выход"})
            QVERIFY2(texts.contains(QString::fromUtf8(expected)), expected);
    }

    // The notes over the picture.
    void notesInRussian() {
        struct TCase {
            std::function<void(TPlayer&)> Act;
            const char* Note;
        };
        const TCase cases[] = {
            {[](TPlayer& p) { p.SetPaused(true); }, "Пауза — продолжить: Pause или Ctrl+P"},
            {[](TPlayer& p) { p.SetPaused(false); }, "Работает"},
            {[](TPlayer& p) { p.SetMuted(true); }, "Звук выключен"},
            {[](TPlayer& p) { p.SetZoom(3); },
             "Масштаб 1×: 3× не помещается на экране"}, // an 800 x 800 screen
            {[](TPlayer& p) { p.SpeedOne(); }, "Скорость ×1"},
            {[](TPlayer& p) { p.HardReset(); }, "Полный сброс"},
        };
        for (const TCase& c : cases) {
            c.Act(Form->Player());
            QCOMPARE(Form->Player().Note->text(), QString::fromUtf8(c.Note));
        }
    }

    // The key help, the About box and the game dialog: Russian titles and texts; the dialog's filter
    // stays as it is.
    void dialogsInRussian() {
        TShownDialog help = ReadModalDialog([this] { Form->Player().ShowKeyHelp(); });
        QCOMPARE(help.Title, QString("Клавиши"));
        QVERIFY2(help.Text.contains("Клавиши машины") && help.Text.contains("Клавиши окна"),
                 qPrintable(help.Text));

        TShownDialog about = ReadModalDialog([this] { Form->Player().ShowAbout(); });
        QCOMPARE(about.Title, QString("О программе QEL"));
        QVERIFY2(about.Text.contains("Эмулятор домашнего компьютера"), qPrintable(about.Text));

        for (auto [make, title] : {std::pair{&MakeOpenDialog1, "Загрузка блока с ленты"},
                                   {&MakeSaveDialog, "Запись блока на ленту"}})
            QCOMPARE(std::unique_ptr<TFileDialog>(make(Form.get()))->windowTitle(), QString::fromUtf8(title));
        QVERIFY2(help.Text.contains("Выход") && help.Text.contains("Ещё в меню: ") &&
                     help.Text.contains("Тёмная рамка"),
                 qPrintable(help.Text));

        TShownDialog open = ReadModalDialog([this] { Form->Player().OpenGame(); });
        QCOMPARE(open.Title, QString("Открыть игру"));
        QCOMPARE(open.Filters, QStringList{QString::fromUtf8("Файл игры (формат RKP) (*.rkp)")});
        QVERIFY(Errors.isEmpty());
    }

    // Qt's own texts in its dialogs come from Qt's translations (Debian: qt6-translations-l10n).
    void qtDialogButtonsInRussian() {
        if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm"))
            QSKIP("Qt's Russian translations are not installed (qt6-translations-l10n)");
        std::unique_ptr<QFileDialog> openDialog1(MakeOpenDialog1(Form.get()));
        TShownDialog shown = ReadModalDialog([&] { openDialog1->exec(); });
        QVERIFY2(shown.Buttons.contains("Отмена"), qPrintable(shown.Buttons.join(", ")));
        QCOMPARE(shown.Filters, QStringList{QString::fromUtf8("Файл игры (формат RKP) (*.rkp)")});
    }

    // The caption and the tape errors read the same in Russian.
    void fixedTextsUnchanged() {
        QCOMPARE(CaptionText(37.5, QLocale()), QString("QEL 37,5"));
        Form->Timer3Timer();
        QVERIFY2(Form->windowTitle().startsWith("QEL "), qPrintable(Form->windowTitle()));

        QString shortGame = Dir->filePath("short.rkp");
        std::ofstream(shortGame.toStdString(), std::ios::binary).write("\x00\x10\x00", 3);
        const std::pair<QString, const char*> cases[] = {
            {Dir->filePath("gone.rkp"), "File not found"},
            {Dir->path(), "File access denied (is a directory)"}, // a folder
            {shortGame, "Read beyond end of file"},
        };
        for (const auto& [path, message] : cases) {
            Errors.clear();
            QVERIFY(!Form->Player().RunGame(path));
            QCOMPARE(Errors, QStringList{path + ": " + message});
        }
    }

    // Nothing the window shows is left in English: the debugger in each of its states (running, paused,
    // stopped after a step), the form's own actions and the notes of paste, cancel and copy; numbers in
    // notes take the decimal comma, as the caption does.
    void everyTextShownIsRussian() {
        QStringList texts;
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(Form.get(), &activate);
        TDebuggerWindow* debugger = Form->ShowDebugger();
        auto look = [&] { texts << WidgetTexts(debugger, {debugger->CrtState, debugger->KeyMatrix}); };
        look();
        debugger->Pause();
        look();
        debugger->Run();
        look();
        debugger->StepInto();
        Form->Timer1Timer(); // the step stops the machine: the debugger says where
        QVERIFY(Form->Pacing().Paused);
        look();
        for (QAction* action : Form->actions()) texts << action->text();

        auto send = [this](int key, quint32 scanCode, Qt::KeyboardModifiers modifiers) {
            QKeyEvent event(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, QString());
            QApplication::sendEvent(Form.get(), &event);
            return Form->Player().Note->text();
        };
        QGuiApplication::clipboard()->setText(QStringLiteral("hello\n"));
        QString paste = send(Qt::Key_V, 55, Qt::ControlModifier);
        QVERIFY2(paste.contains(QStringLiteral("Esc")), qPrintable(paste));
        texts << paste << send(Qt::Key_Escape, 9, {}) << send(Qt::Key_C, 54, Qt::ControlModifier);
        texts << SpeedText(2.36, 1.5);

        for (const QString& text : texts) QVERIFY2(!Untranslated(text), qPrintable(text + " is not Russian"));
        QVERIFY2(
            std::any_of(texts.begin(), texts.end(),
                        [](const QString& t) { return t.startsWith(QString::fromUtf8("Остановлено на ")); }),
            qPrintable(texts.join(" | ")));
        QString speed = SpeedText(2.36, 1.5);
        QVERIFY2(speed.contains("2,36") && speed.contains("1,5") && !speed.contains('.'), qPrintable(speed));
    }

    // The setting (the menu's Language, or --language) wins over the locale.
    void englishWhenForced() {
        Make("en", "en");
        QCOMPARE(Form->Player().PauseAction->text(), QString("Pause"));
        Form->Player().SetMuted(true);
        QCOMPARE(Form->Player().Note->text(), QString("Sound off"));
        QCOMPARE(ReadModalDialog([this] { Form->Player().ShowAbout(); }).Title, QString("About QEL"));
    }
};

QTEST_MAIN(TLanguageTest)
#include "language_test.moc"
