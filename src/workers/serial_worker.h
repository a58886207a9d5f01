#pragma once
// The one thread of the desktop program that talks to the connected device. It owns the
// bootloader link and its port; the GUI thread files requests through the request methods and
// hears back only through signals. Requests run one at a time, in filing order, each taken
// while the worker is idle; between requests a captured bootloader is kept alive with "U".
// shutdown() asks the worker to stop: whatever it is doing ends within about 100 ms (the port
// closed, the reset pins released), and the thread's finished notification says it has ended.
// The thread is never ended by force.
#include "ble_update/ble_update.h"
#include "link/tarvexa_module_update.h"

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillark {

// Every wait of the worker in one place, so tests can shorten them.
struct SerialWorkerTiming {
    std::chrono::milliseconds idle_wait { 100 }; // one wait for a request
    std::chrono::milliseconds keep_alive { 1000 }; // between two "U" while holding a bootloader
    // A worker asked to stop that has not ended after this long is reported, and waited for.
    std::chrono::milliseconds terminate_delay { 3000 };
    BleUpdateTiming ble {}; // the BLE adapter update's protocol waits
};

struct SerialWorkerOptions {
    SerialWorkerTiming timing {};
    // Port enumeration, link timing, D2XX library. `link.timing.strict_timing` makes the
    // capture and the image commands read their fixed numbers of reply lines (for a bootloader
    // that needs them) instead of ending the wait once the reply is complete. `link.trace`
    // records the serial traffic of every operation, the BLE update's included, and the
    // failure that ends the worker.
    LinkOptions link {};
};

// Images ready to send, already checked (a verified release package's bytes), and the check of
// whether the held module may take them, run on the worker thread after its identity is known
// and before any image is sent. `refusal` gets a reader of the module's bootloader version (it
// asks the module only when called) and returns why the module cannot take the images, or an
// empty text.
struct ReadyUpdate {
    ProgrammingList images;
    std::function<QString(const std::function<QString()>& bootloader_version)> refusal {};
};

// A request the worker refuses in the caller's thread ("invalid chip_type", a precondition).
class InvalidRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SerialWorker : public QThread {
    Q_OBJECT

public:
    static constexpr qint32 BAUD_RATE = DEFAULT_BAUD_RATE;
    static constexpr int THREAD_TERMINATE_DELAY_MS = 3000;
    static constexpr int DEFAULT_XMODEM_BLOCK_SIZE = 128;
    static inline const QString AUTO_PORT = QStringLiteral("Auto");

    // Does not start the thread; the owner does.
    explicit SerialWorker(QObject* parent = nullptr, SerialWorkerOptions options = {});
    ~SerialWorker() override;

    // ---- requests, called on the GUI thread; none waits for the worker ----
    // Files CONNECT for a module, CONNECT_BLE for a BLE adapter; `port_detail` is a device map
    // entry with key "ChipType". Throws InvalidRequest("invalid chip_type") for anything else.
    void connect_device(const QString& port_name, const QVariantMap& port_detail);
    // Needs a held module bootloader; throws InvalidRequest otherwise. Absent or empty: none.
    void set_pending_update(const std::optional<QString>& user_app_path,
        const std::optional<QString>& network_info_path, const std::optional<QString>& system_image_path);
    // The same with a ready list; a refusal is reported through update_refused, nothing is sent
    // and the bootloader stays held.
    void set_pending_update(ReadyUpdate update);
    // Needs a connected BLE adapter; throws InvalidRequest otherwise.
    void set_pending_update_ble(const QString& ble_image_path);
    void perform_boot();
    void perform_log_purge();
    void perform_log_load();
    // Records the serial traffic in `trace` (none: stops recording) from the next request on,
    // so a trace set before connect_device holds the whole connection.
    void set_trace(std::shared_ptr<SerialTrace> trace);

    // Asks the worker to stop and returns at once; the operation in progress ends with the
    // outcome "stopped" (no error), the port is closed, and the thread ends.
    void shutdown();
    // Waits up to the terminate delay for the thread's end; false (and a warning in the
    // diagnostic log) when it has not ended by then.
    bool wait_for_end();
    std::chrono::milliseconds end_delay() const { return m_timing.terminate_delay; }

    // Rounded up to whole XMODEM blocks, as the progress of a transfer ends.
    static qint64 get_rounded_xmodem_file_size(qint64 size);

signals:
    void device_connected();
    void connection_msg(const QString& text);
    void update_console(const QString& text);
    void update_error(const QString& text);
    // One line of advice about the failure (see port_hints.h), sent just before update_error
    // when there is one.
    void update_error_hint(const QString& hint);
    void update_begin(const QString& json);
    void update_step_begin(const QString& json);
    void update_progress(qint64 sent);
    void update_complete();
    // A ready update that the module cannot take (ReadyUpdate::refusal's text): nothing was sent.
    void update_refused(const QString& text);
    void serial_console(const QString& text);
    void update_module_id(const QString& id);
    void update_reg_code(const QString& code);
    void update_module_type(const QString& type);
    void update_chip_type(const QString& type);
    void port_found(const QString& display_name);
    void log_processing_done();
    void log_load(const QByteArray& log);

protected:
    void run() override;

private:
    // The numbers are fixed (8 is unused); they show in diagnostics.
    enum class SerialState : int {
        NOP = 1,
        CONNECT = 2,
        UPDATE = 3,
        HOLD_BOOTLOADER = 4,
        CONNECT_BLE = 5,
        UPDATE_BLE = 6,
        IDLE_BLE = 7,
        BOOT = 9,
        LISTEN = 10,
        LOG_LOAD = 11,
        LOG_PURGE = 12,
        UPDATE_READY = 13,
    };
    static bool is_idle(SerialState s);

    void file_request(SerialState s); // caller holds no lock
    std::optional<SerialState> take_request();
    void wait_for_request();

    void _print_handler(
        void (SerialWorker::*signal)(const QString&), const QString& text, const std::optional<QString>& end);
    void _tx_progress_handler(quint64 count);

    SerialState do_pass(SerialState current);
    void _connect();
    void _hold_bootloader();
    void _connect_ble();
    void _do_update();
    void _do_update_ready();
    void _send_images(const ProgrammingList& entries);
    void _do_update_ble();
    void _do_boot();
    void _do_serial_dump();
    void _do_log_load();
    void _do_log_purge();
    SerialPort& port(); // the link's port, or LinkError "no serial port open"

    const SerialWorkerTiming m_timing;
    StopSource m_stop; // every operation's stop request; set by shutdown()
    std::shared_ptr<SerialTrace> m_trace; // worker thread; shared with the link; may be null
    std::unique_ptr<TarvexaModuleUpdate> module_updater;

    // Request data: written by the GUI thread, read by the worker after it took the request.
    // The queue's lock orders the two, and also covers a store made while the worker reads.
    QMutex m_requestLock;
    std::optional<QString> _serialPortName;
    std::optional<QString> _systemImagePath;
    std::optional<QString> _userAppPath;
    std::optional<QString> _networkInfoPath;
    QString _bleImagePath;
    std::optional<ReadyUpdate> _readyUpdate;
    std::deque<SerialState> _serialStateQueue;
    std::optional<std::shared_ptr<SerialTrace>> m_pendingTrace;

    std::atomic<SerialState> _serialState { SerialState::NOP };
    std::atomic<bool> _running { false };
    // A shutdown may come before the loop has started; the loop must not then set _running.
    std::atomic<bool> m_shutdownRequested { false };
    std::chrono::steady_clock::time_point _lastBootloaderPing; // worker thread only, once started
    QSemaphore _sem { 0 };
    QSemaphore _ended { 0 };
};

} // namespace quillark
