#include "workers/serial_worker.h"

#include "link/port_hints.h"
#include "link/update_list.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <algorithm>
#include <cstdio>
#include <exception>

namespace quillark {

namespace {
Q_LOGGING_CATEGORY(lcSerialWorker, "SerialWorker")

QString json_text(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

constexpr int LOG_ATTEMPTS = 3;
} // namespace

SerialWorker::SerialWorker(QObject* parent, SerialWorkerOptions options)
    : QThread(parent)
    , m_timing(options.timing)
    , m_trace(options.link.trace)
    , _lastBootloaderPing(std::chrono::steady_clock::now())
{
    options.link.stop = m_stop.token();
    module_updater = std::make_unique<TarvexaModuleUpdate>(
        [this](const QString& text, const std::optional<QString>& end) {
            _print_handler(&SerialWorker::connection_msg, text, end);
        },
        [this](const QString& text, const std::optional<QString>& end) {
            _print_handler(&SerialWorker::update_console, text, end);
        },
        [this](quint64 count) { _tx_progress_handler(count); },
        [this](const QString& text, const std::optional<QString>& end) {
            _print_handler(&SerialWorker::serial_console, text, end);
        },
        std::move(options.link));
}

SerialWorker::~SerialWorker()
{
    // An owner that forgot shutdown() must not leave a running thread behind a freed object.
    if (isRunning()) {
        shutdown();
        // The bounded wait is there for its warning. The unbounded one must follow, because the
        // members the thread still uses are destroyed as soon as this body ends.
        if (!wait_for_end())
            wait();
    }
}

// ---------------------------------------------------------------- requests (GUI thread)

void SerialWorker::file_request(SerialState s)
{
    {
        QMutexLocker lock(&m_requestLock);
        _serialStateQueue.push_back(s);
    }
    // Released after the push, so a woken worker finds the request. Permits and queue entries need
    // not match: a request taken right after an operation leaves its permit behind, which merely
    // cuts a later idle wait short.
    _sem.release();
}

void SerialWorker::connect_device(const QString& port_name, const QVariantMap& port_detail)
{
    {
        QMutexLocker lock(&m_requestLock);
        _serialPortName = port_name;
    }
    const QVariant chip = port_detail.value(QStringLiteral("ChipType"));
    // Only a value that really is a string counts. A missing key or a number becomes empty text
    // instead of being converted.
    const QString chipType = chip.typeId() == QMetaType::QString ? chip.toString() : QString();
    if (chipType == CHIP_TYPE_MODULE)
        file_request(SerialState::CONNECT);
    else if (chipType == CHIP_TYPE_BLE)
        file_request(SerialState::CONNECT_BLE);
    else
        throw InvalidRequest("invalid chip_type");
}

void SerialWorker::set_trace(std::shared_ptr<SerialTrace> trace)
{
    QMutexLocker lock(&m_requestLock);
    // Assigning a null pointer still fills the optional, which is how "stop recording" differs
    // from "no change pending".
    m_pendingTrace = std::move(trace);
}

void SerialWorker::set_pending_update(const std::optional<QString>& user_app_path,
    const std::optional<QString>& network_info_path, const std::optional<QString>& system_image_path)
{
    // The loop stores the state it is about to perform, so during a connect or a log load this
    // reads CONNECT or LOG_LOAD and the call is refused. The test runs in the caller's thread,
    // before any path is stored.
    if (_serialState.load() != SerialState::HOLD_BOOTLOADER)
        throw InvalidRequest("an update needs a connected module whose bootloader is held");
    {
        QMutexLocker lock(&m_requestLock);
        _userAppPath = user_app_path;
        _networkInfoPath = network_info_path;
        _systemImagePath = system_image_path;
    }
    file_request(SerialState::UPDATE);
}

void SerialWorker::set_pending_update(ReadyUpdate update)
{
    if (_serialState.load() != SerialState::HOLD_BOOTLOADER)
        throw InvalidRequest("an update needs a connected module whose bootloader is held");
    {
        QMutexLocker lock(&m_requestLock);
        _readyUpdate = std::move(update);
    }
    file_request(SerialState::UPDATE_READY);
}

void SerialWorker::set_pending_update_ble(const QString& ble_image_path)
{
    if (_serialState.load() != SerialState::IDLE_BLE)
        throw InvalidRequest("a BLE update needs a connected BLE adapter");
    {
        QMutexLocker lock(&m_requestLock);
        _bleImagePath = ble_image_path;
    }
    file_request(SerialState::UPDATE_BLE);
}

// Unlike the updates, this checks no state in the caller's thread. With no port open, the boot
// fails later in the worker, where port() throws.
void SerialWorker::perform_boot()
{
    file_request(SerialState::BOOT);
}
void SerialWorker::perform_log_purge()
{
    file_request(SerialState::LOG_PURGE);
}
void SerialWorker::perform_log_load()
{
    file_request(SerialState::LOG_LOAD);
}

void SerialWorker::shutdown()
{
    m_shutdownRequested = true;
    m_stop.request_stop();
    _running = false;
    _sem.release();
}

bool SerialWorker::wait_for_end()
{
    if (wait(QDeadlineTimer(m_timing.terminate_delay)))
        return true;
    qCWarning(lcSerialWorker).noquote()
        << QStringLiteral("Serial worker has not stopped %1 ms after it was asked to; waiting for it")
               .arg(m_timing.terminate_delay.count());
    return false;
}

qint64 SerialWorker::get_rounded_xmodem_file_size(qint64 size)
{
    // Integer division drops the remainder, so adding 127 first rounds up: 1 gives 128, 128 stays
    // 128, 129 gives 256, and 0 stays 0.
    return (size + DEFAULT_XMODEM_BLOCK_SIZE - 1) / DEFAULT_XMODEM_BLOCK_SIZE * DEFAULT_XMODEM_BLOCK_SIZE;
}

// ---------------------------------------------------------------- link callbacks (worker thread)

void SerialWorker::_print_handler(
    void (SerialWorker::*signal)(const QString&), const QString& text, const std::optional<QString>& end)
{
    emit(this->*signal)(text + end.value_or(QString()));
}

void SerialWorker::_tx_progress_handler(quint64 count)
{
    emit update_progress(qint64(count));
    // A dot appears only when the count is an exact multiple of 10240, which is 80 blocks of 128:
    // 10240 and 20480 each print one, 10368 prints none.
    if (count % 10240 == 0)
        emit update_console(QStringLiteral("."));
}

// ---------------------------------------------------------------- loop (worker thread)

bool SerialWorker::is_idle(SerialState s)
{
    // LISTEN is left out on purpose of the loop's rule: a state missing here never has a request
    // taken after its pass.
    return s == SerialState::NOP || s == SerialState::HOLD_BOOTLOADER || s == SerialState::IDLE_BLE;
}

std::optional<SerialWorker::SerialState> SerialWorker::take_request()
{
    QMutexLocker lock(&m_requestLock);
    if (m_pendingTrace) {
        // The swap happens even when the queue is empty, but only between operations, so one
        // operation keeps one trace throughout. Moving out of the optional leaves it filled with a
        // null pointer; without the reset, the next call would replace the trace with none.
        m_trace = std::move(*m_pendingTrace);
        m_pendingTrace.reset();
        module_updater->set_trace(m_trace);
    }
    if (_serialStateQueue.empty())
        return std::nullopt;
    const SerialState s = _serialStateQueue.front();
    _serialStateQueue.pop_front();
    return s;
}

// Returns on a permit or after idle_wait, and the loop goes on either way. The time-out matters:
// it gives a held bootloader its regular keep-alive check when no requests arrive.
void SerialWorker::wait_for_request()
{
    // Only a wake-up: the queue says what to do.
    (void)_sem.tryAcquire(1, int(m_timing.idle_wait.count()));
}

void SerialWorker::run()
{
    // Set first and checked afterwards, so a shutdown at any moment wins. If it came before the
    // check, the check clears _running; if it comes later, shutdown() itself clears _running after
    // this store.
    _running = true;
    if (m_shutdownRequested)
        _running = false;
    try {
        while (_running) {
            // A request taken here is only stored as the next state and performed by the following
            // pass. From HOLD_BOOTLOADER with LOG_LOAD queued, this pass ends by storing LOG_LOAD;
            // the next reads the log and returns to HOLD_BOOTLOADER. Since _running is tested in
            // between, a request taken just as a shutdown comes is not started.
            SerialState current = do_pass(_serialState.load());
            if (is_idle(current)) {
                if (const auto request = take_request())
                    current = *request;
            }
            _serialState = current;
        }
        module_updater->close();
    } catch (const Stopped&) {
        // A shutdown ended the operation in progress: a normal end, not a failure.
        module_updater->close();
        if (m_trace)
            m_trace->event("note stopped", true);
    } catch (const std::exception& e) {
        const QString text = QString::fromStdString(e.what());
        qCDebug(lcSerialWorker).noquote() << text;
        if (m_trace)
            m_trace->error(text);
        if (const QString hint = error_hint(e); !hint.isEmpty())
            emit update_error_hint(hint);
        emit update_error(text);
        // The port is released here too, on its own thread, so that a new worker can open it.
        module_updater->close();
    }
    _ended.release();
}

SerialWorker::SerialState SerialWorker::do_pass(SerialState current)
{
    switch (current) {
    case SerialState::NOP:
    case SerialState::IDLE_BLE:
        wait_for_request();
        return current;
    case SerialState::HOLD_BOOTLOADER:
        wait_for_request();
        _hold_bootloader();
        return current;
    case SerialState::CONNECT:
        _connect();
        return SerialState::HOLD_BOOTLOADER;
    case SerialState::UPDATE:
        _do_update();
        return SerialState::HOLD_BOOTLOADER;
    case SerialState::UPDATE_READY:
        _do_update_ready();
        return SerialState::HOLD_BOOTLOADER;
    case SerialState::CONNECT_BLE:
        _connect_ble();
        return SerialState::IDLE_BLE;
    case SerialState::UPDATE_BLE:
        _do_update_ble();
        return SerialState::IDLE_BLE;
    case SerialState::BOOT:
        _do_boot();
        return SerialState::LISTEN;
    case SerialState::LISTEN:
        _do_serial_dump();
        return SerialState::LISTEN;
    case SerialState::LOG_LOAD:
        _do_log_load();
        return SerialState::HOLD_BOOTLOADER;
    case SerialState::LOG_PURGE:
        _do_log_purge();
        return SerialState::HOLD_BOOTLOADER;
    }
    throw std::logic_error("unknown serial worker state");
}

SerialPort& SerialWorker::port()
{
    if (!module_updater->serial_port)
        throw LinkError(QStringLiteral("no serial port open"));
    return *module_updater->serial_port;
}

// ---------------------------------------------------------------- connection

void SerialWorker::_connect()
{
    module_updater->close();
    QString portName;
    {
        QMutexLocker lock(&m_requestLock);
        portName = _serialPortName.value_or(QString());
    }
    const bool autoPort = portName == AUTO_PORT;
    if (autoPort) {
        qCDebug(lcSerialWorker) << "Auto detecting port";
        portName = module_updater->detect_port(m_stop.token());
    }

    const auto ports = module_updater->get_ports();
    const auto it
        = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.first == portName; });
    const QString moduleType = it == ports.end() ? DEV_UNKNOWN.DisplayName : it->second.DisplayName;

    module_updater->open_serial_port(portName, BAUD_RATE);
    if (it == ports.end())
        throw LinkError(QStringLiteral("Port %1 is not among the serial ports present").arg(portName));
    const TarvexaUSBDevice& entry = it->second;

    emit port_found(entry.DisplayName);
    emit update_chip_type(autoPort ? CHIP_TYPE_MODULE : entry.ChipType.value_or(QString()));

    module_updater->capture_bootloader(portName, BAUD_RATE);
    emit update_module_id(module_updater->get_id().trimmed());
    emit update_reg_code(module_updater->get_regcode().trimmed());
    emit update_module_type(moduleType.trimmed());

    _do_log_load();
    emit device_connected();
}

void SerialWorker::_hold_bootloader()
{
    const auto now = std::chrono::steady_clock::now();
    // With the default timing a pass comes about every 100 ms and a write about every tenth pass.
    // The input is drained on every pass, whether or not something was written.
    if (now - _lastBootloaderPing >= m_timing.keep_alive) {
        port().write(COMMAND_AUTOBAUD);
        _lastBootloaderPing = now;
    }
    // The bootloader answers every "U" with an "Unknown" line; drop it, and anything else.
    (void)port().read_all();
}

// Opens no port: it only checks that the name is listed and reports its entry. The empty ID and
// reg code replace those of a module connected earlier.
void SerialWorker::_connect_ble()
{
    module_updater->close();
    QString portName;
    {
        QMutexLocker lock(&m_requestLock);
        portName = _serialPortName.value_or(QString());
    }
    emit update_module_id(QString());
    emit update_reg_code(QString());
    const auto ports = module_updater->get_ports();
    const auto it
        = std::find_if(ports.begin(), ports.end(), [&](const auto& p) { return p.first == portName; });
    if (it == ports.end())
        throw LinkError(QStringLiteral("Port %1 is not among the serial ports present").arg(portName));
    emit update_module_type(it->second.DisplayName);
    emit update_chip_type(it->second.ChipType.value_or(QString()));
    emit device_connected();
}

// ---------------------------------------------------------------- module operations

void SerialWorker::_do_update()
{
    std::optional<QString> systemImage;
    std::optional<QString> userApp;
    std::optional<QString> networkInfo;
    {
        QMutexLocker lock(&m_requestLock);
        systemImage = _systemImagePath;
        userApp = _userAppPath;
        networkInfo = _networkInfoPath;
    }
    const auto given = [](const std::optional<QString>& path) { return path && !path->isEmpty(); };

    // Every image is read here, once, and refused before anything is sent (image_file.h).
    ImageFileOptions files;
    if (given(systemImage))
        files.system_image = *systemImage;
    if (given(userApp))
        files.user_app = *userApp;
    if (given(networkInfo))
        files.network_info = *networkInfo;
    _send_images(build_update_list_unwrapped(files));

    {
        QMutexLocker lock(&m_requestLock);
        _systemImagePath.reset();
        _userAppPath.reset();
        _networkInfoPath.reset();
    }
    emit update_complete();
}

void SerialWorker::_send_images(const ProgrammingList& entries)
{
    if (entries.empty())
        return;
    for (const ProgrammingEntry& e : entries)
        emit update_begin(json_text({ { QStringLiteral("name"), e.name } }));
    for (const ProgrammingEntry& e : entries) {
        // Every entry holds the bytes read when the list was built.
        const qint64 size = module_updater->get_xmodem_file_size(*e.stream);
        emit update_step_begin(json_text({ { QStringLiteral("name"), e.name },
            { QStringLiteral("file_size"), get_rounded_xmodem_file_size(size) } }));
        module_updater->update_image(e);
    }
    emit update_console(QStringLiteral("\n==========Done==========\n"));
}

void SerialWorker::_do_update_ready()
{
    std::optional<ReadyUpdate> update;
    {
        QMutexLocker lock(&m_requestLock);
        update = std::move(_readyUpdate);
        _readyUpdate.reset();
    }
    if (!update)
        return;
    if (update->refusal) {
        // The module's identity was read at the connection; its bootloader version only when
        // the check needs it.
        const QString refusal = update->refusal([this] { return module_updater->get_version().trimmed(); });
        if (!refusal.isEmpty()) {
            emit update_refused(refusal);
            return;
        }
    }
    _send_images(update->images);
    emit update_complete();
}

void SerialWorker::_do_update_ble()
{
    QString portName;
    QString imagePath;
    {
        QMutexLocker lock(&m_requestLock);
        portName = _serialPortName.value_or(QString());
        imagePath = _bleImagePath;
    }
    // Read once, before anything is announced or the port is opened.
    const QByteArray image = read_ble_image(imagePath);
    emit update_begin(json_text({ { QStringLiteral("name"), imagePath } }));
    emit update_console(QStringLiteral("Programming ") + imagePath + QStringLiteral(" ..."));

    BleUpdateOptions options;
    options.timing = m_timing.ble;
    options.log = &lcSerialWorker();
    options.baud_rate = BAUD_RATE;
    options.trace = m_trace;
    options.hooks.image_read = [&](qint64 size) {
        emit update_step_begin(
            json_text({ { QStringLiteral("name"), imagePath }, { QStringLiteral("file_size"), size } }));
    };
    options.hooks.progress = [this](qint64 sent, qint64) { emit update_progress(sent); };
    options.hooks.output = [](const QString& text) {
        const QByteArray bytes = text.toLocal8Bit();
        std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    // A shutdown ends the update (and with it the wait for the closing answer) promptly.
    options.stop = m_stop.token();
    // Runs on this thread in an event loop of its own and closes the adapter's port on every
    // way out; a failure ends the worker through run().
    update_ble_adapter(portName, image, options);

    emit update_console(QStringLiteral(" Done\n"));
    emit update_complete();
}

void SerialWorker::_do_boot()
{
    emit update_console(QStringLiteral("Booting device\n"));
    // Drops input received before the jump, so the listening that follows does not start with old
    // bytes.
    port().reset_input_buffer();
    module_updater->jump_to_app();
}

void SerialWorker::_do_serial_dump()
{
    module_updater->dump_debug_output(m_stop.token());
}

void SerialWorker::_do_log_load()
{
    QByteArray log;
    try {
        log = module_updater->read_log(LOG_ATTEMPTS);
    } catch (const Stopped&) {
        // A stop sends neither signal. A failure sends log_processing_done, so a receiver waiting
        // for the log is released, and then goes on to run(), which reports it and ends the
        // worker. Success sends the log first, then log_processing_done.
        throw;
    } catch (const std::runtime_error&) {
        emit log_processing_done();
        throw;
    }
    emit log_load(log);
    emit log_processing_done();
}

void SerialWorker::_do_log_purge()
{
    emit update_console(QStringLiteral("Purging logs\n"));
    if (module_updater->purge_log(LOG_ATTEMPTS) == PurgeOutcome::Purged) {
        emit log_load(QByteArray());
        emit log_processing_done();
        return;
    }
    // An outcome other than Purged is reported but not thrown, so the worker returns to holding
    // the bootloader and takes further requests, unlike after an update_error sent from run().
    emit update_error(QStringLiteral("Failed to purge logs\n"));
    emit log_processing_done();
}

} // namespace quillark
