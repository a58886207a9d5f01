// The "Device Logs" tab of the real window: logs from the virtual module and from files, save,
// text export, purge, RSSI values, and row heights that match fitting the rows to their contents.
#include "app/log_table_model.h"
#include "app/rssi_view_dialog.h"
#include "devicelog/device_log.h"
#include "log_records.h"
#include "read_only_dir.h"
#include "window_on_sim.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>
#include <QtEndian>

using namespace quillark;
using namespace quillark::testing;

namespace {

QByteArray le32(qint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A small log with single- and multi-line entries, an entry without detail and RSSI-like
// values inside payloads.
QByteArray sample_log()
{
    return log_record(1700000000, 1) // "Factory reset", no detail
        + log_record(1700000060, 12, le32(3)) // two detail lines
        + log_record(1700000120, 383, le32(1700000100) + QByteArray::fromHex("0100020003000400"))
        + log_record(1700000180, 200, le32(-87)) // user code, value in RSSI range
        + log_record(1700000240, 3, QByteArray(48, '\x01')); // twelve detail lines
}

QAction* action(QToolButton* button, const QString& text)
{
    for (QAction* a : button->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

class LogView : public WindowOnSim {
protected:
    QAction* load_device() { return action(ui().logMenuLoad, "Load From Device"); }
    QAction* load_file() { return action(ui().logMenuLoad, "Load From File"); }
    QAction* save_file() { return action(ui().logMenuSave, "Save To File"); }
    QAction* export_text() { return action(ui().logMenuSave, "Export Text File"); }
    QAction* purge() { return action(ui().logMenuOptions, "Purge Device Log"); }
    QAction* rssi() { return action(ui().logMenuOptions, "Convert RSSI"); }

    QAbstractItemModel& table() { return *ui().logViewTable->model(); }
    QStringList row(int r)
    {
        return { table().index(r, 0).data().toString(), table().index(r, 1).data().toString(),
            table().index(r, 2).data().toString() };
    }
    // The RSSI dialog is answered by reading what it was given.
    struct RssiSeen {
        int shown = 0;
        QList<int> values;
        std::optional<QString> default_name;
    };
    void watch_rssi(RssiSeen& seen)
    {
        answers.other = [&seen](QDialog& dialog) {
            if (auto* r = qobject_cast<RSSIViewDialog*>(&dialog)) {
                ++seen.shown;
                seen.values = r->values();
                seen.default_name = r->default_filename();
            }
            return int(QDialog::Rejected);
        };
    }
};

TEST_F(LogView, MenusAndTableBeforeAnyLog)
{
    open_window();
    EXPECT_EQ(table().columnCount(), 3);
    EXPECT_EQ(table().headerData(0, Qt::Horizontal).toString(), "Timestamp");
    EXPECT_EQ(table().headerData(1, Qt::Horizontal).toString(), "Log Code");
    EXPECT_EQ(table().headerData(2, Qt::Horizontal).toString(), "Detail");
    EXPECT_EQ(ui().logViewTable->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);
    const std::pair<QToolButton*, QStringList> menus[] {
        { ui().logMenuLoad, { "Load From Device", "Load From File" } },
        { ui().logMenuSave, { "Save To File", "Export Text File", "Export Shown Entries..." } },
        { ui().logMenuOptions, { "Purge Device Log", "Convert RSSI" } },
    };
    for (const auto& [button, texts] : menus) {
        ASSERT_NE(button->menu(), nullptr);
        QStringList shown;
        for (QAction* a : button->menu()->actions())
            shown << a->text();
        EXPECT_EQ(shown, texts);
    }
    EXPECT_FALSE(save_file()->isEnabled());
    EXPECT_FALSE(export_text()->isEnabled());
    EXPECT_FALSE(rssi()->isEnabled());
    EXPECT_TRUE(load_file()->isEnabled());

    // Without a log the three guarded actions refuse with the same text.
    m_window->log_save_file();
    m_window->log_export_text_file();
    m_window->log_convert_rssi();
    EXPECT_EQ(answers.errors(), QStringList({ "No log loaded!", "No log loaded!", "No log loaded!" }));
}

TEST_F(LogView, LogFromTheModuleThenLoadPurgeAndReload)
{
    const QByteArray log = sample_log();
    start_sim("module", { "--log-file", write("module-log.bin", log) });
    connect_to_sim();
    // The connection reads the log.
    ASSERT_TRUE(wait_for([&] { return table().rowCount() == 5; }));
    EXPECT_TRUE(activity().contains("Log loaded from device\n"));
    EXPECT_TRUE(activity().contains("Found 5 log entries\n"));
    EXPECT_EQ(row(0), QStringList({ "2023-11-14 22:13:20 UTC", "Factory reset", "" }));
    EXPECT_EQ(row(1)[2], "Reset reason : 0x00000003(3)\nSoftware reset");
    EXPECT_TRUE(save_file()->isEnabled() && export_text()->isEnabled() && rssi()->isEnabled());
    EXPECT_TRUE(load_device()->isEnabled() && purge()->isEnabled());

    // Load From Device: busy indicator while the worker reads, then CONNECTED again.
    load_device()->trigger();
    EXPECT_EQ(m_window->ui_state(), UiState::LOG_PROCESSING);
    EXPECT_FALSE(ui().logProgressIndicator->isHidden());
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::CONNECTED; }));
    EXPECT_EQ(activity().count("Found 5 log entries\n"), 2);

    // Purge, declined: nothing is sent.
    answers.question_answer = QMessageBox::Cancel;
    purge()->trigger();
    ASSERT_EQ(answers.questions().size(), 1);
    EXPECT_EQ(answers.questions()[0],
        "This will permanently erase the logs on the connected device. Are you sure you want to continue?");
    EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);
    EXPECT_FALSE(module_commands().contains("!"));

    // Purge, confirmed: the log on show empties and the actions that need one go grey.
    answers.question_answer = QMessageBox::Ok;
    purge()->trigger();
    EXPECT_EQ(m_window->ui_state(), UiState::LOG_PROCESSING);
    ASSERT_TRUE(
        wait_for([&] { return m_window->ui_state() == UiState::CONNECTED && table().rowCount() == 0; }));
    EXPECT_TRUE(activity().contains("Found 0 log entries\n"));
    EXPECT_TRUE(module_commands().contains("!"));
    EXPECT_FALSE(save_file()->isEnabled() || export_text()->isEnabled() || rssi()->isEnabled());
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
}

TEST_F(LogView, FailedPurgeKeepsTheLogOnShow)
{
    start_sim("module", { "--log-file", write("module-log.bin", sample_log()), "--purge-fails" });
    connect_to_sim();
    ASSERT_TRUE(wait_for([&] { return table().rowCount() == 5; }));
    purge()->trigger();
    // The worker reports the failure and stays connected.
    ASSERT_TRUE(wait_for([&] { return m_window->ui_state() == UiState::CONNECTED; }));
    EXPECT_EQ(answers.errors(), QStringList { "Failed to purge logs\n" });
    EXPECT_EQ(table().rowCount(), 5);
    EXPECT_TRUE(save_file()->isEnabled());
}

TEST_F(LogView, FileLoadSaveExportAndRssiWithoutDevice)
{
    open_window();
    const QByteArray log = sample_log() + QByteArray::fromHex("b4ffff"); // 3 stray bytes at the end
    const QString source = write("logs.bin/run.bin", log);

    // A file that cannot be read leaves the log on show as it was.
    answers.file_answers.push_back(path("missing.bin"));
    load_file()->trigger();
    ASSERT_EQ(answers.errors().size(), 1);
    EXPECT_TRUE(answers.errors()[0].startsWith("Could not load log file\n"))
        << answers.errors()[0].toStdString();
    EXPECT_GT(answers.errors()[0].size(), QString("Could not load log file\n").size());
    EXPECT_EQ(table().rowCount(), 0);

    answers.file_answers.push_back(source);
    load_file()->trigger();
    ASSERT_GE(answers.file_requests.size(), 2u);
    EXPECT_EQ(answers.file_requests[1].title, "Select Log File");
    EXPECT_EQ(answers.file_requests[1].filter, "Binary log files (*.bin);;All Files (*.*)");
    EXPECT_EQ(table().rowCount(), 6); // the stray bytes make an "Incomplete log entry"
    EXPECT_EQ(row(5), QStringList({ "", "", "Incomplete log entry" }));
    EXPECT_TRUE(activity().endsWith("Log loaded from file: " + source));

    // Raw save: the same bytes.
    answers.file_answers.push_back(path("copy.bin"));
    save_file()->trigger();
    const FileDialogRequest& save = answers.file_requests.back();
    EXPECT_EQ(save.title, "Save Log File As");
    EXPECT_EQ(save.start, QDir(QDir::homePath()).filePath("log.bin")); // nothing saved yet
    EXPECT_EQ(save.filter, "Binary Log (*.bin)");
    EXPECT_EQ(read_file(path("copy.bin")), log);
    EXPECT_EQ(answers.infos().back(), "copy.bin saved successfully");
    EXPECT_TRUE(activity().contains("Log saved to file: " + path("copy.bin") + "\n"));

    // Text export: the decoder's rendering.
    answers.file_answers.push_back(path("export.txt"));
    export_text()->trigger();
    const FileDialogRequest& exp = answers.file_requests.back();
    EXPECT_EQ(exp.title, "Export Log Text File As");
    EXPECT_EQ(exp.start, QDir(QDir::homePath()).filePath("export.log")); // its own kind
    EXPECT_EQ(exp.filter, "Text Log (*.log);;Text Log (*.txt)");
    EXPECT_EQ(QString::fromUtf8(read_file(path("export.txt"))), log_to_string(decode_log(log)));
    EXPECT_EQ(answers.infos().back(), "export.txt saved successfully");
    EXPECT_TRUE(activity().contains("Log exported to: " + path("export.txt") + "\n"));
    // The next raw copy starts where the last one went (cancelled here).
    save_file()->trigger();
    EXPECT_EQ(answers.file_requests.back().start, path("log.bin"));

    // RSSI: the raw bytes are scanned, the file's name proposes the text file's name.
    RssiSeen seen;
    watch_rssi(seen);
    rssi()->trigger();
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.values, find_rssi_values(log));
    EXPECT_TRUE(seen.values.contains(-87));
    EXPECT_EQ(seen.default_name, path("logs.log/run.log"));
    EXPECT_EQ(answers.errors().size(), 1);
}

TEST_F(LogView, RssiKeepsTheFileNameAfterALogFromTheDevice)
{
    start_sim("module", { "--log-file", write("module-log.bin", log_record(5, 1)) });
    open_window();
    const QString source = write("run.bin", sample_log());
    answers.file_answers.push_back(source);
    load_file()->trigger();
    connect_to_sim();
    ASSERT_TRUE(wait_for([&] { return table().rowCount() == 1; }));
    RssiSeen seen;
    watch_rssi(seen);
    rssi()->trigger();
    EXPECT_EQ(seen.shown, 1);
    EXPECT_EQ(seen.default_name, path("run.log"));
    EXPECT_TRUE(seen.values.isEmpty());
}

TEST_F(LogView, SaveIntoReadOnlyDirectoryKeepsTheOldFile)
{
    open_window();
    ReadOnlyDir locked(path("locked"));
    const QString old_log = locked.file("log.bin", "old log");
    const QString old_export = locked.file("export.log", "old export");
    if (!locked.ok())
        GTEST_SKIP() << locked.why().toStdString();
    answers.file_answers.push_back(write("run.bin", sample_log()));
    load_file()->trigger();

    answers.file_answers.push_back(old_log);
    save_file()->trigger();
    answers.file_answers.push_back(old_export);
    export_text()->trigger();
    ASSERT_EQ(answers.errors().size(), 2);
    EXPECT_TRUE(answers.errors()[0].startsWith("Saving log.bin failed:\n"))
        << answers.errors()[0].toStdString();
    EXPECT_TRUE(answers.errors()[1].startsWith("Saving export.log failed:\n"))
        << answers.errors()[1].toStdString();
    EXPECT_TRUE(answers.infos().isEmpty());
    EXPECT_EQ(read_file(old_log), "old log");
    EXPECT_EQ(read_file(old_export), "old export");
}

TEST_F(LogView, RowHeightsMatchFittingRowsToContents)
{
    open_window();
    ui().tabWidget->setCurrentWidget(ui().tabLogs);
    // 0 to 12 lines, and a user entry with a long detail that must not wrap into more lines.
    answers.file_answers.push_back(write("run.bin",
        sample_log() + log_record(9, 500, "xy") + log_record(10, 200, QByteArray(400, 'z'))
            + log_record(11, 0xFFF0)));
    load_file()->trigger();
    QTableView* view = ui().logViewTable;
    ASSERT_EQ(table().rowCount(), 8);
    std::vector<int> computed;
    for (int r = 0; r < table().rowCount(); ++r)
        computed.push_back(view->rowHeight(r));
    EXPECT_LT(computed[0], computed[1]); // one line, two lines
    EXPECT_LT(computed[1], computed[4]); // twelve lines
    view->resizeRowsToContents();
    for (int r = 0; r < table().rowCount(); ++r)
        EXPECT_EQ(computed[size_t(r)], view->rowHeight(r)) << "row " << r;
}

} // namespace
