// The window's state machine: every property it rules is derived from the state and the chip
// type alone, from the table below, in one place.
#include "app/main_window.h"

#include "ui_main_window.h"

#include <QAction>
#include <QCoreApplication>
#include <array>
#include <stdexcept>

namespace quillark {

namespace {

// ModuleOnly leaves the answer to the chip type: the device output and log updates below turn it
// into on only while a CHIP_TYPE_MODULE device is in CONNECTED. No and Yes hold for either chip.
enum class On : char { No, Yes, ModuleOnly };

// The rows of STATE_TABLE fill these fields by position. A bool inserted or moved here must be
// moved in all rows as well: neighbouring bools change places without a compile error.
struct StateRow {
    UiState state;
    bool refresh_enabled; // btnSerialPortsRefresh and comboBoxSerialDevice
    bool connect_enabled;
    const char* connect_text; // nullptr: keep the text of the state before
    const char* status_text;
    bool reset_module_fields; // empty ID and code, "N/A" type, progress bars hidden
    bool paths_enabled; // path fields and browse buttons
    bool update_enabled;
    On boot_enabled;
    On device_log_actions; // "Load From Device" and "Purge Device Log"
    bool log_busy_shown;
};

// The texts are English; the window shows them translated in the layout's context "main".
// clang-format off
constexpr std::array<StateRow, 7> STATE_TABLE { {
    // state                     refresh connect text                                       status                                                           reset  paths  update boot           device log     busy
    { UiState::DISCONNECTED,     true,   true,   QT_TRANSLATE_NOOP("main", "Connect"),      QT_TRANSLATE_NOOP("main", "Not Connected"),                      true,  true,  false, On::No,         On::No,         false },
    { UiState::CONNECTING,       false,  true,   QT_TRANSLATE_NOOP("main", "Cancel"),       QT_TRANSLATE_NOOP("main", "Connecting... "),                     false, true,  false, On::No,         On::No,         false },
    { UiState::CONNECTED,        false,  true,   QT_TRANSLATE_NOOP("main", "Disconnect"),   QT_TRANSLATE_NOOP("main", "Connected - Ready"),                  false, true,  true,  On::ModuleOnly, On::ModuleOnly, false },
    { UiState::DISCONNECTING,    false,  false,  nullptr,                                   QT_TRANSLATE_NOOP("main", "Disconnecting..."),                   false, true,  false, On::No,         On::No,         false },
    { UiState::PROGRAMMING,      false,  true,   QT_TRANSLATE_NOOP("main", "Disconnect"),   QT_TRANSLATE_NOOP("main", "Connected - Update In Progress"),     false, false, false, On::No,         On::No,         false },
    { UiState::BOOTING,          false,  true,   QT_TRANSLATE_NOOP("main", "Disconnect"),   QT_TRANSLATE_NOOP("main", "Connected - Device Running"),         false, true,  false, On::No,         On::No,         false },
    { UiState::LOG_PROCESSING,   false,  true,   QT_TRANSLATE_NOOP("main", "Disconnect"),   QT_TRANSLATE_NOOP("main", "Connected - Log Loading"),            false, true,  false, On::No,         On::No,         true  },
} };
// clang-format on

const StateRow& row_for(UiState state)
{
    // Rows are matched by their state field, not by their position, so their order in the table is
    // free.
    for (const StateRow& row : STATE_TABLE)
        if (row.state == state)
            return row;
    // A UiState that has no row ends up here at run time, so a new enumerator needs its row in the
    // same change.
    throw std::logic_error("unknown UiState");
}

} // namespace

// No transition is checked: the caller decides which state may follow which, and setting the same
// state again just reapplies its row.
void MainWindow::set_ui_state(UiState state)
{
    // Stored first, because the update functions take no argument and read _ui_state themselves.
    _ui_state = state;
    update_ui_state();
}

// Applies the current state again without changing it, which is also what a new chip_type needs.
// In DISCONNECTED a repeat clears the module fields each time.
void MainWindow::update_ui_state()
{
    update_ui_state_connection();
    update_ui_state_module_id();
    update_ui_state_update();
    update_ui_state_deviceoutput();
    update_ui_state_log();
}

void MainWindow::update_ui_state_connection()
{
    const StateRow& row = row_for(_ui_state);
    _ui->btnSerialPortsRefresh->setEnabled(row.refresh_enabled);
    _ui->comboBoxSerialDevice->setEnabled(row.refresh_enabled);
    _ui->btnConnect->setEnabled(row.connect_enabled);
    // DISCONNECTING has no text of its own, so the greyed button keeps the word it had:
    // "Disconnect" when coming from CONNECTED, "Cancel" when coming from CONNECTING.
    if (row.connect_text)
        _ui->btnConnect->setText(QCoreApplication::translate("main", row.connect_text));
    _ui->lblConnectionStatus->setText(QCoreApplication::translate("main", row.status_text));
}

void MainWindow::update_ui_state_module_id()
{
    const StateRow& row = row_for(_ui_state);
    // DISCONNECTED is the one row that resets. In the other states the ID and the code stay
    // readable, also while programming or booting.
    if (!row.reset_module_fields)
        return;
    _ui->lineEditDeviceId->clear();
    _ui->lineEditRegCode->clear();
    _ui->lblModuleType->setText(QCoreApplication::translate("main", "N/A"));
    // update_begin and update_step_begin show these bars and a completed update leaves them up, so
    // the disconnect is what takes them away.
    for (QWidget* bar : { _ui->progressBarSystemImage, _ui->progressBarUserApp, _ui->progressBarNetworkInfo,
             _ui->progressBarBLE })
        bar->setVisible(false);
}

void MainWindow::update_ui_state_update()
{
    const StateRow& row = row_for(_ui_state);
    for (QWidget* w :
        { static_cast<QWidget*>(_ui->lineEditUserApp), static_cast<QWidget*>(_ui->lineEditNetworkUpdate),
            static_cast<QWidget*>(_ui->lineEditSystemImage), static_cast<QWidget*>(_ui->lineEditBLEImage),
            static_cast<QWidget*>(_ui->btnUserApp), static_cast<QWidget*>(_ui->btnNetworkUpdate),
            static_cast<QWidget*>(_ui->btnSystemImage), static_cast<QWidget*>(_ui->btnBLEImage) })
        w->setEnabled(row.paths_enabled);
    _ui->btnUpdate->setEnabled(row.update_enabled);
    // A release package's images are only shown: nothing chooses another file until it is closed.
    if (_release) {
        for (QWidget* w : { static_cast<QWidget*>(_ui->btnSystemImage),
                 static_cast<QWidget*>(_ui->btnUserApp), static_cast<QWidget*>(_ui->btnNetworkUpdate),
                 static_cast<QWidget*>(_ui->btnNetworkUpdateDownload),
                 static_cast<QWidget*>(_ui->networkInfoModeComboBox) })
            w->setEnabled(false);
    } else {
        _ui->btnNetworkUpdateDownload->setEnabled(true);
        _ui->networkInfoModeComboBox->setEnabled(true);
    }
    _ui->btnOpenPackage->setEnabled(row.paths_enabled);
    _ui->btnClosePackage->setVisible(_release.has_value());
    _ui->btnClosePackage->setEnabled(row.paths_enabled);
    _ui->lblReleasePackage->setVisible(_release.has_value());

    // The hidden page's height is ignored so that the stack is only as tall as the page on show.
    QWidget* shown = nullptr;
    QWidget* hidden = nullptr;
    if (chip_type == CHIP_TYPE_MODULE) {
        shown = _ui->updateModuleFieldsPage;
        hidden = _ui->updateBLEFieldsPage;
    } else if (chip_type == CHIP_TYPE_BLE) {
        shown = _ui->updateBLEFieldsPage;
        hidden = _ui->updateModuleFieldsPage;
    } else {
        throw std::runtime_error("invalid chip_type");
    }
    _ui->updateFieldsStack->setCurrentWidget(shown);
    shown->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    hidden->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    _ui->updateFieldsStack->updateGeometry();
}

void MainWindow::update_ui_state_deviceoutput()
{
    const StateRow& row = row_for(_ui_state);
    // The row alone cannot decide a ModuleOnly entry. A connected BLE chip has ModuleOnly in its
    // row but false here, so Boot stays off; a connected module gets it on.
    const bool module = chip_type == CHIP_TYPE_MODULE && _ui_state == UiState::CONNECTED;
    _ui->btnBoot->setEnabled(row.boot_enabled == On::Yes || (row.boot_enabled == On::ModuleOnly && module));
    // Clearing the output needs no device, so it does not depend on the row.
    _ui->btnOutputClear->setEnabled(true);
}

void MainWindow::update_ui_state_log()
{
    const StateRow& row = row_for(_ui_state);
    const bool module = chip_type == CHIP_TYPE_MODULE && _ui_state == UiState::CONNECTED;
    const bool deviceLog
        = row.device_log_actions == On::Yes || (row.device_log_actions == On::ModuleOnly && module);
    // The null checks let the state be applied while the menu actions do not exist; whoever
    // creates them later has to apply the state again.
    if (logMenuActionLoadDevice)
        logMenuActionLoadDevice->setEnabled(deviceLog);
    if (logMenuActionPurge)
        logMenuActionPurge->setEnabled(deviceLog);
    _ui->logProgressIndicator->setVisible(row.log_busy_shown);
}

} // namespace quillark
