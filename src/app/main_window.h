#pragma once
// The desktop program's one window. It owns the serial worker (the thread that talks to the
// device) and the device scan, turns their queued signals into what the user sees, and derives
// every enabled, visible and text property of its controls from one state (UiState) and the
// connected device's chip type. Everything here runs on the GUI thread.
//
// The methods are spread over files by concern: main_window_shell.cpp (construction,
// settings, activity log, file choosers, close), main_window_states.cpp (the state table),
// main_window_connection.cpp (device list, connect, disconnect, console), main_window_update.cpp
// (programming), main_window_package.cpp (programming a signed release package) and
// main_window_log.cpp (device log view).
#include "app/save_directories.h"
#include "package/release_package.h"
#include "workers/serial_worker.h"
#include "workers/usb_detect_worker.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QProgressBar;
class QProgressDialog;
class QUrl;
class QCloseEvent;
class QLineEdit;
class QStandardItemModel;
class QTimer;

namespace Ui {
class main;
}

namespace quillark {

class FileDownloaderWorker;
class LogActivityChart;
class LogTableModel;
struct LogFilter;
enum class SDKSelection : int;

Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)

enum class UiState : int {
    DISCONNECTED = 0,
    CONNECTING = 1,
    CONNECTED = 2,
    DISCONNECTING = 3,
    PROGRAMMING = 4,
    BOOTING = 5,
    LOG_PROCESSING = 6,
};

// Where the network-information image of a module update comes from; the value is also the
// item index in networkInfoModeComboBox and the stored setting.
// Declared without a fixed underlying type, which Qt's lupdate cannot read in an unscoped enum.
enum NetworkInfoModeOption {
    LATEST_SDK2 = 0,
    LATEST_SDK1 = 1,
    SKIP = 2,
    MANUAL = 3,
};
// The labels in English; the combo box shows them translated in the layout's context.
inline const QStringList NETWORK_INFO_UPDATE_MODE_LABELS { QStringLiteral(QT_TRANSLATE_NOOP(
                                                               "main", "Update Latest SDK 2")),
    QStringLiteral(QT_TRANSLATE_NOOP("main", "Update Latest SDK 1 (Legacy)")),
    QStringLiteral(QT_TRANSLATE_NOOP("main", "Skip Update")),
    QStringLiteral(QT_TRANSLATE_NOOP("main", "Manual")) };
inline constexpr NetworkInfoModeOption NETWORK_INFO_UPDATE_MODE_DEFAULT = LATEST_SDK2;

// How the window reaches devices. The defaults are the system's ports plus the registered
// virtual devices; tests point both at a private registry and shorten the worker's waits.
struct MainWindowOptions {
    SerialWorkerOptions serial {};
    LinkOptions scan {};
    // Where serial traces go; default: "traces" in the program's data directory.
    QString trace_dir {};
};

// One device entry of the port list, as the device scan reports it.
struct DeviceEntry {
    QString DisplayName;
    std::optional<int> VID;
    std::optional<int> PID;
    std::optional<QString> ChipType;
    std::optional<int> interfaceNum;

    friend bool operator==(const DeviceEntry&, const DeviceEntry&) = default;
    // The map form the worker's connect_device takes (key "ChipType"; null for none).
    QVariantMap to_variant_map() const;
};

// Ordered list of (port name, entry), in the order the scan reported them.
using DeviceList = std::vector<std::pair<QString, DeviceEntry>>;

inline const QString PORT_AUTO_NAME = QStringLiteral("Auto");
inline const DeviceEntry PORT_AUTO_DETAIL { QStringLiteral("Auto"), std::nullopt, std::nullopt,
    CHIP_TYPE_MODULE, std::nullopt };

// Parses the scan's JSON text, keeping member order. Throws std::runtime_error when the text is
// not a JSON object of such entries.
DeviceList parse_device_map(const QString& json);

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr, MainWindowOptions options = {});
    ~MainWindow() override;

    // ---- shell ----
    static QString resource_dir();
    static QString resource_path(const QString& relative_path);
    // "{version}-{build hash}" from the version files, or empty when they cannot be read.
    static QString version_text();
    void apply_versioned_title();
    void load_ui();
    void load_settings();
    void write_settings();
    void fix_theme_icons();
    void findFile(const QString& title, QLineEdit* lineEditWidget, const QString& filter);
    void activity_log(const QString& text, bool show_in_status = true);
    // With "Trace serial traffic" on, starts a new trace file for the coming connection, hands
    // it to the worker and names it in the activity log; otherwise tells the worker to stop.
    void prepare_connection_trace();

    // ---- states ----
    void set_ui_state(UiState state);
    void update_ui_state();
    UiState ui_state() const { return _ui_state; }

    // ---- connection ----
    void setSerialDeviceTxt(const QString& json_found);
    void setSerialDeviceList(const DeviceList& devices);
    void serial_worker_init();
    // Asks before Disconnect abandons an update; true to disconnect.
    bool confirm_disconnect_during_update();
    void disconnect_serial(bool error);
    // Asks the serial worker to stop without waiting for it; its end arrives as the thread's
    // finished notification. One that has not ended after its end delay is reported in the
    // activity log and waited for.
    void stop_serial_worker();

    // What the window holds; for tests and the log/update code.
    Ui::main* ui() const { return _ui.get(); }
    const MainWindowOptions& options() const { return m_options; }
    SerialWorker* serialWorker() const { return serial_worker; }
    USBTarvexaDetectorWorker* usbDetectorWorker() const { return _usbDetectorWorker; }
    const QString& chipType() const { return chip_type; }
    const std::vector<std::optional<QString>>& connectedDeviceList() const { return _connected_device_list; }
    // The release package whose images the Update tab programs; none: the image files.
    const package::VerifiedPackage* releasePackage() const { return _release ? &*_release : nullptr; }

public slots:
    // ---- shell ----
    void activity_save();
    void activity_clear();

    // ---- connection and console ----
    void usb_detect_init();
    void cleanup_usbDetectorWorker();
    void connect_clicked();
    void connect_help_clicked();
    void boot_device();
    void clear_output();
    void device_connected();
    void update_chip_type(const QString& chip_type);
    void apply_module_id(const QString& module_id_text);
    void apply_regcode(const QString& regcode_text);
    void apply_module_type(const QString& module_type_text);
    void show_error(const QString& error_text);
    void keep_error_hint(const QString& hint);
    void worker_thread_update_connection_msg(const QString& msg);
    void worker_thread_port_found(const QString& msg);
    void worker_thread_update_console(const QString& msg);
    void worker_thread_serial_console(const QString& msg);
    void cleanup_serial_work();

    // ---- update orchestration (main_window_update.cpp) ----
    void network_info_update_mode_changed(int index);
    void update_begin(const QString& update_info_str);
    void update_step_begin(const QString& update_step_str);
    void update_progress(qint64 tx_bytes);
    void update_complete();
    void perform_update();
    void perform_update_module();
    void perform_update_ble();
    void downloadNetworkImage();

    // ---- release packages (main_window_package.cpp) ----
    void open_release_package();
    void close_release_package();
    void update_refused(const QString& text);

    // ---- device log view (main_window_log.cpp) ----
    void load_ui_log();
    void log_loaded(const QByteArray& log_bytes);
    void log_process_done();
    void apply_log_data(const QByteArray& log_bytes);
    void log_load_device();
    void log_load_file();
    void log_save_file();
    void log_export_text_file();
    void log_purge();
    void log_convert_rssi();
    // Filter and search: the filter the widgets describe, applied to the table, the entry
    // count and the activity chart (search text changes apply after a short pause).
    void log_apply_filter();
    void log_export_shown_entries();
    // The selected rows, as the text export writes those entries, to the clipboard.
    void log_copy_selection();
    // Shows the entries of an inclusive time range, in seconds since 1970 (UTC).
    void log_set_time_range(quint32 from, quint32 to);
    // The activity chart of the entries on show.
    void log_update_activity_chart();

public:
    // A download worker and its progress dialog, wired but not started.
    std::pair<FileDownloaderWorker*, QProgressDialog*> create_download_worker(
        const QString& download_url, const QString& save_filename, const QString& progress_title);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // How a download run by run_download ended.
    struct DownloadResult {
        bool finished = false; // the download thread has ended
        bool completed = false; // the file was written completely and closed
        bool cancelled = false;
        std::optional<QString> error;
    };
    // Runs a download behind its modal progress dialog. With `discard_if_cancelled`, a cancelled
    // download removes `save_filename`, at once or when its thread has ended.
    DownloadResult run_download(const QString& download_url, const QString& save_filename,
        const QString& progress_title, bool discard_if_cancelled = false);
    bool download_latest_network_info(SDKSelection selection, const QString& description);
    static QUrl networkinfo_download_url(SDKSelection selection);
    std::array<std::pair<QProgressBar*, QString>, 4> update_bars() const;
    // The update fields as the package has them (read-only) or as the user left them.
    void show_release_package();
    void show_package_fields_read_only();
    void perform_update_package();
    QProgressBar* bar_for(const QString& name) const;
    void fit_log_columns();
    void fit_log_rows();
    LogFilter log_filter() const;
    void fill_log_key_list();
    void fit_log_key_list();
    void reset_log_time_range();
    void log_filter_changed(int delay_ms);

    void update_ui_state_connection();
    void update_ui_state_module_id();
    void update_ui_state_update();
    void update_ui_state_deviceoutput();
    void update_ui_state_log();
    void connect_widgets();
    // The wiring of the update page and of the log tab, made with the rest of the widgets.
    void connect_update_widgets();
    void connect_log_widgets();
    void set_web_portal_links();

    const MainWindowOptions m_options;
    std::unique_ptr<Ui::main> _ui;
    QPointer<SerialWorker> serial_worker;
    QPointer<USBTarvexaDetectorWorker> _usbDetectorWorker;
    bool _thread_end_request = false;
    // Disconnect was chosen while an image was being programmed: said in Activity when the
    // worker has ended.
    bool _update_abandoned = false;
    QString _selected_port_device;
    QString _error_hint; // for the worker's next error
    std::optional<QVariantMap> _current_update_info;
    std::vector<std::optional<QString>> _connected_device_list;
    std::optional<DeviceList> _connected_device_map; // absent: the list was never built
    std::optional<QByteArray> _logfile_bytes;
    std::optional<QString> _logfile_filename;
    QString chip_type = CHIP_TYPE_MODULE;
    QString _last_browsed_path;
    SaveDirectories _save_dirs; // where the save and export dialogs start
    std::optional<QString> _netinfo_filename;
    // The release package on the Update tab; while one is open, the image fields the user had
    // before wait here, for Close Package and the settings.
    std::optional<package::VerifiedPackage> _release;
    struct LooseUpdateFields {
        QString system_image;
        QString user_app;
        QString network_info;
        int network_info_mode = 0;
    };
    LooseUpdateFields _loose_fields;
    UiState _ui_state = UiState::DISCONNECTED;

    // The log tab's actions, made by load_ui_log.
    QAction* logMenuActionLoadDevice = nullptr;
    QAction* logMenuActionLoadFile = nullptr;
    QAction* logMenuActionSaveFile = nullptr;
    QAction* logMenuActionExportTextFile = nullptr;
    QAction* logMenuActionPurge = nullptr;
    QAction* logMenuActionRSSI = nullptr;
    QAction* logMenuActionExportShown = nullptr;
    QAction* logActionCopy = nullptr;
    LogTableModel* _logTableModel = nullptr;
    // Filter and search over the log on show.
    std::vector<quint32> _logEntryTimes; // per entry, seconds since 1970 (UTC)
    QStandardItemModel* _logKeyModel = nullptr;
    QTimer* _logFilterTimer = nullptr;
    QTimer* _logChartTimer = nullptr;
    std::vector<int> _logRowHeights; // by line count, measured for _logRowHeightsKey
    QString _logRowHeightsKey;
    LogActivityChart* _logActivityChart = nullptr;
    bool _logKeyListFitPending = false; // a new code list waits for the tab to be shown
};

} // namespace quillark
