// The real window against the virtual module and the virtual BLE adapter, listed through the
// virtual port registry: connect through the list, identity, disconnect and reconnect, cancel,
// unplug, boot and console, a BLE adapter and a port of no known device.
#include "window_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>

using namespace quillark;
using namespace quillark::testing;

namespace {

// Adds to the fixture the steps the device tests share: choosing a port in the list, waiting for a
// window state and reading labels.
class WindowOnDevices : public WindowTest {
protected:
    // Refreshes the list and chooses the entry of `port`.
    void choose(const QString& port)
    {
        auto* combo = w<QComboBox>("comboBoxSerialDevice");
        w<QPushButton>("btnSerialPortsRefresh")->click();
        // Entries read "port: description", so the port is matched as a prefix. A failed assertion
        // here leaves this helper but not the calling test, which goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->findText(port, Qt::MatchStartsWith) >= 0; }, 10000));
        combo->setCurrentIndex(combo->findText(port, Qt::MatchStartsWith));
    }

    bool reaches(UiState s, int ms = 20000)
    {
        // Events are processed while waiting, so the window can act on what its worker reports.
        // Gives false when the state is not seen within `ms`.
        return QTest::qWaitFor([&] { return m_window->ui_state() == s; }, ms);
    }

    QString label(const char* name) const { return w<QLabel>(name)->text(); }

    QString write_log(const QByteArray& bytes)
    {
        // The file is closed when this function returns, so its bytes are on disk before the
        // simulator that gets the name is started.
        QFile f(path("log.bin"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

} // namespace

// One button serves as Connect, Cancel and Disconnect depending on the state, so the test clicks
// it again and again. It compares two endings: one the user asked for, which leaves no worker, and
// one caused by the device going away, which leaves a new worker running.
TEST_F(WindowOnDevices, ConnectShowsIdentityThenDisconnectAndReconnect)
{
    ChildProcess sim;
    const QString pty = start_sim(sim,
        { "module", "--id", "0A1B2C3D4E", "--log-file", write_log(QByteArray(64, '\x11')), "--c-interval-ms",
            "200" });
    MainWindow& win = make_window();
    choose(pty);
    EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->currentText(), pty + ": Tarvexa Module");

    w<QPushButton>("btnConnect")->click();
    // Checked without waiting, as the click itself changes the state and the button's text.
    // Reaching CONNECTED needs answers from the module and so is waited for.
    EXPECT_EQ(win.ui_state(), UiState::CONNECTING);
    EXPECT_EQ(w<QPushButton>("btnConnect")->text(), "Cancel");
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    EXPECT_EQ(w<QLineEdit>("lineEditDeviceId")->text(), "0A1B2C3D4E");
    EXPECT_EQ(w<QLineEdit>("lineEditRegCode")->text(), "QLRKSIM0000000000000000AB");
    EXPECT_EQ(label("lblModuleType"), "Tarvexa Module");
    EXPECT_EQ(label("lblConnectionStatus"), "Connected - Ready");
    EXPECT_TRUE(w<QPushButton>("btnBoot")->isEnabled());
    EXPECT_TRUE(activity().contains("Attempting to connecting to " + pty + "\n"));
    EXPECT_TRUE(activity().contains("Module ID: 0A1B2C3D4E\n"));
    EXPECT_TRUE(activity().contains("Connected\n"));
    // A connection that succeeds shows no dialog. This also makes the error after the unplug below
    // the first one recorded.
    EXPECT_TRUE(m_messages.empty());

    w<QPushButton>("btnConnect")->click(); // Disconnect
    ASSERT_TRUE(reaches(UiState::DISCONNECTED));
    EXPECT_EQ(label("lblConnectionStatus"), "Not Connected");
    EXPECT_EQ(win.serialWorker(), nullptr); // a requested end: no worker until the next Connect
    // The identity belongs to the connection, so the fields are emptied when it ends.
    EXPECT_TRUE(w<QLineEdit>("lineEditDeviceId")->text().isEmpty());
    EXPECT_EQ(label("lblModuleType"), "N/A");

    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    EXPECT_EQ(w<QLineEdit>("lineEditDeviceId")->text(), "0A1B2C3D4E");

    // The module goes away: the end was not asked for, so the status says so and a fresh
    // worker is ready at once, also after an earlier requested disconnection.
    SerialWorker* before = win.serialWorker();
    sim.kill();
    // Waits until the process is really gone, so that the time limit below covers just the window
    // noticing the loss.
    ASSERT_TRUE(sim.wait(std::chrono::seconds(10)));
    ASSERT_TRUE(reaches(UiState::DISCONNECTED, 30000));
    EXPECT_EQ(label("lblConnectionStatus"), "Connection Lost");
    ASSERT_NE(win.serialWorker(), nullptr);
    // The old pointer is compared and never dereferenced, since that worker may have been deleted
    // by now.
    EXPECT_NE(win.serialWorker(), before);
    EXPECT_TRUE(win.serialWorker()->isRunning());
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back().title, "Error");
}

TEST_F(WindowOnDevices, BootShowsTheConsoleUntilDisconnect)
{
    ChildProcess sim;
    QFile out(path("app.txt"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("hello from the module\nsecond line\n");
    // Closed before the simulator starts, so that both lines are in the file when it reads them.
    out.close();
    const QString pty
        = start_sim(sim, { "module", "--app-output", out.fileName(), "--app-interval-ms", "50" });
    MainWindow& win = make_window();
    choose(pty);
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();

    w<QPushButton>("btnBoot")->click();
    // The state and the status change within the click, before any console output has arrived.
    EXPECT_EQ(win.ui_state(), UiState::BOOTING);
    EXPECT_EQ(label("lblConnectionStatus"), "Connected - Device Running");
    auto* console = w<QPlainTextEdit>("consoleSerial");
    // Waits for the later of the two lines. Console text arrives in order, so the first line must
    // be there too and is checked without a wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return console->toPlainText().contains("second line"); }, 20000))
        << console->toPlainText().toStdString();
    EXPECT_TRUE(console->toPlainText().contains("hello from the module\n"));
    EXPECT_TRUE(activity().contains("Booting device\n"));

    w<QPushButton>("btnOutputClear")->click();
    // The console may be empty or hold text that came after clearing. What must be gone is the
    // first line directly followed by the start of the second.
    EXPECT_TRUE(console->toPlainText().isEmpty()
        || !console->toPlainText().contains("hello from the module\nsecond"));
    // The same button also disconnects while the device is running, and this counts as a requested
    // end: "Not Connected" and not "Connection Lost".
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::DISCONNECTED));
    EXPECT_EQ(label("lblConnectionStatus"), "Not Connected");
}

TEST_F(WindowOnDevices, ClosingWhileConnectedSavesSettingsAndStopsTheWorker)
{
    ChildProcess sim;
    const QString pty = start_sim(sim, { "module" });
    MainWindow& win = make_window();
    choose(pty);
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    // Gives the window a value to save, which is looked up in the settings store after closing.
    w<QLineEdit>("lineEditUserApp")->setText("/img/app.bin");
    // A QPointer becomes null when its object is deleted, so the worker can be checked after
    // close() whether or not it still exists.
    QPointer<SerialWorker> worker = win.serialWorker();
    EXPECT_TRUE(win.close());
    EXPECT_TRUE(worker.isNull() || !worker->isRunning());
    // Opened by organization and application name, which leads to the store in the test's own
    // directory that SetUp has set.
    EXPECT_EQ(QSettings("Tarvexa", "Quillark").value("path_user_app").toString(), "/img/app.bin");
    // Its end was asked for: no new worker, no "Connection Lost".
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, 10000)); // its end was handled
    EXPECT_EQ(win.serialWorker(), nullptr);
    EXPECT_NE(label("lblConnectionStatus"), "Connection Lost");
}

// The module stays silent, so the attempt cannot succeed before it is cancelled. The test waits
// for the progress text first, to be sure that the worker is in the middle of connecting.
TEST_F(WindowOnDevices, CancelWhileConnectingEndsTheAttempt)
{
    ChildProcess sim;
    const QString pty = start_sim(sim, { "module", "--silent" }); // the bootloader never answers
    MainWindow& win = make_window();
    choose(pty);
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return activity().contains("Connecting to Tarvexa Module... "); }, 10000));
    w<QPushButton>("btnConnect")->click(); // Cancel
    // The text is written by the click itself, ahead of the state change, which is waited for
    // next.
    EXPECT_TRUE(activity().contains(" cancelled\n"));
    ASSERT_TRUE(reaches(UiState::DISCONNECTED, 10000));
    // Unlike a requested disconnect, a cancelled attempt leaves a worker running, ready for the
    // next Connect.
    ASSERT_NE(win.serialWorker(), nullptr);
    EXPECT_TRUE(win.serialWorker()->isRunning());

    // The new worker connects as usual once the module answers.
    ChildProcess good;
    // The silent module is still running and both are in the same registry, so the new port has to
    // be chosen explicitly.
    const QString pty2 = start_sim(good, { "module" });
    choose(pty2);
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
}

TEST_F(WindowOnDevices, BleAdapterShowsItsPageAndNoModuleIdentity)
{
    ChildProcess sim;
    // An empty name gives the test's own directory, so whatever the adapter writes is removed with
    // it.
    const QString pty = start_sim(sim, { "ble", "--output-dir", path("") });
    MainWindow& win = make_window();
    choose(pty);
    EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->currentText(), pty + ": Tarvexa Tornsel BLE Adapter");
    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::CONNECTED)) << activity().toStdString();
    EXPECT_EQ(win.chipType(), CHIP_TYPE_BLE);
    // The fields for updating follow the chip type reported on connection, here the BLE page.
    EXPECT_EQ(w<QStackedWidget>("updateFieldsStack")->currentWidget()->objectName(), "updateBLEFieldsPage");
    EXPECT_TRUE(w<QLineEdit>("lineEditDeviceId")->text().isEmpty());
    EXPECT_TRUE(w<QLineEdit>("lineEditRegCode")->text().isEmpty());
    EXPECT_EQ(label("lblModuleType"), "Tarvexa Tornsel BLE Adapter");
    EXPECT_TRUE(w<QPushButton>("btnUpdate")->isEnabled());
    // Updating is offered for an adapter but booting is not, whereas a connected module has its
    // boot button enabled.
    EXPECT_FALSE(w<QPushButton>("btnBoot")->isEnabled());

    w<QPushButton>("btnConnect")->click();
    ASSERT_TRUE(reaches(UiState::DISCONNECTED));
    // The page stays until the next connection reports a chip type.
    EXPECT_EQ(w<QStackedWidget>("updateFieldsStack")->currentWidget()->objectName(), "updateBLEFieldsPage");
}

// The USB IDs given to the simulator match no known device. The port is still listed, as
// "Unknown", and is refused when the user tries to connect.
TEST_F(WindowOnDevices, PortOfNoKnownDeviceIsRefusedAndTheWindowReturnsToDisconnected)
{
    ChildProcess sim;
    const QString pty = start_sim(sim, { "module", "--vid", "0x1234", "--pid", "0x5678" });
    MainWindow& win = make_window();
    choose(pty);
    EXPECT_EQ(w<QComboBox>("comboBoxSerialDevice")->currentText(), pty + ": Unknown");
    w<QPushButton>("btnConnect")->click();
    // The refusal happens within the click, so the window is back in DISCONNECTED without any
    // waiting.
    EXPECT_EQ(win.ui_state(), UiState::DISCONNECTED);
    // Exactly one dialog: the refusal is not followed by a second message about a lost connection.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].title, "Error");
    // What the user can act on: which port, that it is no device we know, and its USB IDs.
    const QString text = pty
        + " is not a Tarvexa module or BLE adapter (USB ID 1234:5678), so Quillark cannot connect to it. "
          "Choose the port of your device, or \"Auto\" and plug the device in.";
    EXPECT_EQ(m_messages[0].text, text);
    // The activity log gets the same text as the dialog, with "Error: " in front.
    EXPECT_TRUE(activity().contains("Error: " + text + "\n"));
    EXPECT_EQ(label("lblConnectionStatus"), "Not Connected");
}
