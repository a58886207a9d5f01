// The "Device Logs" tab: the decoded log on show, where it came from, and what can be done
// with it (save raw, export text, purge on the module, RSSI view).
#include "atomic_write.h"
#include "common_dialogs.h"
#include "device_log.h"
#include "log_table_model.h"
#include "main_window.h"
#include "rssi_view_dialog.h"
#include "serial_worker.h"
#include "ui_main_window.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <vector>

namespace quillark {

namespace {

// Measured heights: what "fit the rows to their contents" gives a row of 0 to PROBED_LINES lines
// in a table like `like` (same font, style, grid and header). Measured on a small probe table,
// because measuring every row of a large log through the delegates takes seconds.
constexpr int PROBED_LINES = 32;

std::vector<int> probe_row_heights(const QTableView* like)
{
    QStandardItemModel model(PROBED_LINES + 1, LogTableModel::COLUMN_COUNT);
    QString text;
    for (int lines = 1; lines <= PROBED_LINES; ++lines) {
        text += lines == 1 ? QStringLiteral("0") : QStringLiteral("\n0");
        model.setData(model.index(lines, LogTableModel::DETAIL), text);
    }
    QTableView probe;
    probe.setStyle(like->style());
    probe.setFont(like->font());
    probe.setWordWrap(like->wordWrap());
    probe.setShowGrid(like->showGrid());
    probe.verticalHeader()->setFont(like->verticalHeader()->font());
    probe.verticalHeader()->setMinimumSectionSize(like->verticalHeader()->minimumSectionSize());
    probe.setModel(&model);
    probe.ensurePolished();
    probe.resizeRowsToContents();
    std::vector<int> heights;
    for (int row = 0; row <= PROBED_LINES; ++row)
        heights.push_back(probe.rowHeight(row));
    return heights;
}

} // namespace

void MainWindow::load_ui_log()
{
    QTableView* table = _ui->logViewTable;
    _logTableModel = new LogTableModel(this);
    table->setModel(_logTableModel);
    // Row heights come from each entry's line count (fit_log_rows); wrapping would make a row
    // taller than its line count says, so long lines are elided instead (the tool tip shows all).
    table->setWordWrap(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    fit_log_columns();

    logMenuActionLoadDevice = new QAction(tr("Load From Device"), this);
    logMenuActionLoadFile = new QAction(tr("Load From File"), this);
    logMenuActionSaveFile = new QAction(tr("Save To File"), this);
    logMenuActionExportTextFile = new QAction(tr("Export Text File"), this);
    logMenuActionPurge = new QAction(tr("Purge Device Log"), this);
    logMenuActionRSSI = new QAction(tr("Convert RSSI"), this);
    logMenuActionSaveFile->setEnabled(false);
    logMenuActionExportTextFile->setEnabled(false);
    logMenuActionRSSI->setEnabled(false);

    const std::pair<QToolButton*, std::pair<QAction*, QAction*>> menus[] {
        { _ui->logMenuLoad, { logMenuActionLoadDevice, logMenuActionLoadFile } },
        { _ui->logMenuSave, { logMenuActionSaveFile, logMenuActionExportTextFile } },
        { _ui->logMenuOptions, { logMenuActionPurge, logMenuActionRSSI } },
    };
    for (const auto& [button, actions] : menus) {
        auto* menu = new QMenu(button);
        menu->addAction(actions.first);
        menu->addAction(actions.second);
        button->setMenu(menu);
    }
}

void MainWindow::connect_log_widgets()
{
    connect(logMenuActionLoadDevice, &QAction::triggered, this, &MainWindow::log_load_device);
    connect(logMenuActionLoadFile, &QAction::triggered, this, &MainWindow::log_load_file);
    connect(logMenuActionSaveFile, &QAction::triggered, this, &MainWindow::log_save_file);
    connect(logMenuActionExportTextFile, &QAction::triggered, this, &MainWindow::log_export_text_file);
    connect(logMenuActionPurge, &QAction::triggered, this, &MainWindow::log_purge);
    connect(logMenuActionRSSI, &QAction::triggered, this, &MainWindow::log_convert_rssi);
}

void MainWindow::fit_log_columns()
{
    QTableView* table = _ui->logViewTable;
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(LogTableModel::TIMESTAMP, QHeaderView::Interactive);
    header->setSectionResizeMode(LogTableModel::KEY, QHeaderView::Interactive);
    // Measures the rows on show and a bounded sample of the rest (resizeContentsPrecision).
    table->resizeColumnToContents(LogTableModel::TIMESTAMP);
    table->resizeColumnToContents(LogTableModel::KEY);
    header->setSectionResizeMode(LogTableModel::DETAIL, QHeaderView::Stretch);
}

void MainWindow::fit_log_rows()
{
    QTableView* table = _ui->logViewTable;
    QHeaderView* header = table->verticalHeader();
    const std::vector<int> probe = probe_row_heights(table);
    // Decoded entries have a dozen lines or so; taller ones grow by the mean step of the probe.
    const double per_line = double(probe[PROBED_LINES] - probe[PROBED_LINES / 2]) / (PROBED_LINES / 2);
    const auto height_of = [&](int lines) {
        if (lines <= PROBED_LINES)
            return probe[size_t(lines)];
        return int(probe[PROBED_LINES] + (lines - PROBED_LINES) * per_line + 0.5);
    };

    // Most rows share one height: make it the default and resize only the others. With the
    // header's updates off, each resize costs O(1) instead of a pass over all sections.
    const int rows = _logTableModel->rowCount();
    header->setDefaultSectionSize(height_of(1));
    header->setUpdatesEnabled(false);
    for (int row = 0; row < rows; ++row) {
        const int h = height_of(_logTableModel->line_count(row));
        if (h != header->defaultSectionSize())
            header->resizeSection(row, h);
    }
    header->setUpdatesEnabled(true);
    table->viewport()->update();
}

void MainWindow::apply_log_data(const QByteArray& log_bytes)
{
    _logfile_bytes = log_bytes;
    const LogEntries entries = decode_log(log_bytes);
    activity_log(QStringLiteral("Found %1 log entries\n").arg(entries.size()));
    _logTableModel->set_entries(entries);
    fit_log_columns();
    fit_log_rows();
    const bool have_log = !log_bytes.isEmpty();
    logMenuActionSaveFile->setEnabled(have_log);
    logMenuActionExportTextFile->setEnabled(have_log);
    logMenuActionRSSI->setEnabled(have_log);
}

void MainWindow::log_load_device()
{
    if (!serial_worker)
        return;
    serial_worker->perform_log_load();
    set_ui_state(UiState::LOG_PROCESSING);
}

void MainWindow::log_loaded(const QByteArray& log_bytes)
{
    activity_log(QStringLiteral("Log loaded from device\n"));
    apply_log_data(log_bytes);
}

void MainWindow::log_process_done()
{
    // With automatic purge and boot after programming, the purge ends after the window entered
    // BOOTING; the module is booting then, so the window stays there.
    if (_ui_state == UiState::BOOTING)
        return;
    set_ui_state(UiState::CONNECTED);
}

void MainWindow::log_load_file()
{
    const QString path = choose_file({ FileDialogKind::Open, this, tr("Select Log File"), _last_browsed_path,
        tr("Binary log files (*.bin);;All Files (*.*)") });
    if (path.isEmpty())
        return;
    _last_browsed_path = QFileInfo(path).absolutePath();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        display_error(this, tr("Could not load log file\n%1").arg(file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        display_error(this, tr("Could not load log file\n%1").arg(file.errorString()));
        return;
    }
    file.close();
    apply_log_data(bytes);
    _logfile_filename = path;
    activity_log(QStringLiteral("Log loaded from file: %1").arg(path));
}

void MainWindow::log_save_file()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Save Log File As"),
        _save_dirs.proposed_path(SaveKind::RawLog, QStringLiteral("log.bin")), tr("Binary Log (*.bin)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    try {
        write_file_atomically(path, *_logfile_bytes);
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    _save_dirs.remember(SaveKind::RawLog, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(QStringLiteral("Log saved to file: %1\n").arg(path));
}

void MainWindow::log_export_text_file()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Export Log Text File As"),
        _save_dirs.proposed_path(SaveKind::LogText, QStringLiteral("export.log")),
        tr("Text Log (*.log);;Text Log (*.txt)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    try {
        write_text_file_atomically(path, log_to_string(decode_log(*_logfile_bytes)));
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    _save_dirs.remember(SaveKind::LogText, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(QStringLiteral("Log exported to: %1\n").arg(path));
}

void MainWindow::log_purge()
{
    if (!display_ok_cancel(this,
            tr("This will permanently erase the logs on the connected device. Are you sure you want to "
               "continue?")))
        return;
    if (!serial_worker)
        return;
    serial_worker->perform_log_purge();
    set_ui_state(UiState::LOG_PROCESSING);
}

void MainWindow::log_convert_rssi()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    RSSIViewDialog dialog(this, find_rssi_values(*_logfile_bytes), _logfile_filename, &_save_dirs);
    exec_dialog(dialog);
}

} // namespace quillark
