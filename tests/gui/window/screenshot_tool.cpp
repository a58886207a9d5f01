// Takes a picture of the real window on a real display (run under Xvfb by
// run-screenshots.sh): a virtual module and a virtual BLE adapter are listed, the module is
// connected, booted, and its console shown. Usage: window_screenshots OUT.png light|dark [tab]
// [tab-to=NAME|backtab-to=NAME]: the last moves the keyboard focus from "Update Device" with
// Tab (or Shift+Tab) key presses until the control NAME has it, to show its focus frame.
#include "app_setup.h"
#include "child_process.h"
#include "main_window.h"
#include "port_enumerator.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace quillark;
using quillark::testing::ChildProcess;

namespace {

QString start(ChildProcess& p, const QString& ports, const QStringList& args)
{
    p.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
    p.start(QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark-sim"), args);
    return QString::fromLocal8Bit(p.read_stdout_line(std::chrono::seconds(20)));
}

int fail(const char* what)
{
    std::fprintf(stderr, "window_screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: window_screenshots OUT.png light|dark [tab index]");
    qputenv("QUILLARK_THEME", argv[2]);
    QApplication app(argc, argv);
    register_resources();
    Theme theme(app);
    set_application_icon(app);

    QTemporaryDir dir;
    const QString ports = dir.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QFile appOut(dir.filePath(QStringLiteral("app.txt")));
    appOut.open(QIODevice::WriteOnly);
    appOut.write(
        "Tarvexa module application 2.4.1 starting\nGNSS fix acquired: 3D, 9 satellites\n"
        "Satellite pass in 42 s, RSSI -97 dBm\nMessage queued: 48 bytes\nUplink sent, ack received\n");
    appOut.close();

    ChildProcess module;
    ChildProcess ble;
    const QString modulePort = start(module, ports,
        { "module", "--id", "0A1B2C3D4E", "--app-output", appOut.fileName(), "--app-interval-ms", "100" });
    start(ble, ports, { "ble", "--output-dir", dir.path() });

    MainWindowOptions options;
    const auto enumerator = std::make_shared<VirtualPortEnumerator>(ports);
    options.scan.enumerator = enumerator;
    options.serial.link.enumerator = enumerator;
    MainWindow window(nullptr, options);
    window.resize(980, 640);
    window.move(0, 0);
    window.show();
    auto* combo = window.findChild<QComboBox*>(QStringLiteral("comboBoxSerialDevice"));
    if (!QTest::qWaitFor([&] { return combo->count() >= 4; }, 20000)) {
        window.findChild<QPushButton*>(QStringLiteral("btnSerialPortsRefresh"))->click();
        if (!QTest::qWaitFor([&] { return combo->count() >= 4; }, 20000))
            return fail("the virtual devices were not listed");
    }
    combo->setCurrentIndex(combo->findText(modulePort, Qt::MatchStartsWith));
    window.findChild<QPushButton*>(QStringLiteral("btnConnect"))->click();
    if (!QTest::qWaitFor([&] { return window.ui_state() == UiState::CONNECTED; }, 30000))
        return fail("the module did not connect");
    const int tab = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0;
    if (tab == 1) {
        window.findChild<QPushButton*>(QStringLiteral("btnBoot"))->click();
        QTest::qWait(1500); // let a few console lines arrive
    }
    window.findChild<QTabWidget*>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
    if (argc > 4) {
        const QString how = QString::fromLocal8Bit(argv[4]);
        const bool forward = how.startsWith(QLatin1String("tab-to="));
        const QString target = how.section(QLatin1Char('='), 1);
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return fail("the window did not become active");
        window.findChild<QPushButton*>(QStringLiteral("btnUpdate"))->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 40 && QApplication::focusWidget()->objectName() != target; ++i) {
            if (forward)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        }
        if (QApplication::focusWidget()->objectName() != target)
            return fail("the keyboard did not reach the control");
    }
    QTest::qWait(300); // one more paint
    if (!window.grab().save(QString::fromLocal8Bit(argv[1])))
        return fail("cannot write the picture");
    window.close();
    return 0;
}
