// SPDX-License-Identifier: MIT
#include "hosts/qt/file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

namespace qel {

// Turns the name typed in a file dialog into one path. A name without a double quote takes Qt's
// own accept path; one with a quote goes through AcceptTyped, which resolves and checks it here.
// Both routes report through fileSelected, whose handler fills the result that Choose returns.
QString TypedFilePath(const QString& typed, const QString& folder, const QString& defaultSuffix) {
    QString name = typed;
    if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/")))
        name = QDir::homePath() + name.mid(1);
    QString path = QDir::isAbsolutePath(name) ? name : QDir(folder).filePath(name);
    // Only the last path component is searched for a dot, so with suffix rkp "v1.2/game" becomes
    // "v1.2/game.rkp". An existing folder keeps its name, so AcceptTyped can open it.
    if (!defaultSuffix.isEmpty() && !QFileInfo(path).isDir() && !QFileInfo(name).fileName().contains(u'.'))
        path += u'.' + defaultSuffix;
    return path;
}

TFileDialog::TFileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                         bool save)
    : QFileDialog(parent, title, folder, filter) {
    // accept() reads the typed text from the fileNameEdit child, which only Qt's own widgets have.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    setModal(true);
    connect(this, &QFileDialog::fileSelected, this, [this](const QString& file) { Chosen = file; });
}

QString TFileDialog::Choose() {
    Chosen.clear();
    return exec() == QDialog::Accepted ? Chosen : QString();
}

void TFileDialog::accept() {
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString typed = edit ? edit->text() : QString();
    if (!typed.contains(u'"')) return QFileDialog::accept();
    // QFileDialog::accept would split the quoted name again, so its base is called.
    if (AcceptTyped(typed)) QDialog::accept();
}

bool TFileDialog::AcceptTyped(const QString& typed) {
    QString path = TypedFilePath(typed, directory().absolutePath(), defaultSuffix());
    QFileInfo info(path);
    if (info.isDir()) { // as Qt's dialog does: a folder typed is opened
        setDirectory(info.absoluteFilePath());
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->clear();
        return false;
    }
    // In AnyFile mode a missing file passes.
    if (fileMode() == QFileDialog::ExistingFile && !info.exists()) {
        QMessageBox::warning(this, windowTitle(), tr("There is no file %1").arg(path));
        return false;
    }
    if (acceptMode() == QFileDialog::AcceptSave && info.exists() && !testOption(DontConfirmOverwrite) &&
        QMessageBox::warning(this, windowTitle(), tr("%1 is there already. Replace it?").arg(path),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    // Emitted before the dialog closes, so Chosen is set when exec returns.
    emit fileSelected(path);
    return true;
}

} // namespace qel
