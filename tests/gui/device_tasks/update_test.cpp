// Programming from the real window into the virtual module: network information downloaded
// over HTTPS from a local server with a throw-away CA, chosen by hand or skipped, the checks
// before anything is sent, the four progress bars and what follows a completed update.
#include "app/sdk_select_dialog.h"
#include "link/merged_image.h"
#include "link/tarvexa_module_update.h"
#include "local_http_server.h"
#include "test_env.h"
#include "test_images.h"
#include "test_pki.h"
#include "window_on_sim.h"
#include "workers/serial_worker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QtEndian>
#include <sys/stat.h>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

class Update : public WindowOnSim {
protected:
    void SetUp() override
    {
        WindowOnSim::SetUp();
        m_host.emplace("QUILLARK_STATIC_FILE_HOST", "https://127.0.0.1:1"); // replaced by serve()
        m_ca.emplace("QUILLARK_EXTRA_CA_FILE", TestPki::shared().ca_file().toLocal8Bit());
        // The window's temporary files go to a directory of this test, where they can be counted.
        QDir().mkpath(path("tmp"));
        m_tmp.emplace("TMPDIR", path("tmp").toLocal8Bit());
    }
    void TearDown() override
    {
        WindowOnSim::TearDown();
        m_server.reset();
        m_tmp.reset();
    }

    // Every file in the temporary directory, the downloader's own temporary files included.
    QStringList temp_files() const
    {
        return QDir(path("tmp")).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // An HTTPS file host with the throw-away CA's certificate.
    void serve(Handler handler)
    {
        m_server = std::make_unique<LocalHttpServer>(std::move(handler), TestPki::shared().server_identity());
        m_host.reset();
        m_host.emplace("QUILLARK_STATIC_FILE_HOST", m_server->base_url().toLocal8Bit());
    }

    // Progress dialogs run for real; `while_open` acts on them once shown.
    void run_progress_dialogs(std::function<void(QProgressDialog&)> while_open = {})
    {
        answers.other = [this, while_open](QDialog& dialog) {
            auto* progress = qobject_cast<QProgressDialog*>(&dialog);
            if (!progress)
                return int(QDialog::Rejected);
            ++m_progressDialogs;
            m_progressLabel = progress->labelText();
            m_cancelText
                = progress->findChild<QPushButton*>() ? progress->findChild<QPushButton*>()->text() : "";
            if (while_open)
                QTimer::singleShot(0, progress, [progress, while_open] { while_open(*progress); });
            return progress->exec();
        };
    }

    void set_mode(NetworkInfoModeOption mode) { ui().networkInfoModeComboBox->setCurrentIndex(int(mode)); }
    // Updates with the network information skipped; false when nothing was programmed in time.
    bool update_skipping_network_info()
    {
        set_mode(SKIP);
        ui().btnUpdate->click();
        return wait_for(
            [&] { return m_window->ui_state() == UiState::CONNECTED && !images_programmed().isEmpty(); },
            60s);
    }

    QStringList images_programmed() const
    {
        QStringList out;
        for (const QJsonObject& o : read_json_lines(path("trace.jsonl")))
            if (o.value("event").toString() == "image")
                out << o.value("command").toString();
        return out;
    }

    std::optional<ScopedEnv> m_host;
    std::optional<ScopedEnv> m_ca;
    std::optional<ScopedEnv> m_tmp;
    std::unique_ptr<LocalHttpServer> m_server;
    int m_progressDialogs = 0;
    QString m_progressLabel;
    QString m_cancelText;
};

TEST_F(Update, MergedSystemImageUserAppAndDownloadedNetworkInfo)
{
    const QByteArray sys1 = pattern(3000, 1), sys2 = pattern(700, 2), app = pattern(1500, 3);
    const QByteArray netinfo = pattern(900, 4);
    serve([&](const RecordedRequest&) { return ok(netinfo); });
    start_sim("module");
    connect_to_sim();

    ui().lineEditSystemImage->setText(write(
        "fw/system.bin", merged_part(FILE_TYPE_SYS_IMG, sys1) + merged_part(FILE_TYPE_SYS_IMG_2, sys2)));
    ui().lineEditUserApp->setText(write("fw/app.bin", app));
    set_mode(LATEST_SDK2);
    ui().checkBoxAutoBoot->setChecked(true);
    ui().checkBoxAutoPurge->setChecked(true);
    run_progress_dialogs();

    // Follow the system image bar's maxima: one per part of the merged file.
    std::vector<int> system_maxima;
    QObject::connect(ui().progressBarSystemImage, &QProgressBar::valueChanged, m_window.get(), [&](int) {
        const int max = ui().progressBarSystemImage->maximum();
        if (system_maxima.empty() || system_maxima.back() != max)
            system_maxima.push_back(max);
    });

    ui().btnUpdate->click();
    EXPECT_EQ(m_progressDialogs, 1);
    EXPECT_EQ(m_progressLabel, "Downloading Network Info...");
    EXPECT_EQ(m_cancelText, "Cancel Download");
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::BOOTING; }, 120s))
        << "errors: " << answers.errors().join('|').toStdString();

    // Byte for byte what the module stored.
    EXPECT_EQ(read_file(path("out/a4000.bin")), padded(sys1));
    EXPECT_EQ(read_file(path("out/S.bin")), padded(sys2));
    EXPECT_EQ(read_file(path("out/s.bin")), padded(app));
    EXPECT_EQ(read_file(path("out/o.bin")), padded(netinfo));
    ASSERT_EQ(m_server->requests().size(), 1u);
    EXPECT_EQ(m_server->requests()[0].target, "/n2/ModuleNetworkConfig");

    // Bars at their maxima; the merged file's parts each had their own.
    for (QProgressBar* bar :
        { ui().progressBarSystemImage, ui().progressBarUserApp, ui().progressBarNetworkInfo }) {
        EXPECT_FALSE(bar->isHidden()) << bar->objectName().toStdString();
        EXPECT_EQ(bar->value(), bar->maximum()) << bar->objectName().toStdString();
    }
    EXPECT_EQ(ui().progressBarUserApp->maximum(), SerialWorker::get_rounded_xmodem_file_size(app.size()));
    EXPECT_EQ(system_maxima,
        std::vector<int>({ int(SerialWorker::get_rounded_xmodem_file_size(sys1.size())),
            int(SerialWorker::get_rounded_xmodem_file_size(sys2.size())) }));
    EXPECT_TRUE(ui().progressBarBLE->isHidden());

    // Automatic purge, then boot: the Device Output tab shows the running module.
    EXPECT_EQ(ui().tabWidget->currentWidget(), ui().tabDeviceOutput);
    // BOOTING comes with the boot request; the module sees the command a moment later.
    ASSERT_TRUE(wait_for([&] { return module_commands().contains("b"); }, 30s))
        << module_commands().join(' ').toStdString();
    const QStringList commands = module_commands();
    ASSERT_TRUE(commands.contains("!")) << commands.join(' ').toStdString();
    EXPECT_LT(commands.lastIndexOf("!"), commands.lastIndexOf("b"));
    ASSERT_TRUE(wait_for([&] { return !ui().consoleSerial->toPlainText().isEmpty(); }));
    EXPECT_EQ(m_window->ui_state(), UiState::BOOTING); // the purge's end does not undo BOOTING

    const QRegularExpression line(
        "Downloading latest SDK 2 network information to temp file (\\S+) \\.\\.\\. done\n");
    const auto match = line.match(activity());
    ASSERT_TRUE(match.hasMatch()) << activity().toStdString();
    EXPECT_EQ(read_file(match.captured(1)), netinfo); // the temporary file stays
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
}

TEST_F(Update, CancelledOrFailedDownloadProgramsNothing)
{
    serve([&](const RecordedRequest& r) {
        if (r.target.startsWith("/access_nodes"))
            return with_status(404);
        return ok(pattern(5000, 5), true, /*hold=*/true);
    });
    start_sim("module");
    connect_to_sim();
    ui().lineEditUserApp->setText(write("app.bin", pattern(500, 6)));

    // Cancel while the server holds its answer.
    set_mode(LATEST_SDK2);
    run_progress_dialogs([](QProgressDialog& dialog) { dialog.cancel(); });
    ui().btnUpdate->click();
    EXPECT_EQ(m_progressDialogs, 1);
    EXPECT_TRUE(activity().contains(" ... cancelled\n")) << activity().toStdString();
    EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);
    m_server->release_held();
    EXPECT_TRUE(wait_for([&] { return temp_files().isEmpty(); }, 10s))
        << temp_files().join(' ').toStdString();

    // A 404 from the legacy location: an error dialog, the window stays CONNECTED.
    set_mode(LATEST_SDK1);
    run_progress_dialogs();
    ui().btnUpdate->click();
    EXPECT_EQ(answers.errors(), QStringList { "400: File does not exist" });
    EXPECT_TRUE(activity().contains("Downloading latest SDK 1 (Legacy) network information to temp file "));
    EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);
    EXPECT_EQ(temp_files(), QStringList {});

    EXPECT_TRUE(images_programmed().isEmpty());

    // The worker takes requests in order: once a later update has programmed the user
    // application, any request the failed downloads had sent by mistake has reached the module.
    ASSERT_TRUE(update_skipping_network_info()) << answers.errors().join('|').toStdString();
    EXPECT_EQ(images_programmed(), QStringList { "s" });
    EXPECT_TRUE(module_commands().filter(QRegularExpression("^(a4000|o|S)$")).isEmpty());
}

// The user gives up on a slow download halfway: its temporary file goes, nothing is programmed,
// and the module is still connected, ready for the next update.
TEST_F(Update, CancelDuringASlowDownloadLeavesNoFileAndStaysConnected)
{
    const QByteArray netinfo = pattern(300000, 13);
    serve([&](const RecordedRequest&) {
        CannedResponse slow = ok(netinfo);
        slow.pause_body_after = 100000; // the rest comes only after release_held()
        return slow;
    });
    start_sim("module");
    connect_to_sim();
    const QByteArray app = pattern(700, 14);
    ui().lineEditUserApp->setText(write("app.bin", app));

    for (const NetworkInfoModeOption mode : { LATEST_SDK2, LATEST_SDK1 }) {
        SCOPED_TRACE(int(mode));
        set_mode(mode);
        int value_at_cancel = -1;
        QStringList files_at_cancel;
        run_progress_dialogs([&](QProgressDialog& dialog) {
            // Cancel once part of the body has arrived and been written.
            EXPECT_TRUE(wait_for([&] { return dialog.value() > 0; }, 30s));
            value_at_cancel = dialog.value();
            files_at_cancel = temp_files();
            dialog.cancel();
        });
        ui().btnUpdate->click();
        EXPECT_GT(value_at_cancel, 0);
        EXPECT_LT(value_at_cancel, 100);
        EXPECT_FALSE(files_at_cancel.isEmpty()) << "the download had its file when cancelled";
        EXPECT_TRUE(activity().endsWith(" ... cancelled\n")) << activity().toStdString();
        // The download thread may still be ending when the dialog has closed; the file goes
        // with it.
        EXPECT_TRUE(wait_for([&] { return temp_files().isEmpty(); }, 30s))
            << temp_files().join(' ').toStdString();
        EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);
        EXPECT_EQ(ui().lblConnectionStatus->text(), "Connected - Ready");
        EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
        m_server->release_held(); // the rest of the body finds nobody listening
    }
    EXPECT_EQ(temp_files(), QStringList {});

    // Still connected: the next update programs the user application, and nothing else: the
    // worker takes requests in order, so one the cancelled downloads had sent by mistake would
    // have reached the module first.
    ASSERT_TRUE(update_skipping_network_info()) << answers.errors().join('|').toStdString();
    EXPECT_EQ(images_programmed(), QStringList { "s" });
    EXPECT_EQ(read_file(path("out/s.bin")), padded(app));
}

TEST_F(Update, ChecksBeforeProgramming)
{
    start_sim("module");
    connect_to_sim();
    const QString app = write("app.bin", pattern(300, 7));
    const QString sys = write("sys.bin", pattern(400, 8));
    const QString missing = path("nowhere/missing.bin");
    const QString question
        = "Programming a system image may overwrite the existing user app, and no new user app "
          "has been specified. Are you sure you want to continue?";
    // Files that are not images are refused with the reason, before anything reaches the worker.
    const QString fifo = path("fifo.bin");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = write("empty.bin", {});
    const QString repeated = write("repeated.bin",
        merged_part(FILE_TYPE_USER_APP, pattern(50, 1)) + merged_part(FILE_TYPE_USER_APP, "x"));

    struct Case {
        const char* what;
        NetworkInfoModeOption mode;
        QString sys, app, net;
        QMessageBox::StandardButton answer;
        QStringList errors;
        QStringList questions;
    };
    const Case cases[] {
        { "nothing selected", SKIP, "", "", "", QMessageBox::Ok, { "No updates selected" }, {} },
        { "manual mode, empty field", MANUAL, "", "", "", QMessageBox::Ok, { "No updates selected" }, {} },
        { "system image alone, cancelled", SKIP, sys, "", "", QMessageBox::Cancel, {}, { question } },
        { "missing system image", SKIP, missing, app, "", QMessageBox::Ok,
            { "File not found: " + missing + ": No such file or directory" }, {} },
        { "missing user app", SKIP, "", missing, "", QMessageBox::Ok,
            { "File not found: " + missing + ": No such file or directory" }, {} },
        { "missing network info", MANUAL, "", app, missing, QMessageBox::Ok,
            { "File not found: " + missing + ": No such file or directory" }, {} },
        { "missing system image, after the question", SKIP, missing, "", "", QMessageBox::Ok,
            { "File not found: " + missing + ": No such file or directory" }, { question } },
        { "FIFO as user app", SKIP, "", fifo, "", QMessageBox::Ok,
            { fifo + " is a FIFO, not a regular file" }, {} },
        { "empty network info", MANUAL, "", app, empty, QMessageBox::Ok,
            { empty + " is empty: there is nothing to program" }, {} },
        { "merged user app with two parts of one type", SKIP, sys, repeated, "", QMessageBox::Ok,
            { repeated + " has two user application parts" }, {} },
    };
    for (const Case& c : cases) {
        answers.messages.clear();
        answers.question_answer = c.answer;
        set_mode(c.mode);
        ui().lineEditSystemImage->setText(c.sys);
        ui().lineEditUserApp->setText(c.app);
        ui().lineEditNetworkUpdate->setText(c.net);
        ui().btnUpdate->click();
        EXPECT_EQ(answers.errors(), c.errors) << c.what;
        EXPECT_EQ(answers.questions(), c.questions) << c.what;
        EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED) << c.what;
    }

    // Manual mode with an empty network field and a user application: only the application.
    answers.messages.clear();
    set_mode(MANUAL);
    ui().lineEditSystemImage->clear();
    ui().lineEditUserApp->setText(app);
    ui().lineEditNetworkUpdate->clear();
    ui().btnUpdate->click();
    EXPECT_EQ(m_window->ui_state(), UiState::PROGRAMMING);
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::CONNECTED; }, 60s));
    EXPECT_EQ(images_programmed(), QStringList { "s" });
    EXPECT_EQ(ui().progressBarUserApp->value(), ui().progressBarUserApp->maximum());
    EXPECT_TRUE(ui().progressBarSystemImage->isHidden());
    EXPECT_TRUE(ui().progressBarNetworkInfo->isHidden());
    EXPECT_EQ(ui().tabWidget->currentIndex(), 0); // automatic boot off
    EXPECT_TRUE(answers.messages.empty());
}

TEST_F(Update, ManualDownloadIntoAChosenFile)
{
    const QByteArray legacy = pattern(2000, 9);
    serve([&](const RecordedRequest& r) {
        if (r.target == "/access_nodes/r10/DefaultNetworkInfo")
            return ok(legacy);
        return ok(pattern(100, 10), true, /*hold=*/true);
    });
    open_window();
    set_mode(MANUAL);
    EXPECT_FALSE(ui().btnNetworkUpdateDownload->isHidden());

    // Cancelled in the version dialog: nothing happens.
    ui().btnNetworkUpdateDownload->click();
    EXPECT_TRUE(answers.file_requests.empty());

    // "SDK 1.5.6 (or earlier)", saved where the user says.
    int version_dialogs = 0;
    answers.other = [&](QDialog& dialog) {
        if (auto* select = qobject_cast<SDKSelectDialog*>(&dialog)) {
            ++version_dialogs;
            select->findChild<QComboBox*>("sdkSelectComboBox")->setCurrentIndex(3);
            return int(QDialog::Accepted);
        }
        if (auto* progress = qobject_cast<QProgressDialog*>(&dialog))
            return progress->exec();
        return int(QDialog::Rejected);
    };
    answers.file_answers.push_back(path("legacy.bin"));
    ui().btnNetworkUpdateDownload->click();
    EXPECT_EQ(version_dialogs, 1);
    ASSERT_EQ(answers.file_requests.size(), 1u);
    EXPECT_EQ(answers.file_requests[0].title, "Save NetworkUpdate.bin as");
    EXPECT_EQ(QFileInfo(answers.file_requests[0].start).fileName(), "NetworkInfoSDK1Legacy.bin");
    EXPECT_EQ(answers.file_requests[0].filter, "NetworkUpdate (*.bin)");
    EXPECT_EQ(read_file(path("legacy.bin")), legacy);
    EXPECT_EQ(ui().lineEditNetworkUpdate->text(), path("legacy.bin"));

    // A cancelled download leaves the field as it was and no file behind.
    answers.other = [&](QDialog& dialog) {
        if (qobject_cast<SDKSelectDialog*>(&dialog))
            return int(QDialog::Accepted); // the default, SDK 2
        if (auto* progress = qobject_cast<QProgressDialog*>(&dialog)) {
            QTimer::singleShot(50, progress, [progress] { progress->cancel(); });
            return progress->exec();
        }
        return int(QDialog::Rejected);
    };
    answers.file_answers.push_back(path("sdk2.bin"));
    ui().btnNetworkUpdateDownload->click();
    EXPECT_EQ(QFileInfo(answers.file_requests.back().start).fileName(), "NetworkInfoSDK2Default.bin");
    EXPECT_EQ(ui().lineEditNetworkUpdate->text(), path("legacy.bin"));
    m_server->release_held();
    EXPECT_TRUE(wait_for([&] { return !QFile::exists(path("sdk2.bin")); }, 10s));
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
}

TEST_F(Update, DeviceLostDuringTheDownload)
{
    serve([&](const RecordedRequest&) { return ok(pattern(100, 11), true, /*hold=*/true); });
    start_sim("module");
    connect_to_sim();
    ui().lineEditUserApp->setText(write("app.bin", pattern(300, 12)));
    set_mode(LATEST_SDK2);
    run_progress_dialogs([this](QProgressDialog&) {
        m_sim->kill(); // unplugged while the download runs
        wait_for([&] { return m_window->ui_state() == UiState::DISCONNECTED; }, 30s);
        m_server->release_held();
    });
    ui().btnUpdate->click();
    EXPECT_EQ(m_window->ui_state(), UiState::DISCONNECTED);
    EXPECT_EQ(ui().lblConnectionStatus->text(), "Connection Lost");
}

TEST_F(Update, BleAdapterFirmware)
{
    start_sim("ble", { "--output-dir", path("out") });
    connect_to_sim();
    EXPECT_EQ(ui().updateFieldsStack->currentWidget(), ui().updateBLEFieldsPage);

    // No image chosen, then a missing one: nothing is sent.
    ui().lineEditBLEImage->clear();
    ui().btnUpdate->click();
    const QString missing = path("nowhere/ble.bin");
    ui().lineEditBLEImage->setText(missing);
    ui().btnUpdate->click();
    EXPECT_EQ(answers.errors(),
        QStringList(
            { "No BLE firmware selected", "File not found: " + missing + ": No such file or directory" }));
    EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);

    // Automatic boot and purge are for modules: a BLE adapter returns to CONNECTED.
    ui().checkBoxAutoBoot->setChecked(true);
    ui().checkBoxAutoPurge->setChecked(true);
    const QByteArray firmware = pattern(20000, 13);
    ui().lineEditBLEImage->setText(write("ble.bin", firmware));
    ui().btnUpdate->click();
    EXPECT_EQ(m_window->ui_state(), UiState::PROGRAMMING);
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::CONNECTED; }, 180s))
        << "errors: " << answers.errors().join('|').toStdString();
    EXPECT_EQ(read_file(path("out/ble-image.bin")), firmware);
    EXPECT_FALSE(ui().progressBarBLE->isHidden());
    EXPECT_EQ(ui().progressBarBLE->maximum(), firmware.size());
    EXPECT_EQ(ui().progressBarBLE->value(), firmware.size());
    EXPECT_EQ(ui().tabWidget->currentIndex(), 0);
    EXPECT_EQ(answers.errors().size(), 2);
}

} // namespace
