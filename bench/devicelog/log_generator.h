#pragma once
// Synthetic device logs for the benchmarks: the kinds of record a module writes most (reset
// reasons, satellite statistics, periodic and system state dumps, application starts, module
// IDs, user codes with and without payload) plus a few malformed ones that take the fallback
// paths (unknown codes, payloads whose size does not match their layout). A fixed seed gives
// the same log every time.
#include <QByteArray>
#include <QtEndian>
#include <iterator>
#include <random>

namespace quillark::bench {

inline void append_record(QByteArray& out, quint32 ts, quint16 code, quint16 length, std::mt19937& rng)
{
    char header[8];
    qToLittleEndian(ts, header);
    qToLittleEndian(length, header + 4);
    qToLittleEndian(code, header + 6);
    out.append(header, 8);
    const int padded = (length + 3) & ~3;
    for (int i = 0; i < padded; ++i)
        out.append(static_cast<char>(rng() & 0xFF));
}

// A log of about `size` bytes (at most 64 bytes short of it).
inline QByteArray make_log(qsizetype size, unsigned seed = 12345)
{
    struct Kind {
        quint16 code;
        quint16 length;
    };
    // Weighted towards small records, as real logs are.
    const Kind kinds[] = { { 12, 4 }, { 383, 12 }, { 383, 12 }, { 13, 44 }, { 3, 48 }, { 6, 12 }, { 1, 0 },
        { 11, 4 }, { 200, 6 }, { 300, 0 }, { 2, 12 }, { 7, 8 }, { 2, 8 }, { 500, 5 }, { 14, 0 }, { 4, 16 } };
    std::mt19937 rng(seed);
    QByteArray log;
    log.reserve(size + 64);
    quint32 ts = 1700000000;
    std::size_t i = 0;
    while (log.size() < size - 64) {
        const Kind& k = kinds[(i * 7 + rng() % 3) % std::size(kinds)];
        append_record(log, ts, k.code, k.length, rng);
        ts += rng() % 600;
        ++i;
    }
    return log;
}

} // namespace quillark::bench
