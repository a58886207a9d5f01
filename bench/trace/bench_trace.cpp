// What a serial trace costs. BM_XmodemTraceOverhead programs a 1 MiB random image by XMODEM-CRC
// through TarvexaModuleUpdate into the virtual module (`quillark-sim module`, unpaced) over a
// pseudo-terminal, alternately without and with a trace file, and compares the medians: the time
// per 128-byte block between the first and the last acknowledgement, and the CPU time the
// sending thread spent per block. Alternating (and swapping which kind goes first in every
// other pair) keeps a change in the machine's load from landing on one side only. BM_FormatFrame is the cost
// of writing one XMODEM frame's trace lines into the buffer.
#include "link/serial_trace.h"
#include "link/tarvexa_module_update.h"
#include "link/xmodem.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <vector>

using namespace quillark;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int BAUD = 115200;

qsizetype image_size()
{
    bool ok = false;
    const qsizetype n = qgetenv("QUILLARK_BENCH_TRACE_BYTES").toLongLong(&ok);
    return ok && n > 0 ? n : 1024 * 1024;
}

int pairs()
{
    bool ok = false;
    const int n = qgetenv("QUILLARK_BENCH_TRACE_PAIRS").toInt(&ok);
    return ok && n > 0 ? n : 5;
}

QByteArray random_image(qsizetype n)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(20261215);
    for (char& c : b)
        c = char(gen.bounded(256));
    return b;
}

double thread_cpu_seconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class Sim {
public:
    Sim()
    {
        m_proc.setProgram(QStringLiteral(QUILLARK_SIM_PATH));
        m_proc.setArguments({ "module", "--no-register" });
        m_proc.start();
        if (!m_proc.waitForStarted(10000))
            throw std::runtime_error("cannot start quillark-sim");
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(30000))
                throw std::runtime_error("quillark-sim printed no terminal path");
        }
        m_path = QString::fromUtf8(m_proc.readLine().trimmed());
    }
    ~Sim()
    {
        m_proc.terminate();
        if (!m_proc.waitForFinished(10000)) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }
    QString path() const { return m_path; }

private:
    QProcess m_proc;
    QString m_path;
};

struct Transfer {
    double seconds = 0; // first to last acknowledgement
    double cpu = 0; // the sending thread's CPU time over the same span
    int intervals = 0;
};

Transfer program(const QString& port, const QByteArray& image, std::shared_ptr<SerialTrace> trace)
{
    Transfer t;
    Clock::time_point first {};
    Clock::time_point last {};
    double cpuFirst = 0;
    double cpuLast = 0;
    quint64 acked = 0;
    auto quiet = [](const QString&, const std::optional<QString>&) {};
    LinkOptions options;
    options.trace = std::move(trace);
    options.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    TarvexaModuleUpdate link(
        quiet, quiet,
        [&](quint64 n) {
            const auto now = Clock::now();
            const double cpu = thread_cpu_seconds();
            if (acked == 0) {
                first = now;
                cpuFirst = cpu;
            }
            last = now;
            cpuLast = cpu;
            acked = n;
        },
        quiet, options);
    link.open_serial_port(port, BAUD);
    auto stream = std::make_shared<QBuffer>();
    stream->setData(image);
    stream->open(QIODevice::ReadOnly);
    link.update_image(QStringLiteral("s"), QStringLiteral("bench.bin"), stream);
    link.close();
    t.seconds = std::chrono::duration<double>(last - first).count();
    t.cpu = cpuLast - cpuFirst;
    t.intervals = int(acked / 128) - 1;
    return t;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_XmodemTraceOverhead(benchmark::State& state)
{
    const QByteArray image = random_image(image_size());
    QTemporaryDir dir; // on the file system TMPDIR names
    Sim sim;
    std::vector<double> offUs, onUs, offCpu, onCpu;
    qint64 traceBytes = 0;
    int blocks = 0;
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < pairs(); ++i) {
            // Which kind goes first alternates too: a transfer right after another may find the
            // module and the terminal warmer.
            const QString file = dir.filePath(QStringLiteral("run%1.trace").arg(i));
            const auto traced = [&] {
                auto trace = SerialTrace::create(file, QStringLiteral("bench_trace"));
                return program(sim.path(), image, trace);
            };
            Transfer off;
            Transfer on;
            if (i % 2 == 0) {
                off = program(sim.path(), image, nullptr);
                on = traced();
            } else {
                on = traced();
                off = program(sim.path(), image, nullptr);
            }
            traceBytes = QFileInfo(file).size();
            QFile::remove(file);
            offUs.push_back(off.seconds / off.intervals * 1e6);
            onUs.push_back(on.seconds / on.intervals * 1e6);
            offCpu.push_back(off.cpu / off.intervals * 1e6);
            onCpu.push_back(on.cpu / on.intervals * 1e6);
            blocks = on.intervals + 1;
            total += off.seconds + on.seconds;
        }
        state.SetIterationTime(total);
    }
    const double off = median(offUs), on = median(onUs);
    const double offC = median(offCpu), onC = median(onCpu);
    state.counters["off_us_per_block"] = off;
    state.counters["on_us_per_block"] = on;
    state.counters["time_overhead_pct"] = (on - off) / off * 100.0;
    state.counters["off_cpu_us_per_block"] = offC;
    state.counters["on_cpu_us_per_block"] = onC;
    state.counters["cpu_us_per_block_added"] = onC - offC;
    state.counters["trace_bytes_per_block"] = double(traceBytes) / blocks;
    state.counters["pairs"] = pairs();
}

// One kind only (0: no trace, 1: a trace file), for counting what the process itself executes:
// perf stat --no-inherit -e instructions:u bench_trace --benchmark_filter=Transfer/1
void BM_XmodemTransfer(benchmark::State& state)
{
    const QByteArray image = random_image(image_size());
    QTemporaryDir dir;
    Sim sim;
    double seconds = 0;
    int intervals = 0;
    for (auto _ : state) {
        std::shared_ptr<SerialTrace> trace;
        if (state.range(0) == 1)
            trace = SerialTrace::create(
                dir.filePath(QStringLiteral("run.trace")), QStringLiteral("bench_trace"));
        const Transfer t = program(sim.path(), image, trace);
        state.SetIterationTime(t.seconds);
        seconds += t.seconds;
        intervals += t.intervals;
    }
    state.counters["us_per_block"] = seconds / intervals * 1e6;
    state.counters["blocks"] = double(image.size() / 128);
}

void BM_FormatFrame(benchmark::State& state)
{
    const QByteArray frame = xmodem::frame(1, random_image(128));
    QByteArray out;
    out.reserve(4096);
    for (auto _ : state) {
        out.resize(0);
        SerialTrace::append_event(out, 123456789, std::string_view("xmodem block 1"));
        SerialTrace::append_data(out, 123456789, '>', frame.constData(), frame.size());
        SerialTrace::append_data(out, 123456800, '<', "\x06", 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes_per_block"] = double(out.size());
}

BENCHMARK(BM_XmodemTraceOverhead)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_XmodemTransfer)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatFrame);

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
