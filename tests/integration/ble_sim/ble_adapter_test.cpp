// The virtual BLE adapter in-process: what it writes back for the frames it is fed.
#include "ble_adapter.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using quillark::sim::BleAdapter;
using quillark::sim::BleAdapterOptions;

namespace {

QByteArray frame(quint8 seq, quint8 data_length, const QByteArray& payload)
{
    uint8_t buffer[PELCAP_MAX_FRAME_BYTES];
    const pelcap_package_result r = pelcap_package(buffer, sizeof buffer,
        reinterpret_cast<const uint8_t*>(payload.constData()), size_t(payload.size()), data_length, seq);
    EXPECT_EQ(r.result, PELCAP_OK);
    return QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(r.length));
}

QByteArray ack(quint8 seq)
{
    QByteArray payload;
    payload.append(char(PELCAP_ACK_TAG)).append(char(seq));
    return frame(0, 2, payload);
}

struct Fixture {
    QTemporaryDir dir;
    QList<QByteArray> writes;
    std::unique_ptr<BleAdapter> adapter;

    Fixture()
    {
        BleAdapterOptions options;
        options.output_dir = dir.path();
        options.ack_timeout = std::chrono::milliseconds(60000);
        adapter = std::make_unique<BleAdapter>(options, [this](const QByteArray& b) { writes.append(b); });
    }

    // Everything written back, once the adapter has nothing left to do.
    QByteArray written()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        QByteArray all;
        for (const QByteArray& w : writes)
            all += w;
        writes.clear();
        return all;
    }
};

} // namespace

// Several frames in one read: each accepted packet is acknowledged, in order, not only the
// last one (the sender holds one reply at a time).
TEST(BleAdapter, EveryPacketOfOneReadGetsItsAck)
{
    Fixture f;
    f.adapter->feed(QByteArray(1, '\1') + QByteArray(4, '\1') + QByteArray(1, '\0')); // resync
    ASSERT_EQ(f.written(), ack(0));

    QByteArray payload(600, '\x5A');
    payload[0] = char(PELCAP_BINARY_TAG);
    const QByteArray burst = frame(1, PELCAP_DATA_LENGTH_FIRST, payload.mid(0, 250))
        + frame(2, PELCAP_DATA_LENGTH_MIDDLE, payload.mid(250, 250)) + frame(3, 100, payload.mid(500));
    f.adapter->feed(burst);
    EXPECT_EQ(f.written(), ack(1) + ack(2) + ack(3));

    // Split across reads at odd places, the same holds.
    const QByteArray more = frame(4, 3, QByteArray("\x02xy")) + frame(5, 2, QByteArray("\x02z"));
    f.adapter->feed(more.left(5));
    f.adapter->feed(more.mid(5, more.size() - 7));
    f.adapter->feed(more.right(2));
    EXPECT_EQ(f.written(), ack(4) + ack(5));
}
