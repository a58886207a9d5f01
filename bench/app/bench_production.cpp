// Many modules programmed from the Production window (offscreen), against virtual modules paced
// at 115200 baud as a real kit is:
//   bench_production [MODULES] [IMAGE_BYTES]
// First one module alone, then MODULES at once (default 16), each run with the same image
// (default 24,000 bytes, as system image and as user app). For each it prints the time from Start
// to the end of the run, the longest gap between two 1 ms timer ticks on the GUI thread (from a
// run of its own, since the tick costs CPU too), and the CPU time of this whole process (window,
// station threads, result log) as a share of one core, also per module. The virtual modules are
// other processes and are not counted. The run with the gap meter also gives the time from a
// module's end (its record's end time in the result log, taken just before the record is written
// and the station queues its end) to its card showing "Done", seen by a 1 ms timer of its own.
#include "app/app_setup.h"
#include "app/production/production_window.h"
#include "event_loop.h"
#include "gap_meter.h"
#include "link/port_enumerator.h"
#include "station/result_log.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

using namespace quillark;

namespace {

int fail(const char* what)
{
    std::fprintf(stderr, "bench_production: %s\n", what);
    return 1;
}

struct Run {
    double seconds = 0;
    double longest_gap_ms = 0;
    double cpu_share = 0; // of one core, whole process
    int programmed = 0;
    double done_latency_max_ms = 0; // from a module's end to "Done" on its card
    double done_latency_median_ms = 0;
};

// `count` paced virtual modules in a private registry, programmed from a fresh window.
std::optional<Run> run(int count, const QString& image, const QString& dir, bool meter_gaps)
{
    const QString ports = dir + QStringLiteral("/ports-%1").arg(count);
    QDir().mkpath(ports);
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int i = 0; i < count; ++i) {
        auto sim = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLARK_VIRTUAL_PORTS_DIR"), ports);
        sim->setProcessEnvironment(env);
        const QString out = dir + QStringLiteral("/out-%1-%2").arg(count).arg(i);
        QDir().mkpath(out);
        sim->start(QStringLiteral(QUILLARK_SIM_PATH),
            { "module", "--id", QStringLiteral("%1").arg(0xB000 + i, 10, 16, QLatin1Char('0')), "--out-dir",
                out, "--baud", "115200", "--pace-input" });
        if (!sim->waitForReadyRead(20000)) {
            std::fprintf(stderr, "bench_production: a virtual module did not start\n");
            return std::nullopt;
        }
        sims.push_back(std::move(sim));
    }
    ProductionWindowOptions options;
    options.link.enumerator = std::make_shared<VirtualPortEnumerator>(ports);
    options.link.d2xx_library = QStringLiteral("/nonexistent/libftd2xx.so");
    ProductionWindow window(nullptr, options);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("lineEditSystemImage"))->setText(image);
    window.findChild<QLineEdit*>(QStringLiteral("lineEditUserApp"))->setText(image);
    window.findChild<QLineEdit*>(QStringLiteral("lineEditLog"))
        ->setText(dir + QStringLiteral("/line-%1.jsonl").arg(count));
    wait_for([] { return false; }, 300); // the window is painted and settled

    GapMeter gaps;
    // When each card first shows "Done", in UTC milliseconds as the result log writes times.
    std::map<QString, qint64> done_at;
    QTimer done_watch;
    done_watch.setTimerType(Qt::PreciseTimer);
    done_watch.setInterval(1);
    QObject::connect(&done_watch, &QTimer::timeout, [&] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (QGroupBox* card : window.findChildren<QGroupBox*>()) {
            if (!card->objectName().startsWith(QLatin1String("card:")))
                continue;
            const QString port = card->objectName().mid(5);
            auto* state = card->findChild<QLabel*>(QStringLiteral("state"));
            if (state && state->text() == QLatin1String("Done") && !done_at.count(port))
                done_at[port] = now;
        }
    });
    QElapsedTimer clock;
    clock.start();
    if (meter_gaps) {
        gaps.start();
        done_watch.start();
    }
    const double cpu0 = cpu_seconds();
    // The event loop sleeps between events, as the program's own does (processEvents in a loop
    // would spin and count its own CPU).
    QEventLoop loop;
    QObject::connect(&window, &ProductionWindow::run_ended, &loop, &QEventLoop::quit);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!window.start())
        return std::nullopt;
    loop.exec();
    if (window.running())
        return std::nullopt;
    Run r;
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpu_share = (cpu_seconds() - cpu0) / r.seconds;
    gaps.stop();
    r.longest_gap_ms = double(gaps.longest_ns()) / 1e6;
    r.programmed = window.counters().programmed;
    done_watch.stop();
    if (meter_gaps) {
        std::vector<double> latencies;
        const auto log = station::read_result_log(dir + QStringLiteral("/line-%1.jsonl").arg(count));
        for (const QJsonObject& rec : log.records) {
            const QString port = rec.value(QStringLiteral("port")).toString();
            const QDateTime ended
                = QDateTime::fromString(rec.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
            if (!done_at.count(port) || !ended.isValid())
                continue; // not programmed: the count below says so
            latencies.push_back(double(done_at[port] - ended.toMSecsSinceEpoch()));
        }
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            r.done_latency_max_ms = latencies.back();
            r.done_latency_median_ms = latencies[latencies.size() / 2];
        }
    }
    window.close();
    for (auto& sim : sims) {
        sim->terminate();
        sim->waitForFinished(5000);
    }
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int modules = argc > 1 ? std::atoi(argv[1]) : 16;
    const int bytes = argc > 2 ? std::atoi(argv[2]) : 24000;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("settings")));
    QFile image(dir.filePath(QStringLiteral("image.bin")));
    if (!image.open(QIODevice::WriteOnly))
        return fail("cannot write the image");
    QByteArray bytesOut(bytes, Qt::Uninitialized);
    QRandomGenerator gen(1);
    for (char& c : bytesOut)
        c = char(gen.bounded(256));
    image.write(bytesOut);
    image.close();

    // Each count runs twice: once with the 1 ms tick that meters the GUI gaps (which costs CPU
    // itself), once without it for the time and the CPU figures.
    std::vector<std::pair<int, Run>> results;
    for (const int n : { 1, modules }) {
        const auto metered = run(n, image.fileName(), dir.path(), true);
        const auto plain = run(n, image.fileName(), dir.path(), false);
        if (!metered || !plain || metered->programmed != n || plain->programmed != n) {
            std::fprintf(stderr, "bench_production: %d of %d, then %d of %d programmed\n",
                metered ? metered->programmed : -1, n, plain ? plain->programmed : -1, n);
            return fail("not every module was programmed");
        }
        Run r = *plain;
        r.longest_gap_ms = metered->longest_gap_ms;
        results.emplace_back(n, r);
        std::printf("%2d module(s): %.2f s (%.2f s with the gap meter), longest GUI gap %.1f ms, "
                    "CPU %.2f %% of a core (%.3f %% per module), end to \"Done\" %.0f ms median, "
                    "%.0f ms longest\n",
            n, r.seconds, metered->seconds, r.longest_gap_ms, r.cpu_share * 100, r.cpu_share * 100 / n,
            metered->done_latency_median_ms, metered->done_latency_max_ms);
    }
    std::printf("%d modules took %.3f times one module's time\n", modules,
        results[1].second.seconds / results[0].second.seconds);
    return 0;
}
