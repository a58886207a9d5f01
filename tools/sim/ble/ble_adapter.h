#pragma once
// The virtual Tornsel BLE adapter's firmware side: a pelcap endpoint built on pelcap_c's
// native sender/receiver, the update-command handling and the image reception. It does no
// I/O of its own: bytes from the line go to feed(), bytes for the line leave through the
// write function, so the same object runs over a pseudo-terminal or in a test.
#include <pelcap_c.h>

#include <QByteArray>
#include <QCborMap>
#include <QCryptographicHash>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace quillark::sim {

struct BleAdapterOptions {
    quint32 max_payload = 4096; // reassembly capacity, announced to the host
    QString output_dir; // where a received image is stored
    std::chrono::milliseconds ack_timeout { 500 }; // wait for the host's ACK before resending
    std::chrono::milliseconds final_delay { 0 }; // extra wait before the closing answer
    double drop_rate = 0.0; // share of frames lost, in each direction
    double corrupt_rate = 0.0; // share of received frames damaged
    quint32 seed = 1; // for the two rates above
    QSet<int> corrupt_rx_frames; // 1-based numbers of received frames to damage
    bool refuse_command = false; // answer the update command with an error
};

class BleAdapter : public QObject {
    Q_OBJECT
public:
    using WriteFunction = std::function<void(const QByteArray&)>;

    BleAdapter(BleAdapterOptions options, WriteFunction write, QObject* parent = nullptr);
    ~BleAdapter() override;

    // Bytes received from the line, in arrival order.
    void feed(const QByteArray& bytes);

    // Path of the last image stored, empty while none.
    const QString& stored_path() const { return m_storedPath; }

signals:
    // One line for the operator (and for tests that watch the program's output).
    void event(const QString& line);

private:
    enum class Session { Idle, Receiving, Refused, Finished };

    static void on_ready(pelcap_sender* sender);
    static void on_payload_sent(pelcap_sender* sender, const uint8_t* payload);
    static void on_payload_dropped(pelcap_sender* sender, const uint8_t* payload);

    void handle_frame(QByteArray frame);
    void handle_payload(const QByteArray& payload);
    void handle_command(const QByteArray& cbor);
    void handle_image_data(const QByteArray& data);
    void finish_image();
    void queue_answer(const QCborMap& answer);
    void queue_payload(QByteArray payload);
    void start_next_payload();
    void schedule_pump();
    void pump();
    void on_ack_timeout();
    bool chance(double rate);

    BleAdapterOptions m_options;
    WriteFunction m_write;
    pelcap_sender m_sender {};
    pelcap_receiver m_receiver {};
    std::vector<uint8_t> m_reassembly;
    QByteArray m_rxBuffer;
    int m_rxFrames = 0;
    QRandomGenerator m_random;

    std::deque<QByteArray> m_outgoing; // payloads waiting for the sender
    QByteArray m_current; // the payload the native sender is reading from
    bool m_sending = false;
    bool m_pumpPending = false;
    QTimer m_ackTimer;

    Session m_session = Session::Idle;
    quint64 m_generation = 0; // counts received resynchronisations
    quint64 m_expectedLength = 0;
    QByteArray m_expectedDigest;
    QByteArray m_image;
    QString m_storedPath;
};

} // namespace quillark::sim
