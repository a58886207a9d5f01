// Visits every window, tab, state and dialog of the program offscreen in a language and checks
// each text a person sees. In the pseudo-language every text must carry the markers (a text
// without them escaped translation) and fit; in each shipped language every text must fit. A
// new window or dialog is added to the walk with one entry in surfaces().
#include "text_walk.h"

#include "app/common_dialogs.h"
#include "app/main_window.h"
#include "app/production/production_window.h"
#include "app/rssi_view_dialog.h"
#include "app/sdk_select_dialog.h"
#include "app/translations.h"
#include "child_process.h"
#include "link/port_enumerator.h"
#include "release_packages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <vector>

namespace quillark::testing {
namespace {

// The names the glossary says are never translated.
QStringList untranslated_names()
{
    QStringList names;
    QFile glossary(QStringLiteral(QUILLARK_GLOSSARY));
    if (!glossary.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    bool in_names = false;
    while (!glossary.atEnd()) {
        const QString line = QString::fromUtf8(glossary.readLine()).trimmed();
        if (line == QLatin1String("[names]"))
            in_names = true;
        else if (in_names && !line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line;
    }
    return names;
}

// Translators installed for one test and removed after it.
class Translators {
public:
    bool add(const QString& path)
    {
        auto t = std::make_unique<QTranslator>();
        if (!t->load(path) || !QCoreApplication::installTranslator(t.get()))
            return false;
        m_installed.push_back(std::move(t));
        return true;
    }
    ~Translators()
    {
        for (auto& t : m_installed)
            QCoreApplication::removeTranslator(t.get());
    }

private:
    std::vector<std::unique_ptr<QTranslator>> m_installed;
};

// What a surface needs: the walk, a private place for files, and the window under test.
struct WalkContext {
    TextWalk& walk;
    QTemporaryDir& dir;
    std::deque<QString>& open_answers; // what the next file choosers to open a file return
};

struct Surface {
    const char* name;
    std::function<void(WalkContext&)> open_and_walk;
};

MainWindowOptions private_devices(const QString& dir)
{
    MainWindowOptions o;
    const auto ports = std::make_shared<VirtualPortEnumerator>(dir);
    o.scan.enumerator = ports;
    o.serial.link.enumerator = ports;
    o.serial.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    o.scan.d2xx_library = o.serial.link.d2xx_library;
    return o;
}

void show_and_settle(QWidget& w)
{
    w.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
}

// The main window at its first-run size: every tab in every state, for both kinds of device and
// both ways of choosing network information, then the messages its actions show.
void walk_main_window(WalkContext& c)
{
    QDir().mkpath(c.dir.filePath(QStringLiteral("ports")));
    MainWindow window(nullptr, private_devices(c.dir.filePath(QStringLiteral("ports"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.usbDetectorWorker() == nullptr; }, 10000));
    show_and_settle(window);

    // The first run's size fits the window: nothing forces it wider or taller.
    const QSize first_run(1200, 700);
    c.walk.check_room(QStringLiteral("main window / width"), window.windowTitle(),
        std::max(window.width(), window.minimumSizeHint().width()), first_run.width());
    c.walk.check_room(QStringLiteral("main window / height"), window.windowTitle(),
        std::max(window.height(), window.minimumSizeHint().height()), first_run.height());

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* mode = window.findChild<QComboBox*>(QStringLiteral("networkInfoModeComboBox"));
    ASSERT_TRUE(tabs && mode);
    for (const QString& chip : { CHIP_TYPE_MODULE, CHIP_TYPE_BLE }) {
        window.update_chip_type(chip);
        for (const int m : { int(LATEST_SDK2), int(MANUAL) }) {
            mode->setCurrentIndex(m);
            for (int s = int(UiState::DISCONNECTED); s <= int(UiState::LOG_PROCESSING); ++s) {
                window.set_ui_state(UiState(s));
                for (int t = 0; t < tabs->count(); ++t) {
                    tabs->setCurrentIndex(t);
                    QCoreApplication::processEvents();
                    c.walk.visit(&window,
                        QStringLiteral("main window (%1, mode %2, state %3, tab %4)")
                            .arg(chip)
                            .arg(m)
                            .arg(s)
                            .arg(t));
                }
            }
        }
    }

    // What the bootloader link says while connecting, as the serial worker relays it.
    window.set_ui_state(UiState::CONNECTING);
    for (const char* said : { "Please connect/reconnect the USB cable ", "Resetting Tarvexa device",
             "\nPlease reset the device" }) {
        window.worker_thread_update_connection_msg(QString::fromLatin1(said));
        c.walk.visit(&window, QStringLiteral("main window (connecting)"));
    }

    // The messages of the window's own actions, each walked while it is up.
    window.update_chip_type(CHIP_TYPE_MODULE);
    window.set_ui_state(UiState::CONNECTED);
    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(QLatin1String(name)); };
    window.connect_help_clicked();
    mode->setCurrentIndex(SKIP);
    window.perform_update(); // nothing chosen
    field("lineEditSystemImage")->setText(c.dir.filePath(QStringLiteral("missing-system.img")));
    window.perform_update(); // a system image without a user app: asked, answered Cancel
    field("lineEditUserApp")->setText(c.dir.filePath(QStringLiteral("missing-app.bin")));
    window.perform_update(); // files that are not there
    window.log_save_file();
    window.log_export_text_file();
    window.log_export_shown_entries();
    window.log_convert_rssi();
    window.log_purge();
    window.findChild<QPushButton*>(QStringLiteral("btnSystemImage"))->click();
    window.activity_save();

    // A signed release package open on the Update tab, in every state.
    ReleasePackages kit(c.dir.path());
    if (kit.available()) {
        QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
            .setValue(QStringLiteral("trusted_keys"), QStringList { kit.make_key(QStringLiteral("walk")) });
        QFile image(c.dir.filePath(QStringLiteral("walk-system.bin")));
        EXPECT_TRUE(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(3000, '\x33'));
        image.close();
        c.open_answers.push_back(kit.make(QStringLiteral("walk.qpkg"), QStringLiteral("1.2"),
            { QStringLiteral("--product"), QStringLiteral("Tarvexa T2"), QStringLiteral("--system"),
                image.fileName() },
            QStringLiteral("walk")));
        window.findChild<QPushButton*>(QStringLiteral("btnOpenPackage"))->click();
        EXPECT_NE(window.releasePackage(), nullptr);
        tabs->setCurrentIndex(0);
        for (const UiState s : { UiState::DISCONNECTED, UiState::CONNECTED, UiState::PROGRAMMING }) {
            window.set_ui_state(s);
            QCoreApplication::processEvents();
            c.walk.visit(&window, QStringLiteral("main window (release package, state %1)").arg(int(s)));
        }
        window.set_ui_state(UiState::CONNECTED);
        window.findChild<QPushButton*>(QStringLiteral("btnClosePackage"))->click();
    }
    window.findChild<QPushButton*>(QStringLiteral("btnOpenPackage"))->click(); // chooser cancelled
    auto* language = window.findChild<QComboBox*>(QStringLiteral("comboBoxLanguage"));
    ASSERT_NE(language, nullptr);
    language->setCurrentIndex(language->count() - 1);
    emit language->activated(language->count() - 1);
    set_language_setting(QString());
    window.close();
}

void walk_sdk_dialog(WalkContext& c)
{
    SDKSelectDialog dialog;
    show_and_settle(dialog);
    c.walk.visit(&dialog, QStringLiteral("network information version dialog"));
}

void walk_rssi_dialog(WalkContext& c)
{
    {
        RSSIViewDialog dialog(nullptr, { -120, -95, -101, -99 }, QStringLiteral("run.bin"));
        show_and_settle(dialog);
        c.walk.visit(&dialog, QStringLiteral("RSSI dialog"));
        dialog.save_file(); // the save dialog, then the note that the file was saved
    }
    RSSIViewDialog empty;
    show_and_settle(empty);
    c.walk.visit(&empty, QStringLiteral("RSSI dialog without values"));
    empty.save_file(); // "no data"
}

// The Production window at its first size: the set-up with every option on, each refusal of a
// set-up, an empty watch run, then a run on virtual modules (two done, one of them a module ID
// the result log holds already, one still programming) through Stop, the question on closing
// while a module is in progress, and the end of the run.
void walk_production_window(WalkContext& c)
{
    const QString ports = c.dir.filePath(QStringLiteral("production-ports"));
    QDir().mkpath(ports);
    ProductionWindowOptions options;
    options.link.enumerator = std::make_shared<VirtualPortEnumerator>(ports);
    options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    ProductionWindow window(nullptr, options);
    show_and_settle(window);
    const QSize first_size = window.size();
    c.walk.check_room(QStringLiteral("production window / width"), window.windowTitle(),
        std::max(window.width(), window.minimumSizeHint().width()), first_size.width());
    c.walk.check_room(QStringLiteral("production window / height"), window.windowTitle(),
        std::max(window.height(), window.minimumSizeHint().height()), first_size.height());

    const auto field = [&](const char* name) { return window.findChild<QLineEdit*>(QLatin1String(name)); };
    const auto check = [&](const char* name) { return window.findChild<QCheckBox*>(QLatin1String(name)); };
    const auto visit = [&](const QString& state) {
        QCoreApplication::processEvents();
        c.walk.visit(&window, QStringLiteral("production window (%1)").arg(state));
    };
    check("checkBoxCsv")->setChecked(true);
    check("checkBoxBoot")->setChecked(true);
    check("checkBoxPurge")->setChecked(true);
    visit(QStringLiteral("set-up"));
    // Every browse button: the open and save dialogs' titles and filters.
    for (QPushButton* browse :
        window.findChild<QGroupBox*>(QStringLiteral("groupSetup"))->findChildren<QPushButton*>())
        browse->click();

    // The refusals, each as the window shows it.
    for (const char* name : { "lineEditSystemImage", "lineEditUserApp", "lineEditNetworkInfo",
             "lineEditMerged", "lineEditLog", "lineEditCsv", "lineEditBootText" })
        field(name)->clear();
    check("checkBoxCsv")->setChecked(false);
    check("checkBoxBoot")->setChecked(false);
    check("checkBoxPurge")->setChecked(false);
    const auto refused = [&](const char* what) {
        EXPECT_FALSE(window.start()) << what;
        visit(QStringLiteral("refused: %1").arg(QLatin1String(what)));
    };
    refused("nothing chosen");
    field("lineEditSystemImage")->setText(c.dir.filePath(QStringLiteral("missing-system.bin")));
    refused("a file that is not there");
    check("checkBoxRequirePackage")->setChecked(true);
    refused("image files where only signed release packages are programmed");
    field("lineEditPackage")->setText(c.dir.filePath(QStringLiteral("release.qpkg")));
    refused("a release package and image files");
    field("lineEditPackage")->clear();
    check("checkBoxRequirePackage")->setChecked(false);
    const auto image = [&](const QString& name, int size) {
        QFile f(c.dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, '\x5a'));
        return f.fileName();
    };
    // Long enough for the slow module (115200 baud, about 9 s) to be still programming when the
    // fast ones are done.
    field("lineEditSystemImage")->setText(image(QStringLiteral("system.bin"), 90000));
    check("checkBoxBoot")->setChecked(true);
    refused("no text to wait for");
    check("checkBoxBoot")->setChecked(false);
    refused("no result log");
    const QString log = c.dir.filePath(QStringLiteral("line.jsonl"));
    field("lineEditLog")->setText(log);
    check("checkBoxCsv")->setChecked(true);
    refused("no CSV file");
    check("checkBoxCsv")->setChecked(false);
    refused("a system image without a user app"); // asked, answered Cancel
    field("lineEditUserApp")->setText(image(QStringLiteral("app.bin"), 2000));
    refused("no module port");

    // Watching with no module plugged in, then stopped.
    window.findChild<QRadioButton*>(QStringLiteral("radioWatch"))->setChecked(true);
    ASSERT_TRUE(window.start()) << window.setup_message().toStdString();
    visit(QStringLiteral("watching"));
    window.stop();
    visit(QStringLiteral("stopping"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 20000));
    visit(QStringLiteral("stopped"));
    window.findChild<QRadioButton*>(QStringLiteral("radioAllPorts"))->setChecked(true);

    // Three virtual modules; the result log holds the second one's ID already.
    QFile earlier(log);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("{\"module_id\":\"0000000f02\",\"outcome\":\"ok\"}\n");
    earlier.close();
    std::vector<std::unique_ptr<ChildProcess>> sims;
    for (const QStringList& args :
        { QStringList { "--id", "0000000f01" }, QStringList { "--id", "0000000f02" },
            QStringList { "--id", "0000000f03", "--baud", "115200", "--pace-input" } }) {
        auto sim = std::make_unique<ChildProcess>();
        sim->environment().insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
        const QString out = c.dir.filePath(args[1]);
        QDir().mkpath(out);
        sim->start(bin_path(QStringLiteral("quillark-sim")),
            QStringList { QStringLiteral("module"), QStringLiteral("--out-dir"), out } + args);
        ASSERT_FALSE(sim->read_stdout_line(std::chrono::seconds(20)).isEmpty())
            << sim->all_stderr().toStdString();
        sims.push_back(std::move(sim));
    }
    const VirtualPortEnumerator registry(ports);
    ASSERT_TRUE(QTest::qWaitFor([&] { return registry.list_ports().size() == sims.size(); }, 10000));
    ASSERT_TRUE(window.start()) << window.setup_message().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.counters().programmed >= 2; }, 60000));
    ASSERT_TRUE(window.running());
    visit(QStringLiteral("running"));
    window.stop(); // the slow one is finished, no new one starts
    visit(QStringLiteral("finishing"));
    window.close(); // asked, answered Cancel: the window stays
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.running(); }, 60000));
    EXPECT_EQ(window.counters().programmed, 3);
    EXPECT_EQ(window.counters().duplicates, 1);
    visit(QStringLiteral("run ended"));
    window.close();
}

// Every window and dialog of the program. Dialogs that a surface opens through the dialog seam
// are walked by the seam's handler; other top-level windows left open are walked at the end.
const std::vector<Surface>& surfaces()
{
    static const std::vector<Surface> all {
        { "main window", walk_main_window },
        { "network information version dialog", walk_sdk_dialog },
        { "RSSI dialog", walk_rssi_dialog },
        { "Production window", walk_production_window },
    };
    return all;
}

class TranslationWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(
            QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    }
    void TearDown() override
    {
        set_dialog_handler({});
        set_file_dialog_handler({});
    }

    // Runs every surface with `walk`, walking each dialog the seam is asked to run.
    void walk_everything(TextWalk& walk)
    {
        set_dialog_handler([&](QDialog& dialog) {
            show_and_settle(dialog);
            walk.visit(&dialog, QStringLiteral("dialog \"%1\"").arg(dialog.windowTitle()));
            m_dialogTitles << dialog.windowTitle();
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                for (const QAbstractButton* b : box->buttons())
                    m_messageButtons << b->text().remove(QLatin1Char('&'));
                dialog.hide();
                return int(
                    box->standardButtons() & QMessageBox::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
            }
            dialog.hide();
            return int(QDialog::Rejected);
        });
        set_file_dialog_handler([&](const FileDialogRequest& request) {
            walk.check_file_dialog(QStringLiteral("file dialog"), request.title, request.filter);
            ++m_fileDialogs;
            if (request.kind == FileDialogKind::Open && !m_openAnswers.empty()) {
                const QString answer = m_openAnswers.front();
                m_openAnswers.pop_front();
                return answer;
            }
            return request.kind == FileDialogKind::Save
                ? m_dir.filePath(QStringLiteral("saved-%1.log").arg(m_fileDialogs))
                : QString();
        });
        WalkContext context { walk, m_dir, m_openAnswers };
        for (const Surface& surface : surfaces()) {
            SCOPED_TRACE(surface.name);
            surface.open_and_walk(context);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                walk.visit(w, QStringLiteral("window \"%1\"").arg(w->windowTitle()));
    }

    QTemporaryDir m_dir;
    QStringList m_dialogTitles;
    QStringList m_messageButtons; // the texts of the message boxes' buttons
    int m_fileDialogs = 0;
    std::deque<QString> m_openAnswers;
};

TEST_F(TranslationWalk, PseudoLanguageLeavesNoTextUntranslatedOrCut)
{
    Translators translators;
    ASSERT_TRUE(translators.add(QStringLiteral(QUILLARK_PSEUDO_QM)));
    TextWalk walk(true, untranslated_names());
    walk_everything(walk);

    EXPECT_GT(walk.texts_checked(), 500);
    // The dialogs the actions open: help, errors, questions, the saved-file notes, the language.
    EXPECT_GE(m_dialogTitles.size(), 10) << m_dialogTitles.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(m_fileDialogs, 3); // a browse button, the activity export, the RSSI save
    EXPECT_TRUE(walk.untranslated().isEmpty()) << walk.untranslated().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(walk.cut().isEmpty()) << walk.cut().join(QLatin1Char('\n')).toStdString();
}

// Each shipped language with Qt's own translations where the system has them: nothing cut, and
// the window's and Qt's texts both in the language (the error title, Qt's Cancel button).
struct Shipped {
    const char* code;
    const char* error_title;
    const char* qt_cancel;
};

void PrintTo(const Shipped& language, std::ostream* out)
{
    *out << language.code;
}

class ShippedLanguageWalk : public TranslationWalk, public ::testing::WithParamInterface<Shipped> { };

TEST_P(ShippedLanguageWalk, LeavesNoTextCut)
{
    const QString code = QString::fromLatin1(GetParam().code);
    Translators translators;
    ASSERT_TRUE(
        translators.add(QDir(translations_dir()).filePath(QStringLiteral("quillark_%1.qm").arg(code))));
    const QString qt_own = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                               .filePath(QStringLiteral("qtbase_%1.qm").arg(code));
    const bool with_qt = QFile::exists(qt_own) && translators.add(qt_own);
    TextWalk walk(false, untranslated_names());
    walk_everything(walk);

    EXPECT_GT(walk.texts_checked(), 500);
    EXPECT_TRUE(walk.cut().isEmpty()) << walk.cut().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_dialogTitles.contains(QString::fromUtf8(GetParam().error_title)))
        << m_dialogTitles.join(QLatin1Char(' ')).toStdString();
    if (with_qt) {
        EXPECT_TRUE(m_messageButtons.contains(QString::fromUtf8(GetParam().qt_cancel)))
            << m_messageButtons.join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedLanguageWalk,
    ::testing::Values(Shipped { "de", "Fehler", "Abbrechen" }, Shipped { "fr", "Erreur", "Annuler" },
        Shipped { "es", "Error", "Cancelar" }, Shipped { "ja", "エラー", "キャンセル" },
        Shipped { "zh_CN", "错误", "取消" }),
    [](const ::testing::TestParamInfo<Shipped>& info) { return std::string(info.param.code); });

} // namespace
} // namespace quillark::testing
