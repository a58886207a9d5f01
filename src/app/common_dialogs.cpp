/*
 * Runs message boxes and file choosers through two replaceable handlers, held in function-local
 * statics for the whole process. A message box is built on the stack and goes through exec_dialog,
 * whose result display_ok_cancel compares with OK and the other two drop. A file request reaches
 * its handler as plain data, before a chooser exists.
 */
#include "app/common_dialogs.h"

#include "app/screen_fit.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace quillark {

namespace {

DialogHandler& dialog_handler()
{
    // Built empty on the first call, which tests as false, so dialogs are shown until a handler is
    // set.
    static DialogHandler handler;
    return handler;
}

FileDialogHandler& file_dialog_handler()
{
    static FileDialogHandler handler;
    return handler;
}

int show_message(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, parent);
    return exec_dialog(box);
}

} // namespace

int exec_dialog(QDialog& dialog)
{
    // Done ahead of the branch, so a handler gets the dialog fitted just as the user would.
    fit_dialog_to_screen(dialog);
    if (const DialogHandler& handler = dialog_handler())
        return handler(dialog);
    return dialog.exec();
}

void set_dialog_handler(DialogHandler handler)
{
    dialog_handler() = std::move(handler);
}

void set_file_dialog_handler(FileDialogHandler handler)
{
    file_dialog_handler() = std::move(handler);
}

void display_info(QWidget* parent, const QString& info_msg)
{
    show_message(parent, QMessageBox::Information, QCoreApplication::translate("common_dialogs", "Info"),
        info_msg, QMessageBox::Ok);
}

void display_error(QWidget* parent, const QString& error_msg)
{
    show_message(parent, QMessageBox::Critical, QCoreApplication::translate("common_dialogs", "Error"),
        error_msg, QMessageBox::Ok);
}

// Escape or closing the box gives Cancel, so only a press of OK counts as a yes.
bool display_ok_cancel(QWidget* parent, const QString& question)
{
    // No title of our own: the platform's default caption.
    return show_message(
               parent, QMessageBox::Warning, QString(), question, QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

QString choose_file(const FileDialogRequest& request)
{
    if (const FileDialogHandler& handler = file_dialog_handler())
        return handler(request);
    if (request.kind == FileDialogKind::Open)
        return QFileDialog::getOpenFileName(request.parent, request.title, request.start, request.filter);
    return QFileDialog::getSaveFileName(request.parent, request.title, request.start, request.filter);
}

} // namespace quillark
