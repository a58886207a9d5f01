#pragma once
// A synthetic device log of mixed records as a module writes them: state dumps, satellite
// statistics, resets, user codes and a few malformed ones, times rising by up to ten minutes.
#include <QByteArray>
#include <QtEndian>
#include <iterator>
#include <random>

inline QByteArray sample_log(int entries)
{
    struct Kind {
        quint16 code;
        quint16 length;
    };
    const Kind kinds[] = { { 12, 4 }, { 383, 12 }, { 383, 12 }, { 13, 44 }, { 3, 48 }, { 6, 12 }, { 1, 0 },
        { 11, 4 }, { 200, 6 }, { 300, 0 }, { 2, 12 }, { 7, 8 }, { 2, 8 }, { 500, 5 }, { 14, 0 }, { 4, 16 } };
    std::mt19937 rng(12345);
    QByteArray log;
    quint32 ts = 1700000000;
    for (int i = 0; i < entries; ++i) {
        const Kind& k = kinds[(std::size_t(i) * 7 + rng() % 3) % std::size(kinds)];
        char header[8];
        qToLittleEndian(ts, header);
        qToLittleEndian(k.length, header + 4);
        qToLittleEndian(k.code, header + 6);
        log.append(header, 8);
        for (int b = 0; b < ((k.length + 3) & ~3); ++b)
            log.append(char(rng() & 0xFF));
        ts += rng() % 600;
    }
    return log;
}
