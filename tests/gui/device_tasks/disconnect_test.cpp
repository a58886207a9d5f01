// Disconnecting while the window programs a large image: the window asks first, the safe answer
// keeps the update going; once confirmed the window is back to "Not Connected" at once, without
// waiting for the transfer, Activity says the image is incomplete, and the module takes a new
// connection.
#include "window_on_sim.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

TEST_F(WindowOnSim, DisconnectDuringALargeUpdateEndsItPromptly)
{
    // 12 MiB at a paced 115200 baud would take well over a quarter of an hour.
    const QString app = write("app.bin", QByteArray(12 << 20, char(0x5A)));
    start_sim("module", { "--baud", "115200" });
    connect_to_sim();
    ui().networkInfoModeComboBox->setCurrentIndex(int(SKIP));
    ui().lineEditSystemImage->clear();
    ui().lineEditUserApp->setText(app);
    ui().btnUpdate->click();
    ASSERT_EQ(m_window->ui_state(), UiState::PROGRAMMING) << answers.errors().join('|').toStdString();
    ASSERT_TRUE(wait_for([&] { return ui().progressBarUserApp->value() >= 1024; }, 60s));

    const QString question
        = "An update is in progress. Disconnect and leave the module without a complete image?";
    answers.question_answer = QMessageBox::Cancel; // "Continue Update"
    ui().btnConnect->click();
    ASSERT_EQ(answers.questions(), QStringList { question });
    EXPECT_EQ(answers.messages.back().title, "Disconnect");
    EXPECT_EQ(m_window->ui_state(), UiState::PROGRAMMING);
    const int sent = ui().progressBarUserApp->value();
    ASSERT_TRUE(wait_for([&] { return ui().progressBarUserApp->value() > sent; }, 60s))
        << "the update goes on";

    answers.question_answer = QMessageBox::Ok; // "Disconnect"
    ui().btnConnect->click();
    // The click returns while the worker still winds down: the window shows that it is
    // disconnecting, and the worker's end, arriving later, disconnects it.
    EXPECT_EQ(m_window->ui_state(), UiState::DISCONNECTING) << "the click must not wait for the worker";
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::DISCONNECTED; }, 10s));
    EXPECT_EQ(ui().lblConnectionStatus->text(), "Not Connected");
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
    EXPECT_EQ(answers.questions().size(), 2);
    // Lines of their own after the transfer's dots, each with its time stamp.
    const QStringList lines = ui().activityConsole->toPlainText().split('\n');
    const auto line_ending = [&](const QString& text) {
        for (const QString& l : lines)
            if (l.startsWith('[') && l.endsWith("]\t" + text))
                return true;
        return false;
    };
    EXPECT_TRUE(line_ending("Disconnecting")) << lines.join('\n').toStdString();
    EXPECT_TRUE(line_ending("Update stopped: the module does not hold a complete image"))
        << lines.join('\n').toStdString();
    EXPECT_EQ(m_window->statusBar()->currentMessage(), "Not Connected");

    // Nothing half-done stays behind: the module answers a new connection.
    connect_to_sim();
}
