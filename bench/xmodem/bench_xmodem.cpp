// XMODEM-CRC throughput: a 1 MiB random image programmed through TarvexaModuleUpdate into the
// virtual module (`quillark-sim module`) over a pseudo-terminal.
//
// BM_XmodemUnpaced: nothing slows the line; the figure is the time per 128-byte block between
// the first and the last acknowledgement, so the command reply (several read time-outs) does
// not count.
// BM_XmodemPaced: the module paces its output at 115200 baud and a line pacer delivers the
// sender's frames at the same rate, so the transfer runs against the stop-and-wait limit of
// 128 data bytes per 133-byte frame plus a 1-byte ACK (11,004 bytes/s).
#include "line_pacer.h"
#include "tarvexa_module_update.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <benchmark/benchmark.h>
#include <chrono>
#include <pthread.h>
#include <sched.h>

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

void BM_XmodemPaced(benchmark::State& state)
{
    const QByteArray image = random_image(image_size(true));
    // QUILLARK_BENCH_MODULE_BAUD=0 leaves the module's own pacing off, to tell the two apart.
    const QByteArray moduleBaud = qgetenv("QUILLARK_BENCH_MODULE_BAUD");
    Sim sim({ "--baud", moduleBaud.isEmpty() ? QString::number(BAUD) : QString::fromLatin1(moduleBaud) });
    double seconds = 0;
    int blocks = 0;
    bench::LinePacer::Delays toDevice;
    bench::LinePacer::Delays toLink;
    bool pacerRealtime = false;
    const bool realtime = make_this_thread_realtime() && sim.realtime();
    for (auto _ : state) {
        bench::LinePacer pacer(sim.path(), BAUD);
        const Transfer t = program(pacer.link_path(), image);
        const double span = std::chrono::duration<double>(t.last_ack - t.first_ack).count();
        state.SetIterationTime(span);
        seconds += span;
        blocks += int(t.acked / 128) - 1;
        toDevice = pacer.to_device();
        toLink = pacer.to_link();
        pacerRealtime = pacer.realtime();
    }
    report(state, seconds, blocks);
    state.counters["efficiency_pct"] = 100.0 * (128.0 * blocks / seconds) / STOP_AND_WAIT_LIMIT;
    // The same without the pacer's own lateness, which delays every exchange it hits.
    const double late = std::chrono::duration<double>(toDevice.total_late + toLink.total_late).count();
    state.counters["efficiency_net_pct"] = 100.0 * (128.0 * blocks / (seconds - late)) / STOP_AND_WAIT_LIMIT;
    state.counters["pacer_realtime"] = pacerRealtime ? 1 : 0;
    state.counters["realtime"] = realtime ? 1 : 0;
    state.counters["pacer_late_max_us"] = double(std::max(toDevice.max_late, toLink.max_late).count()) / 1e3;
    state.counters["pacer_late_mean_us"] = toDevice.chunks + toLink.chunks > 0
        ? double((toDevice.total_late + toLink.total_late).count()) / 1e3
            / double(toDevice.chunks + toLink.chunks)
        : 0.0;
    // The module's own report: "... latest byte X ms late".
    const QByteArray simErr = sim.stop();
    static const QRegularExpression lateRe(QStringLiteral("latest byte ([0-9.]+) ms late"));
    const auto m = lateRe.match(QString::fromUtf8(simErr));
    state.counters["module_late_max_us"] = m.hasMatch() ? m.captured(1).toDouble() * 1e3 : -1.0;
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
