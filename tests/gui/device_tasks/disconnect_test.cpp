// Disconnecting while the window programs a large image: the window is back to "Not Connected"
// at once, without waiting for the transfer, and the module takes a new connection.
#include "window_on_sim.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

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

    QElapsedTimer t;
    t.start();
    ui().btnConnect->click(); // Disconnect
    EXPECT_LT(t.elapsed(), 100) << "the click must not wait for the worker";
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::DISCONNECTED; }, 10s));
    EXPECT_LT(t.elapsed(), 1000) << "from Disconnect to DISCONNECTED";
    EXPECT_EQ(ui().lblConnectionStatus->text(), "Not Connected");
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();

    // Nothing half-done stays behind: the module answers a new connection.
    connect_to_sim();
}
