#pragma once
// Answers the window's modal dialogs during a test and records what they showed: message boxes
// (title and text), file choosers (request) and other dialogs (through a scripted function).
#include "app/common_dialogs.h"

#include <QMessageBox>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

namespace quillark::testing {

struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon;
};

class DialogAnswers {
public:
    DialogAnswers()
    {
        set_dialog_handler([this](QDialog& dialog) { return answer(dialog); });
        set_file_dialog_handler([this](const FileDialogRequest& request) {
            file_requests.push_back(request);
            if (file_answers.empty())
                return QString();
            const QString path = file_answers.front();
            file_answers.pop_front();
            return path;
        });
    }
    ~DialogAnswers()
    {
        set_dialog_handler({});
        set_file_dialog_handler({});
    }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // Message boxes: the button chosen for a question (OK by default).
    QMessageBox::StandardButton question_answer = QMessageBox::Ok;
    // Any other dialog: run by this function (default: rejected without showing it).
    std::function<int(QDialog&)> other = [](QDialog&) { return int(QDialog::Rejected); };
    // Paths the file choosers return, in order; an empty queue answers "cancelled".
    std::deque<QString> file_answers;

    std::vector<ShownMessage> messages;
    std::vector<FileDialogRequest> file_requests;

    QStringList errors() const { return texts(QMessageBox::Critical); }
    QStringList infos() const { return texts(QMessageBox::Information); }
    QStringList questions() const { return texts(QMessageBox::Warning); }

private:
    int answer(QDialog& dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages.push_back({ box->windowTitle(), box->text(), box->icon() });
            if (box->standardButtons() & QMessageBox::Cancel)
                return question_answer;
            return QMessageBox::Ok;
        }
        return other(dialog);
    }
    QStringList texts(QMessageBox::Icon icon) const
    {
        QStringList out;
        for (const auto& m : messages)
            if (m.icon == icon)
                out << m.text;
        return out;
    }
};

} // namespace quillark::testing
