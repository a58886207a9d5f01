// What the line database costs a station, against the server named by QUILLARK_BENCH_DB
// (line_db.sh starts one):
//   BM_ModuleOverhead  per module with --db: the duplicate look-up and claim before programming and the
//                      record put in the spool (flushed to the disk) after it; the delivery to
//                      the server runs meanwhile on the recorder's own thread, as in a station
//   BM_Lookup, BM_SpoolAppend  the two parts of BM_ModuleOverhead alone
//   BM_InsertBatch     records one station stores per second, in the spool delivery's batches
#include "station/line_recorder.h"

#include "station/record_spool.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace quillark::station;

namespace {

QString database()
{
    const char* url = std::getenv("QUILLARK_BENCH_DB");
    return url ? QString::fromUtf8(url) : QString();
}

ModuleRecord record(qint64 n)
{
    ModuleRecord r;
    r.started = QDateTime::currentDateTimeUtc();
    r.ended = r.started.addMSecs(6000);
    r.port = QStringLiteral("/dev/ttyUSB%1").arg(n % 16);
    r.module_id = QStringLiteral("%1").arg(n, 10, 16, QLatin1Char('0'));
    r.registration_code = QStringLiteral("QLRKBENCH0000000000000000");
    r.bootloader_version = QStringLiteral("1.4.2");
    r.images = { { QStringLiteral("a4000"), QStringLiteral("system.bin"), 262144,
                     QStringLiteral("5f70bf18a086007016e948b04aed3b82103a36bea41755b6cddfaf10ace3c6ef") },
        { QStringLiteral("s"), QStringLiteral("app.bin"), 65536,
            QStringLiteral("a3c1f1f0b2d49a3e6f3b1c1d3f4b2a1908e7d6c5b4a39281706f5e4d3c2b1a09") } };
    r.outcome = OUTCOME_OK;
    return r;
}

qint64 next_id = qint64(QDateTime::currentMSecsSinceEpoch()) << 16;

void BM_ModuleOverhead(benchmark::State& state)
{
    QTemporaryDir dir;
    LineSettings settings;
    settings.database_url = database();
    settings.station = QStringLiteral("bench");
    LineRecorder line(settings, dir.filePath(QStringLiteral("bench.jsonl")));
    for (auto _ : state) {
        const ModuleRecord r = record(next_id++);
        benchmark::DoNotOptimize(line.check_module(r.module_id, QStringLiteral("p")));
        line.record(r);
    }
    line.flush(std::chrono::seconds(60)); // outside the timed loop
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModuleOverhead)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The two parts of it alone: the look-up with the claim (one transaction) and the spool append
// (one write and fdatasync).
void BM_Lookup(benchmark::State& state)
{
    QTemporaryDir dir;
    LineSettings settings;
    settings.database_url = database();
    settings.station = QStringLiteral("bench");
    LineRecorder line(settings, dir.filePath(QStringLiteral("bench.jsonl")));
    for (auto _ : state)
        benchmark::DoNotOptimize(line.check_module(record(next_id++).module_id, QStringLiteral("p")));
}
BENCHMARK(BM_Lookup)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_SpoolAppend(benchmark::State& state)
{
    QTemporaryDir dir;
    RecordSpool spool(dir.filePath(QStringLiteral("bench.spool")));
    for (auto _ : state) {
        const ModuleRecord r = record(next_id++);
        spool.append({ record_id(to_json_line(r)), QStringLiteral("bench"), r });
    }
}
BENCHMARK(BM_SpoolAppend)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_InsertBatch(benchmark::State& state)
{
    LineDatabase db(parse_database_url(database()));
    const int batch = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<StationRecord> records;
        for (int i = 0; i < batch; ++i) {
            const qint64 n = next_id++;
            records.push_back({ QStringLiteral("bench-%1").arg(n), QStringLiteral("bench"), record(n) });
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(db.insert(records));
    }
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_InsertBatch)->Arg(1)->Arg(200)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (database().isEmpty()) {
        std::fprintf(stderr, "QUILLARK_BENCH_DB is not set (line_db.sh sets it)\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
