// A picture of the Production window on a real display (run under Xvfb by run-screenshots.sh)
// while it programs eight virtual modules: four done (one of them a module ID programmed before,
// marked as a duplicate), one refusing the images, one unplugged mid-transfer, and two slow ones
// still programming. The window speaks the language of the locale the tool runs in.
// Usage: production_screenshots OUT.png light|dark
#include "app/app_setup.h"
#include "app/common_dialogs.h"
#include "app/production/production_window.h"
#include "app/translations.h"
#include "child_process.h"
#include "link/port_enumerator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

using namespace quillark;
using quillark::testing::ChildProcess;

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "production_screenshots: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: production_screenshots OUT.png light|dark");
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
    // In the language of the locale it runs in (LANG=de_DE.UTF-8 for German), as the program.
    install_translations(QString());

    struct Module {
        const char* id;
        QStringList extra;
    };
    const std::vector<Module> modules = {
        { "0A1B2C3D01", { "--location", "1-1.1:1.0" } },
        { "0A1B2C3D02", { "--location", "1-1.2:1.0" } },
        { "0A1B2C3D03", { "--location", "1-1.3:1.0", "--refuse-images", "-1" } },
        { "0A1B2C3D04", { "--location", "1-1.4:1.0" } },
        { "0A1B2C3D05", { "--location", "1-2.1:1.0", "--unplug-after-blocks", "40" } },
        { "0A1B2C3D06", { "--location", "1-2.2:1.0", "--baud", "115200", "--pace-input" } },
        { "0A1B2C3D07", { "--location", "1-2.3:1.0" } },
        { "0A1B2C3D08", { "--location", "1-2.4:1.0", "--baud", "115200", "--pace-input" } },
    };
    std::vector<std::unique_ptr<ChildProcess>> sims;
    for (const Module& m : modules) {
        auto sim = std::make_unique<ChildProcess>();
        sim->environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
        const QString out = dir.filePath(QString::fromLatin1(m.id));
        QDir().mkpath(out);
        sim->start(QStringLiteral(QUILLARK_GUI_TEST_BIN_DIR "/quillark-sim"),
            QStringList { "module", "--id", QString::fromLatin1(m.id), "--out-dir", out } + m.extra);
        if (sim->read_stdout_line(std::chrono::seconds(20)).isEmpty())
            return fail("a virtual module did not start");
        sims.push_back(std::move(sim));
    }
    const auto write = [&](const QString& name, int size) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, '\x5a'));
        return f.fileName();
    };
    const QString system = write(QStringLiteral("system-2.4.1.bin"), 160000);
    const QString user = write(QStringLiteral("app-2.4.1.bin"), 4000);
    const QString log = dir.filePath(QStringLiteral("line3.jsonl"));
    QFile earlier(log);
    earlier.open(QIODevice::WriteOnly);
    earlier.write("{\"module_id\":\"0A1B2C3D07\",\"outcome\":\"ok\"}\n");
    earlier.close();

    ProductionWindowOptions options;
    options.link.enumerator = std::make_shared<VirtualPortEnumerator>(ports);
    options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    ProductionWindow window(nullptr, options);
    window.findChild<QLineEdit*>(QStringLiteral("lineEditSystemImage"))->setText(system);
    window.findChild<QLineEdit*>(QStringLiteral("lineEditUserApp"))->setText(user);
    window.findChild<QLineEdit*>(QStringLiteral("lineEditLog"))->setText(log);
    window.resize(1180, 780);
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return fail("the window was not shown");
    if (!window.start())
        return fail(qPrintable(window.setup_message()));
    // Six finished, the two slow ones still on the wire.
    if (!QTest::qWaitFor([&] { return window.counters().programmed + window.counters().failed >= 6; }, 60000))
        return fail("the fast modules did not finish");
    QTest::qWait(1500);
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    // Closing asks about the modules still in progress: yes, abandon them.
    set_dialog_handler([](QDialog&) { return int(QMessageBox::Ok); });
    window.close();
    return saved ? 0 : fail("cannot save the picture");
}
