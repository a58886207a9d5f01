#pragma once
// Device log records built by hand for tests: an 8-byte header (u32 timestamp, u16 payload
// length, u16 event code, little-endian), then the payload padded with zeros to a multiple of 4.
#include <QByteArray>
#include <QtEndian>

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

} // namespace quillark::testing
