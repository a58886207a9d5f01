// Decoding and rendering speed on synthetic logs of mixed records (log_generator.h): decoding
// into the entry list, rendering the list, and streaming the text as the log tool does.
#include "devicelog/device_log.h"
#include "log_generator.h"

#include <benchmark/benchmark.h>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <map>

namespace {

constexpr qsizetype MiB = 1024 * 1024;

// Logs are built once per size and kept for every benchmark that uses them.
const QByteArray& the_log(qsizetype size)
{
    static std::map<qsizetype, QByteArray> logs;
    auto it = logs.find(size);
    if (it == logs.end())
        it = logs.emplace(size, quillark::bench::make_log(size)).first;
    return it->second;
}

// Heap bytes in use (small blocks and mmapped ones), to show what a decoded log costs.
std::size_t heap_in_use()
{
#if defined(__GLIBC__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

void decode_loop(benchmark::State& state, const QByteArray& log)
{
    std::size_t entries = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        quillark::LogEntries decoded = quillark::decode_log(log);
        bytes = heap_in_use() - before;
        entries = decoded.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * log.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["heap_bytes_per_entry"] = static_cast<double>(bytes) / static_cast<double>(entries);
}

// The decoded list's memory is new to the process in every pass: its two large blocks (text
// and entry records) are mapped for it and returned to the system when it is freed.
void BM_decode_log(benchmark::State& state)
{
    decode_loop(state, the_log(state.range(0) * MiB));
}

// The same on a warm heap: the allocator is told to keep freed memory and to serve large blocks
// from it too, as in a program that decodes more than one log, so the kernel's cost of handing
// out fresh pages is left out.
void BM_decode_log_warm(benchmark::State& state)
{
    const QByteArray& log = the_log(state.range(0) * MiB);
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_MAX, 0);
#endif
    quillark::decode_log(log); // grows the heap once
    decode_loop(state, log);
}

void BM_log_to_string(benchmark::State& state)
{
    const QByteArray& log = the_log(state.range(0) * MiB);
    const quillark::LogEntries decoded = quillark::decode_log(log);
    qsizetype text_size = 0;
    for (auto _ : state) {
        QString text = quillark::log_to_string(decoded);
        text_size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // Throughput is given in bytes of the raw log rendered, so both figures compare directly.
    state.SetBytesProcessed(state.iterations() * log.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(decoded.size()));
    state.counters["text_chars"] = static_cast<double>(text_size);
}

// Decoding and rendering entry by entry into pieces of text, as the log tool prints a log; the
// pieces go nowhere.
void BM_write_log_text(benchmark::State& state)
{
    const QByteArray& log = the_log(state.range(0) * MiB);
    int64_t entries = 0;
    quillark::LogDecoder decoder(log);
    QByteArray buffer;
    quillark::TextWriter detail(buffer);
    for (quillark::DecodedEntry e; decoder.next(e, detail); detail.truncate(0))
        ++entries;
    std::size_t text_size = 0;
    for (auto _ : state) {
        text_size = 0;
        quillark::write_log_text(log, [&text_size](QByteArrayView piece) {
            text_size += std::size_t(piece.size());
            benchmark::DoNotOptimize(piece.data());
            return true;
        });
    }
    state.SetBytesProcessed(state.iterations() * log.size());
    state.SetItemsProcessed(state.iterations() * entries);
    state.counters["text_bytes"] = static_cast<double>(text_size);
}

} // namespace

// 64 MiB is the figure that counts (a whole log, far larger than any module keeps); 1 MiB shows
// the decoder's own cost when the decoded entries fit in memory already touched.
BENCHMARK(BM_decode_log)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_log_to_string)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_write_log_text)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(3.0);
// Last: it changes the allocator's settings for the rest of the process.
BENCHMARK(BM_decode_log_warm)->Arg(64)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
