/*
 * Builds frames for the pelcap tests and captures log output. frame and control go through
 * Packet::encode and so yield only packets it accepts, while frame_unchecked repeats the CRC and
 * zero stuffing by hand to get inconsistent ones.
 */
#pragma once
#include "pelcap/core.h"

#include <QByteArray>
#include <QStringList>
#include <initializer_list>

namespace quillark::pelcap::test {

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline QByteArray frame(int seq_num, int data_length, const QByteArray& payload)
{
    return Packet(static_cast<quint8>(seq_num), static_cast<quint8>(data_length), payload).encode();
}

// Control frames carry sequence number 0 themselves; the number they speak about is the second
// payload byte.
inline QByteArray control(int tag, int seq_num)
{
    QByteArray payload;
    payload.append(char(tag));
    payload.append(char(seq_num));
    return frame(0, 2, payload);
}

// Frames a raw packet without any length check, for packets no encoder would produce.
inline QByteArray frame_unchecked(int seq_num, int data_length, const QByteArray& payload)
{
    QByteArray raw;
    raw.append(char(seq_num));
    raw.append(char(data_length));
    raw.append(payload);
    const quint16 crc
        = pelcap_crc16_ccitt(reinterpret_cast<const uint8_t*>(raw.constData()), size_t(raw.size()));
    raw.append(char(crc >> 8));
    raw.append(char(crc & 0xFF));
    // code_pos is the slot awaiting the distance to the next zero. 00 02 F0 01 6D 80 becomes 01 06
    // 02 F0 01 6D 80 00. Runs of non-zero bytes must stay within 254, as the distance has to fit
    // one byte.
    QByteArray out(1, '\0');
    qsizetype code_pos = 0;
    for (char byte : raw) {
        if (byte == '\0') {
            out[code_pos] = char(out.size() - code_pos);
            code_pos = out.size();
            out.append('\0');
        } else {
            out.append(byte);
        }
    }
    out[code_pos] = char(out.size() - code_pos);
    out.append('\0');
    return out;
}

// Collects "LEVEL message" lines.
struct LogCapture {
    QStringList lines;
    // The returned logger keeps this object's address, so the capture must stay in place and
    // outlive it.
    ProtocolLogger logger()
    {
        return ProtocolLogger(QStringLiteral("test"), [this](LogLevel level, const QString& msg) {
            // Indexed by the numeric LogLevel, so the order must follow the enum.
            static const char* names[] = { "DEBUG", "INFO", "WARNING", "ERROR" };
            lines.append(QString::fromLatin1(names[int(level)]) + QLatin1Char(' ') + msg);
        });
    }
};

} // namespace quillark::pelcap::test
