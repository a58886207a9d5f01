#pragma once
// A production station: programs many modules at once, one worker thread per port, each with
// its own bootloader link (TarvexaModuleUpdate). Every attempt ends in a record in the result log
// before it is reported. The owner starts the station, takes its events from a thread-safe
// queue (wait_event) on any one thread, and may ask it to finish (no new modules; those in
// progress run to their end) or to abandon the modules in progress. The object is driven from
// one thread; the workers only push events.
#include "link/tarvexa_module_update.h"
#include "package/release_package.h"
#include "station/result_log.h"

#include <QByteArray>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillark::station {

class LineRecorder;

// One image as every module receives it: read once when the station is set up, so every module
// gets exactly the bytes whose SHA-256 the log records.
struct StationImage {
    QString command;
    QString name; // file name; merged parts: "file(kind)"
    QByteArray bytes;
    QString sha256; // lowercase hex
};

// The bytes of an update list's entries (those of a list from build_update_list are in memory
// already). Throws LinkError "Can't open <name>" when a file cannot be read, ImageFileError when
// it is refused (see image_file.h).
// An image list that streams over bytes in memory (a QBuffer, as package_update_list and
// build_update_list make) shares those bytes: nothing is copied.
std::vector<StationImage> load_images(const ProgrammingList& list);

// A release package that was verified whole before the station starts: what every record
// names, and the manifest that says which modules it fits.
struct StationRelease {
    PackageRecord record;
    package::Manifest manifest;
};
StationRelease station_release(const package::VerifiedPackage& package);
// The package's images, sharing the verified bytes (see package_update_list). Throws as
// package_update_list does.
std::vector<StationImage> load_package_images(const package::VerifiedPackage& package);

// The station's own waits, in one place so tests can shorten them.
struct StationTiming {
    std::chrono::milliseconds scan_interval { 500 }; // port scans in watch mode
    std::chrono::milliseconds progress_interval { 250 }; // least time between progress events
    int purge_attempts = 3;
};

struct StationConfig {
    std::vector<StationImage> images;
    // Set when the images come from a release package: each module's identity is checked
    // against it before any image is sent, and every record names it.
    std::optional<StationRelease> release;
    std::vector<QString> ports; // empty: every module port present
    bool watch = false;
    bool purge = false;
    std::optional<QString> boot_expect;
    std::chrono::milliseconds boot_timeout { 10000 };
    qint32 baud_rate = DEFAULT_BAUD_RATE;
    LinkOptions link {};
    StationTiming timing {};
    // The line database (see line_recorder.h), owned by the caller: duplicates are looked up
    // there and every record is delivered to it. None: the result log alone.
    LineRecorder* line = nullptr;
    // Watch mode: what tells a module attached at a port from the one before it at the same
    // name (see port_attachment.h). Empty: port_attachment with the default registry.
    std::function<QString(const QString& port)> attachment {};
    // Called from any thread after an event is queued, a worker ends or the station is asked to
    // finish: the owner's wake-up to take events (wait_event) and look at idle() without
    // waiting on a timer. It must not call back into the station.
    std::function<void()> on_change {};
};

enum class PortState { Capturing, Identifying, Programming, Purging, Booting, Done, Failed, Abandoned };
QString state_name(PortState s); // "capturing", ..., "done", "failed", "abandoned"
bool is_final(PortState s);

struct StationEvent {
    enum class Kind {
        Started, // a module attempt began at `port`
        State, // `state` changed
        Identity, // module_id (with duplicate), registration_code, bootloader_version
        Progress, // done_bytes of total_bytes, image `image` of the list
        Finished, // the record is on the disk; `record` holds it
        PortGone, // watch mode: the port disappeared and is free again
        Notice, // `text` for the operator
        Duplicate, // the module at `port` (`module_id`) is also at the port `text`
    };
    Kind kind = Kind::Notice;
    QString port;
    std::optional<QString> usb_location; // Started: where the port is on the USB, when known
    PortState state = PortState::Capturing;
    QString module_id;
    QString registration_code;
    QString bootloader_version;
    bool duplicate = false;
    int image = 0;
    qint64 done_bytes = 0;
    qint64 total_bytes = 0;
    std::optional<ModuleRecord> record;
    QString text;
};

class ProgrammingStation {
public:
    ProgrammingStation(StationConfig config, ResultLog& log);
    ~ProgrammingStation(); // abandons what is in progress and joins every thread
    ProgrammingStation(const ProgrammingStation&) = delete;
    ProgrammingStation& operator=(const ProgrammingStation&) = delete;

    // Without watch: starts one worker per port (the given ones, or every module port present)
    // and returns how many; with watch: starts the scanner and returns 0.
    int start();
    // No new module is started; those in progress run to their end.
    void finish();
    // Those in progress stop at their next block, line or step; their records say "abandoned".
    void abandon();
    bool abandoning() const { return m_abandon.stop_requested(); }

    // Takes the next event, waiting at most `timeout`. False when none came.
    bool wait_event(StationEvent& out, std::chrono::milliseconds timeout);
    // True once no worker runs and none will start; events may still be queued.
    bool idle() const;
    // Ports with a module in progress.
    std::vector<QString> busy_ports() const;

private:
    struct Worker {
        std::unique_ptr<QThread> thread; // a QThread, so the serial port's notifiers work
        std::atomic<bool> ended { false };
        QString attachment; // watch mode: the attachment the module was found at
    };

    void start_worker(const QString& port, const QString& attachment = {});
    void run_module(const QString& port);
    void scan_loop();
    void reap_ended();
    void push(StationEvent e);
    std::optional<QString> location_of(const QString& port) const;
    std::vector<QString> present_ports() const;

    StationConfig m_config;
    ResultLog& m_log;
    StopSource m_abandon;
    std::atomic<bool> m_finish { false };

    mutable std::mutex m_workersLock;
    std::condition_variable m_scanWake;
    std::map<QString, std::unique_ptr<Worker>> m_workers; // by port; a finished one stays until its port goes
    std::unique_ptr<QThread> m_scanner;
    bool m_started = false;

    std::mutex m_eventsLock;
    std::condition_variable m_eventsReady;
    std::deque<StationEvent> m_events;
};

} // namespace quillark::station
