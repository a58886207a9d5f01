#pragma once
// Device log records built by hand for tests: an 8-byte header (u32 timestamp, u16 payload
// length, u16 event code, little-endian), then the payload padded with zeros to a multiple of 4.
#include <QByteArray>
#include <QtEndian>
#include <iterator>
#include <random>

namespace quillark::testing {

inline QByteArray log_record(quint32 ts, quint16 code, const QByteArray& payload = {})
{
    QByteArray r(8, '\0');
    qToLittleEndian(ts, r.data());
    qToLittleEndian(static_cast<quint16>(payload.size()), r.data() + 4);
    qToLittleEndian(code, r.data() + 6);
    r += payload;
    while (r.size() % 4 != 0)
        r.append('\0');
    return r;
}

// Random records of codes that take every decoding path (named events with and without a
// layout, reset reasons in and outside the table, user and unknown codes), lengths across the
// padding and the layout sizes, random payload bytes; times rise by up to `max_step` seconds
// from `start`. With `cut`, the last record may be cut short.
inline QByteArray random_device_log(
    std::mt19937& rng, int records, quint32 start = 1700000000, quint32 max_step = 7200, bool cut = true)
{
    const quint16 codes[] = { 0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12, 13, 15, 16, 127, 128, 200, 383, 384, 500 };
    QByteArray log;
    quint32 ts = start;
    for (int i = 0; i < records; ++i) {
        const quint16 code = codes[rng() % std::size(codes)];
        const auto length = static_cast<quint16>(rng() % 4 == 0 ? rng() % 64 : 4 * (rng() % 13));
        QByteArray body(length, '\0');
        for (char& c : body)
            c = static_cast<char>(rng() % 4 == 0 ? rng() % 16 : rng());
        QByteArray r = log_record(ts, code, body);
        log += r;
        ts += static_cast<quint32>(rng() % (max_step + 1));
    }
    if (cut && rng() % 2)
        log.chop(static_cast<qsizetype>(rng() % 12));
    return log;
}

} // namespace quillark::testing
