#pragma once
// The real MainWindow, offscreen, against the virtual devices: each test gets its own settings
// store (temporary HOME), its own virtual port registry, its own virtual module (or BLE
// adapter) and answers for every modal dialog.
#include "app/main_window.h"
#include "child_process.h"
#include "dialog_answers.h"
#include "link/port_enumerator.h"
#include "qt_printers.h"
#include "test_files.h"
#include "ui_main_window.h"
#include "wait.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace quillark::testing {

class WindowOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A settings store of its own, so no test sees another's (or the user's) settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path("settings"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path("settings"));
        QDir().mkpath(path("ports"));
        QDir().mkpath(path("out"));
    }

    void TearDown() override
    {
        m_window.reset(); // closes the connection before the device goes away
        if (m_sim) {
            m_sim->terminate();
            m_sim->wait(std::chrono::seconds(10));
        }
        if (HasFailure() && !m_log.isEmpty())
            std::printf("--- activity log\n%s\n", m_log.toStdString().c_str());
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        write_file(path(name), bytes);
        return path(name);
    }

    // Starts `quillark-sim <kind>` registered in this test's registry; returns its terminal.
    QString start_sim(const QString& kind, const QStringList& extra = {})
    {
        m_sim = std::make_unique<ChildProcess>();
        QStringList args { kind };
        if (kind == QLatin1String("module"))
            args << "--out-dir" << path("out") << "--trace" << path("trace.jsonl");
        m_pty = start_virtual_device(*m_sim, args + extra, path("ports"));
        EXPECT_FALSE(m_pty.isEmpty()) << m_sim->all_stderr().toStdString();
        return m_pty;
    }

    MainWindowOptions options() const
    {
        MainWindowOptions o;
        const auto registry = std::make_shared<VirtualPortEnumerator>(path("ports"));
        o.serial.link.enumerator = registry;
        o.serial.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        o.scan.enumerator = registry;
        o.scan.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
        return o;
    }

    Ui::main& ui() const { return *m_window->ui(); }

    void open_window()
    {
        m_window = std::make_unique<MainWindow>(nullptr, options());
        m_window->show();
    }

    // Opens the window, picks the virtual device from the scanned list and connects.
    void connect_to_sim()
    {
        if (!m_window)
            open_window();
        QComboBox* box = ui().comboBoxSerialDevice;
        int index = -1;
        ASSERT_TRUE(wait_for([&] {
            index = box->findText(m_pty, Qt::MatchStartsWith);
            if (index < 0 && !m_window->usbDetectorWorker())
                m_window->usb_detect_init(); // registered after the first scan
            return index >= 0;
        })) << "the virtual device is not listed";
        box->setCurrentIndex(index);
        ui().btnConnect->click();
        ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::CONNECTED; }))
            << "not connected; errors: " << answers.errors().join('|').toStdString();
    }

    QString activity() const { return ui().activityConsole->toPlainText(); }

    // Commands the virtual module received, in order, from its trace.
    QStringList module_commands() const
    {
        QStringList out;
        for (const QJsonObject& o : read_json_lines(path("trace.jsonl")))
            if (o.value("event").toString() == "command")
                out << o.value("command").toString();
        return out;
    }

    QTemporaryDir m_dir;
    DialogAnswers answers;
    std::unique_ptr<ChildProcess> m_sim;
    QString m_pty;
    std::unique_ptr<MainWindow> m_window;
    QString m_log;
};

} // namespace quillark::testing
