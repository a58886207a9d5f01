// Programming: the update page's widgets and the worker's programming reports.
#include "main_window.h"

#include "ui_main_window.h"

namespace quillark {

void MainWindow::connect_update_widgets()
{
    connect(_ui->networkInfoModeComboBox, &QComboBox::currentIndexChanged, this,
        &MainWindow::network_info_update_mode_changed);
}

void MainWindow::network_info_update_mode_changed(int index)
{
    const bool manual = index == MANUAL;
    _ui->lineEditNetworkUpdate->setVisible(manual);
    _ui->btnNetworkUpdate->setVisible(manual);
    _ui->btnNetworkUpdateDownload->setVisible(manual);
}

void MainWindow::update_begin(const QString& update_info_str)
{
    Q_UNUSED(update_info_str);
}

void MainWindow::update_step_begin(const QString& update_step_str)
{
    Q_UNUSED(update_step_str);
}

void MainWindow::update_progress(qint64 tx_bytes)
{
    Q_UNUSED(tx_bytes);
}

void MainWindow::update_complete()
{
    set_ui_state(UiState::CONNECTED);
}

} // namespace quillark
