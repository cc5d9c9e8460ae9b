// SPDX-License-Identifier: MIT
// The window's file dialogs: Qt's own widgets (never the platform's), one file each. Qt's dialog reads a
// typed name with double quotes as a list of names ("a" "b"), so `snap "1".qelsnap` would name the file
// `1.qelsnap`; here a name typed with a double quote is taken whole, as typed, in the dialog's folder.
#pragma once

#include <QFileDialog>

namespace qel {

class TFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    // save: the dialog names a file to write (any name; a file there is replaced only when the user
    // agrees); else an existing file to read.
    TFileDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                bool save);

    // The file chosen, once the dialog has been accepted; empty before, or when cancelled.
    QString File() const { return Chosen; }
    // Runs the dialog: the file chosen, or empty.
    QString Choose();

  public slots:
    void accept() override;

  private:
    bool AcceptTyped(const QString& typed);
    QString Chosen;
};

// The file a name typed in a dialog showing the folder stands for: taken whole (double quotes and all),
// a leading ~/ as the home folder, relative names in the folder, and the default suffix added when the
// name has no dot, as Qt's dialog adds it.
QString TypedFilePath(const QString& typed, const QString& folder, const QString& defaultSuffix);

} // namespace qel
