// Takes a picture of the real window on a real display (run under Xvfb by
// run-screenshots.sh): a virtual module and a virtual BLE adapter are listed, the module is
// connected, booted, and its console shown; on the "Device Logs" tab (2) a week of a module's
// log is on show, cut short inside its last record, and "rssi" pictures the RSSI view of that log
// ("rssi-empty": of no values); "package" shows the Update tab with a signed release package open.
// The window speaks the language of the locale the tool runs in.
// Usage: window_screenshots OUT.png light|dark [tab index|rssi|rssi-empty] [tab-to=NAME|backtab-to=NAME]:
// the last moves the keyboard focus from "Update Device" with Tab (or Shift+Tab) key presses
// until the control NAME has it, to show its focus frame.
#include "app/app_setup.h"
#include "app/common_dialogs.h"
#include "app/log_table_model.h"
#include "app/main_window.h"
#include "app/rssi_view_dialog.h"
#include "app/translations.h"
#include "child_process.h"
#include "link/port_enumerator.h"
#include "log_records.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/stat.h>

using namespace quillark;
using quillark::testing::ChildProcess;

namespace {

QString start(ChildProcess& p, const QString& ports, const QStringList& args)
{
    p.environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
    p.start(QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark-sim"), args);
    return QString::fromLocal8Bit(p.read_stdout_line(std::chrono::seconds(20)));
}

QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A week of a module's life: satellite statistics and the application's RSSI readings (user
// code 72) every 20 minutes or so, hourly state dumps, a few resets and faults.
QByteArray week_of_log()
{
    using quillark::testing::log_record;
    std::mt19937 rng(42);
    QByteArray log;
    quint32 t = 1709251200; // 2024-03-01 00:00:00 UTC
    int rssi = -100;
    quint32 uptime = 0;
    for (int i = 0; t < 1709251200 + 7 * 86400; ++i) {
        t += 900 + rng() % 900;
        uptime += 1;
        rssi = std::clamp(rssi + int(rng() % 11) - 5, -128, -72);
        log += log_record(t, 200, u32(quint32(qint32(rssi))));
        QByteArray stats = u32(t - 30);
        for (quint16 v : { quint16(4 + rng() % 3), quint16(3 + rng() % 2), quint16(rng() % 2), quint16(2) }) {
            QByteArray w(2, '\0');
            qToLittleEndian(v, w.data());
            stats += w;
        }
        log += log_record(t + 2, 383, stats);
        if (i % 3 == 0) {
            QByteArray dump;
            for (quint32 v : { 3u, uptime, t - 600, 310u, 0u, 0u, 12u, 9000u + uptime, 1u, 40u + uptime, 7u })
                dump += u32(v);
            log += log_record(t + 5, 13, dump);
        }
        if (rng() % 40 == 0) {
            log += log_record(t + 7, 2, u32(12) + u32(0x0800F1C4) + u32(0x0800A233));
            log += log_record(t + 8, 12, u32(7));
            log += log_record(t + 9, 6, QByteArray::fromHex("efcdab8967452301") + u32(0x020401));
        }
        if (rng() % 90 == 0)
            log += log_record(t + 11, 7, u32(0x08004A1E) + u32(218));
    }
    return log;
}

// Runs `program` to its end; false when it failed.
bool run(const QString& program, const QStringList& args)
{
    ChildProcess p;
    p.start(program, args);
    p.close_stdin();
    return p.wait(std::chrono::seconds(30)) && p.exit_code() == 0;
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
    // In the language of the locale it runs in (LANG=de_DE.UTF-8 for German), as the program.
    install_translations(QString());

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
    const QString what = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("0");
    if (what == QLatin1String("rssi") || what == QLatin1String("rssi-empty")) {
        const QByteArray log = what == QLatin1String("rssi") ? week_of_log() : QByteArray();
        RSSIViewDialog dialog(&window, find_rssi_values(log), QStringLiteral("week.bin"));
        dialog.resize(760, 560);
        dialog.show();
        QTest::qWait(500);
        const bool saved = dialog.grab().save(QString::fromLocal8Bit(argv[1]));
        dialog.close();
        window.close();
        return saved ? 0 : fail("cannot write the picture");
    }
    if (what == QLatin1String("refusal")) {
        // The error dialog over the window when a FIFO is given as the user application.
        const QString fifo = dir.filePath(QStringLiteral("app.bin"));
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
            return fail("cannot make a FIFO");
        window.findChild<QComboBox*>(QStringLiteral("networkInfoModeComboBox"))->setCurrentIndex(2);
        window.findChild<QLineEdit*>(QStringLiteral("lineEditUserApp"))->setText(fifo);
        bool saved = false;
        QTimer::singleShot(800, [&] {
            saved = window.screen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1]));
            if (QWidget* dialog = QApplication::activeModalWidget())
                dialog->close();
        });
        window.findChild<QPushButton*>(QStringLiteral("btnUpdate"))->click();
        window.close();
        return saved ? 0 : fail("cannot write the picture");
    }
    if (what == QLatin1String("package")) {
        // A release signed with a key of the user's, made as a release engineer makes one.
        const QString tool = QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark-package");
        const QString pkg = dir.filePath(QStringLiteral("tarvexa-t2-2.4.1.qpkg"));
        for (const auto& [name, size] : { std::pair { "system.bin", 240000 }, { "user.bin", 61000 } }) {
            QFile f(dir.filePath(QLatin1String(name)));
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(size, '\x5a'));
        }
        if (!run(QStringLiteral("minisign"),
                { "-G", "-W", "-f", "-p", dir.filePath("release.pub"), "-s", dir.filePath("release.key") })
            || !run(tool,
                { "create", "-o", pkg, "--version", "2.4.1", "--product", "Tarvexa T2", "--module-type",
                    "Tarvexa Module", "--system", dir.filePath("system.bin"), "--user",
                    dir.filePath("user.bin") })
            || !run(tool, { "sign", pkg, "-s", dir.filePath("release.key") }))
            return fail("cannot make the release package");
        QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
            .setValue(QStringLiteral("trusted_keys"), QStringList { dir.filePath("release.pub") });
        set_file_dialog_handler([pkg](const FileDialogRequest&) { return pkg; });
        window.findChild<QPushButton*>(QStringLiteral("btnOpenPackage"))->click();
        set_file_dialog_handler({});
        if (!window.releasePackage())
            return fail("the release package was not opened");
    }
    const int tab = what == QLatin1String("package") ? 0 : what.toInt();
    if (tab == 2) {
        // The week's log as a module dumps it when the dump breaks off inside a record.
        QByteArray cut = quillark::testing::log_record(1709856000, 3, QByteArray(48, '\x01'));
        cut.truncate(30);
        window.apply_log_data(week_of_log() + cut);
    }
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
