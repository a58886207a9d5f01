// The "Device Logs" tab: its menus and the logs the worker reads.
#include "main_window.h"

#include "ui_main_window.h"

#include <QAction>
#include <QMenu>

namespace quillark {

void MainWindow::load_ui_log()
{
    logMenuActionLoadDevice = new QAction(QStringLiteral("Load From Device"), this);
    logMenuActionLoadFile = new QAction(QStringLiteral("Load From File"), this);
    logMenuActionSaveFile = new QAction(QStringLiteral("Save To File"), this);
    logMenuActionExportTextFile = new QAction(QStringLiteral("Export Text File"), this);
    logMenuActionPurge = new QAction(QStringLiteral("Purge Device Log"), this);
    logMenuActionRSSI = new QAction(QStringLiteral("Convert RSSI"), this);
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

void MainWindow::connect_log_widgets() { }

void MainWindow::log_loaded(const QByteArray& log_bytes)
{
    activity_log(QStringLiteral("Log loaded from device\n"));
    _logfile_bytes = log_bytes;
}

void MainWindow::log_process_done()
{
    set_ui_state(UiState::CONNECTED);
}

} // namespace quillark
