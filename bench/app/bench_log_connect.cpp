// A million-entry device log, end to end: Connect to a virtual module whose log holds the
// entries, until the log tab's count reads them all. Times the transfer (Connect until the
// serial worker has the log's bytes: capture, identity and the hexadecimal dump with its closing
// 0.5 s of silence), the window's part after that (until the count label reads every entry),
// and, on their own beforehand, decoding and the table model's pass. Memory: resident size of
// the process before Connect, after the count is shown, and its peak.
//
//   bench_log_connect [entries=1000000] [logs-tab]
//
// With "logs-tab" the Device Logs tab is on show during the load; otherwise the Update tab is,
// as after start-up.
#include "app/log_table_model.h"
#include "app/main_window.h"
#include "devicelog/device_log.h"
#include "event_loop.h"
#include "link/port_enumerator.h"
#include "sample_log.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>

using namespace quillark;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field) && line.size() > qsizetype(qstrlen(field)) && line[qstrlen(field)] == ':')
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_log_connect: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const bool logs_tab = argc > 2 && QByteArray(argv[2]) == "logs-tab";

    std::size_t decoded_entries = 0;
    qsizetype log_size = 0;
    {
        const QByteArray log = sample_log(entries);
        log_size = log.size();
        decoded_entries = decode_log(log).size();
        QFile file(dir.filePath(QStringLiteral("log.bin")));
        if (!file.open(QIODevice::WriteOnly) || file.write(log) != log.size())
            return fail("cannot write the log file");
    }

    const QString ports = dir.filePath(QStringLiteral("ports"));
    QDir().mkpath(ports);
    QProcess sim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
    sim.setProcessEnvironment(env);
    sim.start(QStringLiteral(QUILLARK_SIM_PATH),
        { "module", "--out-dir", dir.path(), "--log-file", dir.filePath(QStringLiteral("log.bin")) });
    if (!sim.waitForReadyRead(20000))
        return fail("the virtual module did not start");
    const QString port = QString::fromLocal8Bit(sim.readLine()).trimmed();

    MainWindowOptions options;
    const auto enumerator = std::make_shared<VirtualPortEnumerator>(ports);
    options.scan.enumerator = enumerator;
    options.serial.link.enumerator = enumerator;
    options.serial.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    MainWindow window(nullptr, options);
    window.show();
    if (logs_tab)
        window.ui()->tabWidget->setCurrentWidget(window.ui()->tabLogs);
    auto* combo = window.ui()->comboBoxSerialDevice;
    if (!wait_for([&] { return combo->findText(port, Qt::MatchStartsWith) >= 0; }, 20000))
        return fail("the virtual module was not listed");
    combo->setCurrentIndex(combo->findText(port, Qt::MatchStartsWith));

    // The moment the worker hands the log over, stamped on its own thread.
    std::atomic<Clock::rep> dump_end { 0 };
    QObject::connect(
        window.serialWorker(), &SerialWorker::log_load, window.serialWorker(),
        [&dump_end](const QByteArray&) { dump_end = Clock::now().time_since_epoch().count(); },
        Qt::DirectConnection);

    // The parts on their own, before the measured run and in a process as cold as the one the
    // window decodes in (their memory goes back to the system before Connect).
    double decode_ms = 0;
    double model_ms = 0;
    qsizetype text_bytes = 0;
    std::size_t list_entries = 0;
    {
        QFile file(dir.filePath(QStringLiteral("log.bin")));
        file.open(QIODevice::ReadOnly);
        const QByteArray log = file.readAll();
        Clock::time_point p = Clock::now();
        LogEntryFacts facts;
        const LogEntries decoded = decode_log(log, &facts);
        decode_ms = ms_between(p, Clock::now());
        text_bytes = decoded.text().size();
        list_entries = decoded.size();
        p = Clock::now();
        LogTableModel model;
        model.set_entries(decoded, std::move(facts.line_counts));
        model_ms = ms_between(p, Clock::now());
    }

    const QString full = QStringLiteral("%1 of %1 entries").arg(decoded_entries);
    QLabel* count = window.ui()->logShownCount;
    const long rss_before = status_kib("VmRSS");
    const Clock::time_point start = Clock::now();
    const double cpu_start = cpu_seconds();
    window.ui()->btnConnect->click();
    Clock::time_point shown {};
    double cpu_shown = 0;
    if (!wait_for(
            [&] {
                if (count->text() != full)
                    return false;
                shown = Clock::now();
                cpu_shown = cpu_seconds();
                return true;
            },
            120000))
        return fail("the count never read every entry");
    if (!wait_for([&] { return window.ui_state() == UiState::CONNECTED; }, 30000))
        return fail("not connected");
    const long rss_shown = status_kib("VmRSS");
    const long rss_peak = status_kib("VmHWM");
    const Clock::time_point dump_done { Clock::duration { dump_end.load() } };

    std::printf("entries %zu, log %lld bytes, %s on show\n", decoded_entries, qlonglong(log_size),
        logs_tab ? "Device Logs tab" : "Update tab");
    std::printf(
        "Connect to the worker's bytes (transfer) %.0f ms; then to the full count %.0f ms "
        "(of which decode alone %.0f ms, model alone %.0f ms); Connect to count %.0f ms, CPU %.0f ms\n",
        ms_between(start, dump_done), ms_between(dump_done, shown), decode_ms, model_ms,
        ms_between(start, shown), (cpu_shown - cpu_start) * 1e3);
    std::printf("decoded list alone: %.1f MiB of text, %.1f MiB of records\n", double(text_bytes) / 1048576.0,
        double(list_entries) * 16 / 1048576.0);
    std::printf(
        "resident: before Connect %.1f MiB, with the log shown %.1f MiB (added %.1f MiB), peak %.1f MiB\n",
        double(rss_before) / 1024.0, double(rss_shown) / 1024.0, double(rss_shown - rss_before) / 1024.0,
        double(rss_peak) / 1024.0);
    window.close();
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
