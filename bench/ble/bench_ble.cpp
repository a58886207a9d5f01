// BLE adapter update throughput: a 256 KiB random image sent by update_ble_adapter() (the code
// the serial worker and ble_update run) into the virtual adapter (`quillark-sim ble`) over a
// pseudo-terminal.
//
// BM_BleUnpaced: nothing slows the line. Reported: bytes of image per second and the CPU time
// this process (the updater side alone: the adapter is another process) spends per KiB.
// BM_BlePaced: the adapter runs its end of the line at 115200 baud in both directions, so the
// chunk loop runs against the wire limit of stop-and-wait: every packet frame (payload, header,
// CRC, COBS overhead and delimiter) goes out and its ACK frame comes back before the next
// packet leaves, at 10 bit times per byte. Reported: image bytes per second and their share of
// that limit.
//
// Only the chunk loop is timed (from "Sending N bytes" to the last chunk's acknowledgement):
// the size exchange, the command and the closing answer are a fixed cost of a few frames.
#include "ble_update/ble_update.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <pelcap_c.h>

using namespace quillark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BAUD = 115200;
constexpr quint32 ADAPTER_MAX_PAYLOAD = 4096; // the virtual adapter's default
constexpr qsizetype ACK_FRAME_BYTES = 8; // an ACK control packet on the wire

qsizetype image_size()
{
    bool ok = false;
    const qsizetype n = qgetenv("QUILLARK_BENCH_BLE_BYTES").toLongLong(&ok);
    return ok && n > 0 ? n : 256 * 1024;
}

QByteArray random_image(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(20261215);
    for (char& c : b)
        c = char(gen.bounded(256));
    return b;
}

// Bytes that must cross the line for the image's payloads: every packet frame and its ACK.
qint64 wire_bytes(qsizetype image, quint32 max_payload)
{
    const qsizetype chunk = qsizetype(max_payload) - 1;
    qint64 total = 0;
    for (qsizetype sent = 0; sent < image; sent += chunk) {
        qsizetype payload = std::min(chunk, image - sent) + 1; // the tag byte
        while (payload > 0) {
            const qsizetype data = std::min<qsizetype>(payload, PELCAP_MAX_PAYLOAD_BYTES);
            total += qint64(PELCAP_FRAME_SIZE(data)) + ACK_FRAME_BYTES;
            payload -= data;
        }
    }
    return total;
}

double cpu_seconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Sim {
public:
    explicit Sim(const QStringList& extra, const QString& out)
    {
        m_proc.setProgram(QStringLiteral(QUILLARK_SIM_PATH));
        m_proc.setArguments(QStringList { "ble", "--output-dir", out } + extra);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), out + "/ports");
        m_proc.setProcessEnvironment(env);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            throw std::runtime_error("cannot start quillark-sim");
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(30000))
                throw std::runtime_error("quillark-sim printed no terminal path");
        }
        m_path = QString::fromUtf8(m_proc.readLine().trimmed());
    }
    ~Sim() { stop(); }
    const QString& path() const { return m_path; }
    // Ends the adapter; returns its standard error (with --baud, its report of how late it
    // handed bytes over compared with the wire's own timing).
    QByteArray stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(10000))
                m_proc.kill();
            m_proc.waitForFinished(3000);
        }
        m_err += m_proc.readAllStandardError();
        return m_err;
    }

private:
    QProcess m_proc;
    QString m_path;
    QByteArray m_err;
};

// Sum of the "N ms late in all" figures of the adapter's pacing report (sent and received).
double adapter_late_seconds(const QByteArray& report)
{
    static const QRegularExpression late(QStringLiteral("([0-9.]+) ms late in all"));
    double total = 0;
    for (auto it = late.globalMatch(QString::fromUtf8(report)); it.hasNext();)
        total += it.next().captured(1).toDouble() / 1000.0;
    return total;
}

bool sim_can_pace()
{
    QProcess help;
    help.start(QStringLiteral(QUILLARK_SIM_PATH), { "ble", "--help" });
    help.waitForFinished(10000);
    return help.readAllStandardOutput().contains("--pace-input");
}

struct Run {
    double loop_seconds = 0;
    double cpu_seconds = 0;
    quint32 max_payload = 0;
};

Run run_update(const QString& port, const QString& image_path, qsizetype size)
{
    Run run;
    Clock::time_point start;
    Clock::time_point end;
    double cpu_start = 0;
    double cpu_end = 0;
    BleUpdateOptions options;
    options.hooks.output = [&](const QString& text) {
        if (text.startsWith(QLatin1String("Sending"))) {
            start = Clock::now();
            cpu_start = cpu_seconds();
        }
    };
    options.hooks.progress = [&](qint64 sent, qint64 total) {
        if (sent == total) {
            end = Clock::now();
            cpu_end = cpu_seconds();
        }
    };
    const BleUpdateResult result = update_ble_adapter(port, image_path, options);
    if (result.chunks == 0 || size == 0)
        throw std::runtime_error("nothing was sent");
    run.loop_seconds = std::chrono::duration<double>(end - start).count();
    run.cpu_seconds = cpu_end - cpu_start;
    run.max_payload = result.remote_max_payload;
    return run;
}

void run_benchmark(benchmark::State& state, bool paced)
{
    if (paced && !sim_can_pace()) {
        state.SkipWithError("quillark-sim ble cannot pace its line (no --baud/--pace-input)");
        return;
    }
    QTemporaryDir dir;
    const qsizetype size = image_size();
    const QString image_path = dir.filePath("image.bin");
    {
        QFile f(image_path);
        f.open(QIODevice::WriteOnly);
        f.write(random_image(size));
    }
    QStringList extra;
    if (paced)
        extra << "--baud" << QString::number(BAUD) << "--pace-input";
    Sim sim(extra, dir.path());

    double loop = 0;
    double cpu = 0;
    quint32 max_payload = ADAPTER_MAX_PAYLOAD;
    int runs = 0;
    for (auto _ : state) {
        const Run r = run_update(sim.path(), image_path, size);
        state.SetIterationTime(r.loop_seconds);
        loop += r.loop_seconds;
        cpu += r.cpu_seconds;
        max_payload = r.max_payload;
        ++runs;
    }
    const double bytes_per_s = double(size) * runs / loop;
    const double limit = double(size) / (double(wire_bytes(size, max_payload)) * 10.0 / BAUD);
    state.counters["image_bytes_per_s"] = bytes_per_s;
    state.counters["wire_limit_bytes_per_s"] = limit;
    state.counters["share_of_limit_pct"] = 100.0 * bytes_per_s / limit;
    state.counters["cpu_us_per_KiB"] = 1e6 * cpu / (double(size) * runs / 1024.0);
    state.SetBytesProcessed(int64_t(size) * runs);
    if (paced) {
        // The adapter's lateness covers the whole session (size exchange, command, closing
        // answer too), so the net figure slightly overstates what the host side lost.
        const double late = adapter_late_seconds(sim.stop());
        state.counters["adapter_late_ms"] = late * 1000.0;
        state.counters["share_net_of_adapter_late_pct"]
            = 100.0 * (double(size) * runs / std::max(1e-9, loop - late)) / limit;
    }
}

void BM_BleUnpaced(benchmark::State& state)
{
    run_benchmark(state, false);
}
void BM_BlePaced(benchmark::State& state)
{
    run_benchmark(state, true);
}

} // namespace

BENCHMARK(BM_BleUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BlePaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
