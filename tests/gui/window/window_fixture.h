/*
 * Runs a real main window in isolation and lets a test drive it without a user. SetUp points
 * settings at a temporary directory and installs the dialog handlers; after that a test starts its
 * simulators, builds the window with make_window() and works on its widgets. Simulators and window
 * meet in the "ports" directory, where the first register and the second looks for devices.
 * Dialogs never wait for input: they are recorded and answered from m_answerOk and m_fileAnswers,
 * so answers must be set before the action that opens the dialog.
 */
#pragma once
// A MainWindow in a test: a private settings store and virtual port registry per test, modal
// dialogs answered through the dialog seam (and recorded), widgets found by object name, and
// the virtual devices started as child processes.
#include "app/common_dialogs.h"
#include "app/main_window.h"
#include "child_process.h"
#include "link/port_enumerator.h"
#include "qt_printers.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quillark::testing {

inline QString sim_program()
{
    // Unset and empty count alike, and both select the directory fixed at build time.
    if (qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR"))
        return QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark-sim");
    return bin_path(QStringLiteral("quillark-sim"));
}

// The text stays empty for a dialog that is not a message box.
struct ShownMessage {
    QString title;
    QString text;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set for both formats, so a QSettings of either kind stays inside the test's directory.
        // This must come before the window is built.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("settings"));
        QDir().mkpath(path("ports"));
        set_dialog_handler([this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_messages.push_back({ box->windowTitle(), box->text() });
                return int(m_answerOk ? QMessageBox::Ok : QMessageBox::Cancel);
            }
            m_messages.push_back({ d.windowTitle(), QString() });
            return int(QDialog::Rejected);
        });
        set_file_dialog_handler([this](const FileDialogRequest& r) {
            m_fileRequests.push_back(r);
            // With no answer queued the result is an empty path, as when the user cancels.
            if (m_fileAnswers.empty())
                return QString();
            const QString a = m_fileAnswers.front();
            m_fileAnswers.pop_front();
            return a;
        });
    }

    void TearDown() override
    {
        // The window goes first, while the handlers and the members they write to still exist, in
        // case closing it opens a dialog.
        m_window.reset();
        set_dialog_handler({});
        set_file_dialog_handler({});
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    MainWindowOptions options() const
    {
        MainWindowOptions o;
        // Scan and connection share one enumerator, so a port found in the list can also be opened
        // by the link.
        const auto ports = std::make_shared<VirtualPortEnumerator>(path("ports"));
        o.scan.enumerator = ports;
        o.serial.link.enumerator = ports;
        // A path that cannot be loaded keeps hardware attached to the test machine out of the
        // results.
        o.serial.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        o.scan.d2xx_library = o.serial.link.d2xx_library;
        return o;
    }

    // Builds the window and waits for its first device scan to end.
    MainWindow& make_window()
    {
        m_window = std::make_unique<MainWindow>(nullptr, options());
        // The detector's pointer becomes null when the scan has ended. On a timeout the test is
        // marked as failed but still gets the window.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->usbDetectorWorker() == nullptr; }, 10000));
        return *m_window;
    }

    template <class T> T* w(const char* name) const
    {
        T* found = m_window->findChild<T*>(QString::fromLatin1(name));
        // Reports a wrong name or type along with the name asked for. make_window() must have run
        // before.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    QString status() const { return m_window->statusBar()->currentMessage(); }
    QString activity() const { return w<QPlainTextEdit>("activityConsole")->toPlainText(); }

    // Starts a virtual device ("module" or "ble") registered in this test's registry and
    // returns its port path.
    QString start_sim(ChildProcess& sim, const QStringList& args)
    {
        sim.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), path("ports"));
        sim.start(sim_program(), args);
        // The simulator prints its port path as its first line of output. The path alone does not
        // prove that the port is registered, so the registry is polled until it lists it.
        const QString pty = QString::fromLocal8Bit(sim.read_stdout_line(std::chrono::seconds(20)));
        EXPECT_FALSE(pty.isEmpty()) << sim.all_stderr().toStdString();
        const VirtualPortEnumerator registry(path("ports"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const PortInfo& p : registry.list_ports())
                    if (p.device == pty)
                        return true;
                return false;
            },
            10000));
        return pty;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
    std::vector<ShownMessage> m_messages;
    bool m_answerOk = true;
    std::deque<QString> m_fileAnswers;
    std::vector<FileDialogRequest> m_fileRequests;
};

} // namespace quillark::testing
