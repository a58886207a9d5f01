// XMODEM-CRC throughput: a 1 MiB random image programmed through TarvexaModuleUpdate into the
// virtual module (`quillark-sim module`) over a pseudo-terminal.
//
// BM_XmodemUnpaced: nothing slows the line; the figure is the time per 128-byte block between
// the first and the last acknowledgement, so the command reply (several read time-outs) does
// not count.
// BM_XmodemPaced: the module runs its end of the line at 115200 baud in both directions (a frame
// reaches its bootloader when the frame's last byte would have arrived, an ACK reaches us when
// its stop bit would have), so the transfer runs against the stop-and-wait limit of 128 data
// bytes per 133-byte frame plus a 1-byte ACK (11,004 bytes/s).
#include "link/tarvexa_module_update.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace quillark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BAUD = 115200;
constexpr double STOP_AND_WAIT_LIMIT = 128.0 / ((133 + 1) * 10.0 / BAUD); // 11,004 bytes/s

qsizetype image_size(bool paced)
{
    // A shorter paced run for a quick look: QUILLARK_BENCH_PACED_BYTES=65536.
    const QByteArray env = qgetenv(paced ? "QUILLARK_BENCH_PACED_BYTES" : "QUILLARK_BENCH_UNPACED_BYTES");
    bool ok = false;
    const qsizetype n = env.toLongLong(&ok);
    return ok && n > 0 ? n : 1024 * 1024;
}

QByteArray random_image(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(20261215);
    for (char& c : b)
        c = char(gen.bounded(256));
    return b;
}

// QUILLARK_BENCH_REALTIME=1: the sender's thread and the module run with real-time priority, so
// that on a machine busy with other work the figure shows the protocol's own cost rather than
// how long the scheduler keeps the two parties waiting. Both block on I/O between blocks.
bool realtime_requested()
{
    return qgetenv("QUILLARK_BENCH_REALTIME") == "1";
}

bool make_this_thread_realtime()
{
    if (!realtime_requested())
        return false;
    sched_param sp {};
    sp.sched_priority = 1;
    return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &sp) == 0;
}

// One lowest-priority (SCHED_IDLE) busy thread per CPU for the paced run, the user-space
// counterpart of booting with idle=poll (QUILLARK_BENCH_IDLE_POLL=0 leaves them out). A virtual
// CPU with nothing to do halts, and waking it again goes through the hypervisor, which on this
// kind of machine costs tens to hundreds of microseconds at every hand-over between the two
// parties. The pollers yield to any other work at once; they only keep the CPUs from halting.
class IdlePollers {
public:
    IdlePollers()
    {
        if (qgetenv("QUILLARK_BENCH_IDLE_POLL") == "0")
            return;
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            m_threads.emplace_back([this] {
                sched_param sp {};
                if (::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &sp) != 0)
                    return;
                m_running.fetch_add(1);
                while (!m_stop.load(std::memory_order_relaxed)) { }
            });
        }
    }
    ~IdlePollers()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    int running() const { return m_running.load(); }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_running { 0 };
    std::vector<std::thread> m_threads;
};

class Sim {
public:
    explicit Sim(const QStringList& extra)
    {
        m_proc.setProgram(QStringLiteral(QUILLARK_SIM_PATH));
        m_proc.setArguments(QStringList { "module", "--no-register" } + extra);
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            throw std::runtime_error("cannot start quillark-sim");
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(30000))
                throw std::runtime_error("quillark-sim printed no terminal path");
        }
        m_path = QString::fromUtf8(m_proc.readLine().trimmed());
        if (realtime_requested()) {
            sched_param sp {};
            sp.sched_priority = 1;
            m_realtime = ::sched_setscheduler(pid_t(m_proc.processId()), SCHED_FIFO, &sp) == 0;
        }
    }
    bool realtime() const { return m_realtime; }
    ~Sim() { stop(); }
    QString path() const { return m_path; }
    // Ends the module; returns its standard error (its own pacing report).
    QByteArray stop()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(10000)) {
                m_proc.kill();
                m_proc.waitForFinished(3000);
            }
        }
        m_err += m_proc.readAllStandardError();
        return m_err;
    }

private:
    QProcess m_proc;
    QString m_path;
    bool m_realtime = false;
    QByteArray m_err;
};

struct Transfer {
    Clock::time_point first_ack {};
    Clock::time_point last_ack {};
    quint64 acked = 0;
};

// Programs `image` once; returns the span between the first and the last acknowledgement.
Transfer program(const QString& port, const QByteArray& image)
{
    Transfer t;
    auto quiet = [](const QString&, const std::optional<QString>&) {};
    TarvexaModuleUpdate link(
        quiet, quiet,
        [&t](quint64 n) {
            const auto now = Clock::now();
            if (t.acked == 0)
                t.first_ack = now;
            t.last_ack = now;
            t.acked = n;
        },
        quiet);
    link.open_serial_port(port, BAUD);
    auto stream = std::make_shared<QBuffer>();
    stream->setData(image);
    stream->open(QIODevice::ReadOnly);
    link.update_image(QStringLiteral("s"), QStringLiteral("bench.bin"), stream);
    link.close();
    return t;
}

void report(benchmark::State& state, double seconds_total, int blocks_total)
{
    const double per_block = seconds_total / blocks_total;
    state.counters["us_per_block"] = per_block * 1e6;
    state.counters["bytes_per_s"] = 128.0 / per_block;
}

void BM_XmodemUnpaced(benchmark::State& state)
{
    const QByteArray image = random_image(image_size(false));
    Sim sim({});
    const bool realtime = make_this_thread_realtime() && sim.realtime();
    double seconds = 0;
    int blocks = 0;
    for (auto _ : state) {
        const Transfer t = program(sim.path(), image);
        const double span = std::chrono::duration<double>(t.last_ack - t.first_ack).count();
        const int n = int(t.acked / 128) - 1; // intervals between acknowledgements
        state.SetIterationTime(span);
        seconds += span;
        blocks += n;
    }
    report(state, seconds, blocks);
    state.counters["realtime"] = realtime ? 1 : 0;
    state.SetBytesProcessed(qint64(state.iterations()) * image.size());
}

// The module's report of one direction: "<direction> N bytes at B baud, latest byte X ms late,
// Y ms late in all over K handovers".
struct PacingReport {
    double max_late_ms = -1;
    double total_late_ms = 0;
    long long handovers = 0;
};

PacingReport pacing_report(const QString& err, const QString& direction)
{
    const QRegularExpression re(direction
        + QStringLiteral(
            " [0-9]+ bytes at [0-9]+ baud, latest byte ([0-9.]+) ms late, ([0-9.]+) ms late in all "
            "over ([0-9]+) handovers"));
    const auto m = re.match(err);
    if (!m.hasMatch())
        return {};
    return PacingReport { m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toLongLong() };
}

void BM_XmodemPaced(benchmark::State& state)
{
    const QByteArray image = random_image(image_size(true));
    Sim sim({ "--baud", QString::number(BAUD), "--pace-input" });
    const IdlePollers pollers;
    double seconds = 0;
    int blocks = 0;
    const bool realtime = make_this_thread_realtime() && sim.realtime();
    for (auto _ : state) {
        const Transfer t = program(sim.path(), image);
        const double span = std::chrono::duration<double>(t.last_ack - t.first_ack).count();
        state.SetIterationTime(span);
        seconds += span;
        blocks += int(t.acked / 128) - 1;
    }
    report(state, seconds, blocks);
    const QString err = QString::fromUtf8(sim.stop());
    const PacingReport in = pacing_report(err, QStringLiteral("received"));
    const PacingReport out = pacing_report(err, QStringLiteral("sent"));
    state.counters["efficiency_pct"] = 100.0 * (128.0 * blocks / seconds) / STOP_AND_WAIT_LIMIT;
    // The same without the module's own lateness in handing bytes over, which delays every
    // exchange it hits (it includes the command exchange before the first ACK, so this slightly
    // flatters the figure).
    const double late = (in.total_late_ms + out.total_late_ms) / 1e3;
    state.counters["efficiency_net_pct"] = 100.0 * (128.0 * blocks / (seconds - late)) / STOP_AND_WAIT_LIMIT;
    state.counters["realtime"] = realtime ? 1 : 0;
    state.counters["idle_pollers"] = pollers.running();
    state.counters["frame_late_max_us"] = in.max_late_ms * 1e3;
    state.counters["frame_late_mean_us"]
        = in.handovers > 0 ? in.total_late_ms * 1e3 / double(in.handovers) : -1.0;
    state.counters["ack_late_max_us"] = out.max_late_ms * 1e3;
    state.counters["ack_late_mean_us"]
        = out.handovers > 0 ? out.total_late_ms * 1e3 / double(out.handovers) : -1.0;
}

BENCHMARK(BM_XmodemUnpaced)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmodemPaced)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
