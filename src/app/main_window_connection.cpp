// The device list, connecting and disconnecting, what the serial worker reports, and the
// device console.
#include "app/main_window.h"

#include "app/common_dialogs.h"
#include "app/unknown_device_text.h"
#include "link/port_hints.h"
#include "ui_main_window.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace quillark {

namespace {

// A field of a device entry: an integer, or absent for null.
std::optional<int> optional_int(const nlohmann::ordered_json& v, const char* key)
{
    // A missing member and an explicit null both give an absent value, so a scan may leave out
    // what it does not know.
    const auto it = v.find(key);
    if (it == v.end() || it->is_null())
        return std::nullopt;
    // A number written with a fraction, such as 12.0, is refused too, since the JSON library
    // stores it as a float.
    if (!it->is_number_integer())
        throw std::runtime_error(std::string("device entry member ") + key + " is not an integer");
    return it->get<int>();
}

// Both texts are compared with what the worker sends, before any translation, so they stay plain
// English and are not passed through tr().
const QString TORNSEL_MODULE_NAME = QStringLiteral("Tarvexa Tornsel Module");
const QString TORNSEL_RESET_PROMPT = QStringLiteral("Please reset the device");

// The context named here has to match the class whose tr() looks the text up in
// connect_help_clicked; with another one the help would stay in English.
const char* const CONNECT_HELP_TEXT = QT_TRANSLATE_NOOP("quillark::MainWindow",
    "Select \"Auto\" for devices that don't have dedicated reset functions or buttons - i.e. Tarvexa Pindle, "
    "Tarvexa Tornsel, or custom boards depending on the design.\n\n"
    "If the serial port is known and manual reset is possible, then select \"Manual\" and choose the port.");

// What the bootloader link says while it connects. The link is shared with the command-line
// programs, which speak English; the window shows these texts in the user's language.
const char* const LINK_MESSAGES[] {
    // These have to equal the link's wording character for character. A message that differs, or
    // that holds more than one of these sentences, is shown untranslated.
    QT_TRANSLATE_NOOP("TarvexaModuleUpdate", "Please connect/reconnect the USB cable"),
    QT_TRANSLATE_NOOP("TarvexaModuleUpdate", "Resetting Tarvexa device"),
    QT_TRANSLATE_NOOP("TarvexaModuleUpdate", "Please reset the device"),
};

// A link message in the user's language, its blanks and line ends kept; any other text as is.
QString translated_link_message(const QString& msg)
{
    // Only the trimmed text is looked up, and the rest is put back around the translation. For "
    // Resetting Tarvexa device\n", at is 1 and core has 24 characters, so left(1) keeps the blank
    // and mid(25) keeps the line end, which the status label relies on to start afresh. A blank
    // message matches nothing and comes back unchanged.
    const QString core = msg.trimmed();
    for (const char* known : LINK_MESSAGES) {
        if (core == QLatin1String(known)) {
            const qsizetype at = msg.indexOf(core);
            return msg.left(at) + QCoreApplication::translate("TarvexaModuleUpdate", known)
                + msg.mid(at + core.size());
        }
    }
    return msg;
}

} // namespace

QVariantMap DeviceEntry::to_variant_map() const
{
    // An absent value becomes an invalid QVariant, so every key is in the map even when its value
    // is unknown.
    const auto opt = [](const auto& v) { return v ? QVariant(*v) : QVariant(); };
    return {
        { QStringLiteral("DisplayName"), DisplayName },
        { QStringLiteral("VID"), opt(VID) },
        { QStringLiteral("PID"), opt(PID) },
        { QStringLiteral("ChipType"), opt(ChipType) },
        { QStringLiteral("interfaceNum"), opt(interfaceNum) },
    };
}

// One bad entry throws away the whole report: the list is built locally and returned only when
// every entry has passed, so a caller never gets part of a scan.
DeviceList parse_device_map(const QString& json)
{
    // The ordered variant keeps members in the order of the text; the default nlohmann type would
    // sort the ports by name.
    const nlohmann::ordered_json doc
        = nlohmann::ordered_json::parse(json.toStdString()); // throws on bad JSON
    if (!doc.is_object())
        throw std::runtime_error("device map is not a JSON object");
    DeviceList out;
    for (const auto& [port, v] : doc.items()) {
        if (!v.is_object())
            throw std::runtime_error("device entry is not a JSON object");
        DeviceEntry e;
        const auto name = v.find("DisplayName");
        if (name == v.end() || !name->is_string())
            throw std::runtime_error("device entry without DisplayName");
        e.DisplayName = QString::fromStdString(name->get<std::string>());
        e.VID = optional_int(v, "VID");
        e.PID = optional_int(v, "PID");
        e.interfaceNum = optional_int(v, "interfaceNum");
        // ChipType may be missing or null, unlike DisplayName, but a value of another type is an
        // error and not treated as absent.
        if (const auto chip = v.find("ChipType"); chip != v.end() && !chip->is_null()) {
            if (!chip->is_string())
                throw std::runtime_error("device entry ChipType is not a string");
            e.ChipType = QString::fromStdString(chip->get<std::string>());
        }
        out.emplace_back(QString::fromStdString(port), std::move(e));
    }
    return out;
}

void MainWindow::usb_detect_init()
{
    // The pointer is set from here until the scan's finished signal reaches
    // cleanup_usbDetectorWorker, so at most one scan runs at a time and that slot need not check
    // whose end it handles.
    if (_usbDetectorWorker)
        return; // a scan is running; it reports soon enough
    auto* scan = new USBTarvexaDetectorWorker(this, m_options.scan);
    connect(
        scan, &USBTarvexaDetectorWorker::update_status, this, [this](const QString& t) { activity_log(t); });
    connect(scan, &USBTarvexaDetectorWorker::found_devices, this, &MainWindow::setSerialDeviceTxt);
    // The pointer is cleared first and the thread object deleted after that, once control is back
    // in the event loop.
    connect(scan, &QThread::finished, this, &MainWindow::cleanup_usbDetectorWorker);
    connect(scan, &QThread::finished, scan, &QObject::deleteLater);
    _usbDetectorWorker = scan;
    scan->start();
}

void MainWindow::cleanup_usbDetectorWorker()
{
    _usbDetectorWorker = nullptr;
}

void MainWindow::setSerialDeviceTxt(const QString& json_found)
{
    try {
        // Parsing finishes before the list is touched, so a throw leaves both the combo box and
        // the stored lists alone. The handler takes std::exception because the JSON library's own
        // parse errors do not derive from std::runtime_error.
        setSerialDeviceList(parse_device_map(json_found));
    } catch (const std::exception& e) {
        // The list stays as it was; a malformed report is a fault of the scan, not the user's.
        qCWarning(lcMainWindow) << "device scan result ignored:" << e.what();
    }
}

void MainWindow::setSerialDeviceList(const DeviceList& devices)
{
    if (_connected_device_map) {
        // The stored list starts with the Auto entry, which no scan reports, so it is skipped for
        // the comparison. Order counts: the same ports in another order rebuild the list and put
        // the choice back to Auto.
        const DeviceList listed(_connected_device_map->begin() + 1, _connected_device_map->end());
        if (listed == devices)
            return; // same ports: the user's choice stays
    }
    DeviceList map { { PORT_AUTO_NAME, PORT_AUTO_DETAIL } };
    map.insert(map.end(), devices.begin(), devices.end());
    _connected_device_map = std::move(map);
    // This list runs parallel to the combo box rows, with nullopt standing for the separator. With
    // COM3 and COM4 found, it holds Auto, nullopt, COM3, COM4, and row 3 of the combo box is COM4
    // as well. Anyone changing the rows below has to change this list with them, because
    // connect_clicked looks the port up by row number.
    _connected_device_list = { PORT_AUTO_NAME, std::nullopt };
    for (const auto& [port, entry] : devices)
        _connected_device_list.emplace_back(port);

    QComboBox* combo = _ui->comboBoxSerialDevice;
    combo->clear();
    // Only the label is translated; the worker is given PORT_AUTO_NAME from the parallel list.
    combo->addItem(tr("Auto", "the device list entry that waits for a newly plugged device"));
    for (const auto& [port, entry] : devices)
        combo->addItem(QStringLiteral("%1: %2").arg(port, entry.DisplayName));
    // Inserted after the device rows are in place, it moves them from row 1 onwards to row 2
    // onwards. Without devices there is no separator, and the spare nullopt in the list is never
    // reached.
    if (!devices.empty())
        combo->insertSeparator(1);
    if (combo->currentIndex() < 0)
        combo->setCurrentIndex(0);
}

void MainWindow::serial_worker_init()
{
    // A new worker starts a new connection: its end counts as requested only once the user
    // asks for it again.
    _thread_end_request = false;
    auto* worker = new SerialWorker(this, m_options.serial);
    connect(worker, &SerialWorker::update_console, this, &MainWindow::worker_thread_update_console);
    connect(worker, &SerialWorker::serial_console, this, &MainWindow::worker_thread_serial_console);
    connect(worker, &SerialWorker::connection_msg, this, &MainWindow::worker_thread_update_connection_msg);
    connect(worker, &SerialWorker::port_found, this, &MainWindow::worker_thread_port_found);
    connect(worker, &SerialWorker::update_complete, this, &MainWindow::update_complete);
    connect(worker, &SerialWorker::update_refused, this, &MainWindow::update_refused);
    connect(worker, &SerialWorker::update_module_id, this, &MainWindow::apply_module_id);
    connect(worker, &SerialWorker::update_reg_code, this, &MainWindow::apply_regcode);
    connect(worker, &SerialWorker::update_module_type, this, &MainWindow::apply_module_type);
    connect(worker, &SerialWorker::update_error_hint, this, &MainWindow::keep_error_hint);
    connect(worker, &SerialWorker::update_error, this, &MainWindow::show_error);
    connect(worker, &SerialWorker::update_begin, this, &MainWindow::update_begin);
    connect(worker, &SerialWorker::update_step_begin, this, &MainWindow::update_step_begin);
    connect(worker, &SerialWorker::update_progress, this, &MainWindow::update_progress);
    connect(worker, &SerialWorker::update_chip_type, this, &MainWindow::update_chip_type);
    connect(worker, &SerialWorker::device_connected, this, &MainWindow::device_connected);
    connect(worker, &SerialWorker::log_processing_done, this, &MainWindow::log_process_done);
    connect(worker, &SerialWorker::log_load, this, &MainWindow::log_loaded);
    connect(worker, &QThread::finished, this, &MainWindow::cleanup_serial_work);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    serial_worker = worker;
    worker->start();
}

void MainWindow::connect_clicked()
{
    switch (_ui_state) {
    case UiState::DISCONNECTED: {
        const int index = _ui->comboBoxSerialDevice->currentIndex();
        if (index < 0 || size_t(index) >= _connected_device_list.size() || !_connected_device_map)
            return;
        const std::optional<QString>& port = _connected_device_list[size_t(index)];
        if (!port)
            return; // the separator
        DeviceEntry entry = PORT_AUTO_DETAIL;
        for (const auto& [name, e] : *_connected_device_map)
            if (name == *port)
                entry = e;
        set_ui_state(UiState::CONNECTING);
        activity_log(tr("Attempting to connecting to %1\n").arg(*port));
        if (!serial_worker)
            serial_worker_init();
        prepare_connection_trace();
        try {
            serial_worker->connect_device(*port, entry.to_variant_map());
        } catch (const InvalidRequest&) {
            // A port of no known device: the worker filed nothing, so nothing will end the
            // connection attempt but us.
            show_error(unknown_device_text(*port,
                m_options.serial.link.enumerator ? *m_options.serial.link.enumerator
                                                 : *default_port_enumerator()));
            set_ui_state(UiState::DISCONNECTED);
        }
        return;
    }
    case UiState::CONNECTING:
        activity_log(tr(" cancelled\n"));
        set_ui_state(UiState::DISCONNECTING);
        stop_serial_worker(); // its end is handled as any end of the worker
        return;
    case UiState::PROGRAMMING:
        if (!confirm_disconnect_during_update())
            return;
        // The question ran an event loop: the update may have ended meanwhile, and with it
        // what there was to abandon (or the connection itself).
        if (ui_state() == UiState::DISCONNECTED || ui_state() == UiState::DISCONNECTING
            || ui_state() == UiState::CONNECTING)
            return;
        if (ui_state() == UiState::PROGRAMMING) {
            _update_abandoned = true;
            // Activity's line may still be the transfer's dots: start a line of its own.
            if (!_ui->activityConsole->document()->lastBlock().text().isEmpty())
                activity_log(QStringLiteral("\n"), false);
        }
        [[fallthrough]];
    case UiState::CONNECTED:
    case UiState::BOOTING:
    case UiState::LOG_PROCESSING: // the button reads "Disconnect" here too, so it disconnects
        activity_log(tr("Disconnecting\n"));
        set_ui_state(UiState::DISCONNECTING);
        _thread_end_request = true;
        stop_serial_worker();
        return;
    case UiState::DISCONNECTING:
        return;
    }
}

bool MainWindow::confirm_disconnect_during_update()
{
    QMessageBox box(QMessageBox::Warning, tr("Disconnect"),
        tr("An update is in progress. Disconnect and leave the module without a complete image?"),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    box.button(QMessageBox::Ok)->setText(tr("Disconnect"));
    box.button(QMessageBox::Cancel)->setText(tr("Continue Update"));
    // The safe answer is the one Enter gives.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    return exec_dialog(box) == QMessageBox::Ok;
}

void MainWindow::connect_help_clicked()
{
    QMessageBox box(QMessageBox::Information, tr("Help"), tr(CONNECT_HELP_TEXT), QMessageBox::Ok, this);
    exec_dialog(box);
}

void MainWindow::boot_device()
{
    // After a requested disconnect there is no worker until the next connection attempt.
    if (!serial_worker) {
        activity_log(tr("No device connected"));
        return;
    }
    set_ui_state(UiState::BOOTING);
    serial_worker->perform_boot();
}

void MainWindow::clear_output()
{
    _ui->consoleSerial->clear();
}

void MainWindow::device_connected()
{
    activity_log(tr("Connected\n"));
    set_ui_state(UiState::CONNECTED);
}

void MainWindow::update_chip_type(const QString& new_chip_type)
{
    // A refused value leaves the previous chip type and the controls as they were.
    if (new_chip_type != CHIP_TYPE_MODULE && new_chip_type != CHIP_TYPE_BLE) {
        // The controls are derived from the chip type; an unknown one would leave them half set.
        activity_log(tr("Error: invalid chip_type\n"));
        return;
    }
    chip_type = new_chip_type;
    update_ui_state();
}

void MainWindow::apply_module_id(const QString& module_id_text)
{
    _ui->lineEditDeviceId->setText(module_id_text);
    activity_log(tr("Module ID: %1\n").arg(module_id_text), false);
}

void MainWindow::apply_regcode(const QString& regcode_text)
{
    _ui->lineEditRegCode->setText(regcode_text);
    activity_log(tr("Registration Code: %1\n").arg(regcode_text), false);
}

void MainWindow::apply_module_type(const QString& module_type_text)
{
    _ui->lblModuleType->setText(module_type_text);
    activity_log(tr("Module Type: %1\n").arg(module_type_text), false);
}

void MainWindow::show_error(const QString& error_text)
{
    // The advice goes on a line after the error text, which stays as the worker gave it.
    const QString text = with_hint(error_text, std::exchange(_error_hint, QString()));
    display_error(this, text);
    activity_log(tr("Error: %1\n").arg(text));
}

void MainWindow::keep_error_hint(const QString& hint)
{
    _error_hint = hint;
}

void MainWindow::worker_thread_update_connection_msg(const QString& msg)
{
    // The Tornsel module resets itself; asking the user to reset it would only confuse.
    if (_selected_port_device == TORNSEL_MODULE_NAME && msg.contains(TORNSEL_RESET_PROMPT))
        return;
    qCDebug(lcMainWindow).noquote() << msg;
    const QString shown = translated_link_message(msg);
    // Messages come in pieces that continue the current line, and only what follows the last line
    // end is kept. "Connecting to COM3... " followed by "\nPlease reset the device" leaves "Please
    // reset the device"; a piece that ends in a line end leaves the label empty. The activity log
    // gets every piece in full.
    QString status = _ui->lblConnectionStatus->text() + shown;
    if (const qsizetype nl = status.lastIndexOf(QLatin1Char('\n')); nl >= 0)
        status = status.mid(nl + 1);
    _ui->lblConnectionStatus->setText(status);
    activity_log(shown);
}

void MainWindow::worker_thread_port_found(const QString& msg)
{
    // Kept for worker_thread_update_connection_msg, which uses it to recognise the module whose
    // reset prompt it drops.
    _selected_port_device = msg;
    const QString text = tr("Connecting to %1... ").arg(msg);
    _ui->lblConnectionStatus->setText(text);
    activity_log(QLatin1Char('\n') + text + QLatin1Char('\n'));
}

void MainWindow::worker_thread_update_console(const QString& msg)
{
    qCDebug(lcMainWindow).noquote() << msg;
    // The dots of a transfer the user chose to abandon may still be on their way after the
    // window said it is disconnecting; they belong to nothing any more.
    if (_update_abandoned && !msg.isEmpty() && msg.count(QLatin1Char('.')) == msg.size())
        return;
    activity_log(msg, false);
}

void MainWindow::worker_thread_serial_console(const QString& msg)
{
    // insertPlainText writes at the cursor and replaces a selection, so after a click or a
    // selection in the console new output would land in the middle of the text or overwrite part
    // of it.
    _ui->consoleSerial->moveCursor(QTextCursor::End);
    _ui->consoleSerial->insertPlainText(msg);
}

void MainWindow::cleanup_serial_work()
{
    // Only the current worker's end matters; an earlier one was already handled.
    if (auto* ended = qobject_cast<SerialWorker*>(sender()); ended && ended != serial_worker)
        return;
    disconnect_serial(!_thread_end_request);
}

void MainWindow::stop_serial_worker()
{
    if (!serial_worker)
        return;
    serial_worker->shutdown();
    // The timer watches this particular worker. By the time it fires, serial_worker may be null or
    // point to a successor, while this copy becomes null once the old worker is deleted. The timer
    // only reports a late end; it does not force one.
    QPointer<SerialWorker> worker = serial_worker;
    QTimer::singleShot(serial_worker->end_delay(), this, [this, worker] {
        if (!worker || !worker->isRunning())
            return;
        const QString text = tr("The serial worker has not stopped %1 ms after it was asked to; "
                                "waiting for it\n")
                                 .arg(worker->end_delay().count());
        qCWarning(lcMainWindow).noquote() << text.trimmed();
        activity_log(text);
    });
}

void MainWindow::disconnect_serial(bool error)
{
    serial_worker = nullptr;
    if (error)
        serial_worker_init();
    set_ui_state(UiState::DISCONNECTED);
    if (std::exchange(_update_abandoned, false)) {
        // On a line of its own, whatever the abandoned transfer printed last.
        QPlainTextEdit* console = _ui->activityConsole;
        if (!console->document()->lastBlock().text().isEmpty()) {
            console->moveCursor(QTextCursor::End);
            console->insertPlainText(QStringLiteral("\n"));
        }
        activity_log(tr("Update stopped: the module does not hold a complete image\n"), false);
    }
    if (error)
        _ui->lblConnectionStatus->setText(tr("Connection Lost"));
    // The status bar ends with where the window is, not with a "Disconnecting" that fades out.
    statusBar()->showMessage(_ui->lblConnectionStatus->text());
}

} // namespace quillark
