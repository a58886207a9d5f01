#pragma once
// Every modal dialog of the window goes through here: the three message boxes, the file
// choosers and any other dialog the window runs modally. By default each is shown to the user;
// a program without a person at the screen (the GUI tests) installs handlers that answer them.
#include <QDialog>
#include <QString>
#include <functional>

class QWidget;

namespace quillark {

void display_info(QWidget* parent, const QString& info_msg);
void display_error(QWidget* parent, const QString& error_msg);
// True when the user chose OK.
bool display_ok_cancel(QWidget* parent, const QString& question);

// Runs a dialog modally and returns its result code (QDialog::exec, or for a QMessageBox the
// chosen standard button).
int exec_dialog(QDialog& dialog);

enum class FileDialogKind { Open, Save };

struct FileDialogRequest {
    FileDialogKind kind;
    QWidget* parent;
    QString title;
    QString start; // directory or proposed file path
    QString filter;
};

// The chosen path, or an empty text when the user cancelled.
QString choose_file(const FileDialogRequest& request);

// Replace how dialogs are run; an empty function restores the default. The handler is called
// on the GUI thread with the dialog fully set up but not shown.
using DialogHandler = std::function<int(QDialog&)>;
using FileDialogHandler = std::function<QString(const FileDialogRequest&)>;
void set_dialog_handler(DialogHandler handler);
void set_file_dialog_handler(FileDialogHandler handler);

} // namespace quillark
