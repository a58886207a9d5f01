#pragma once
// The application's pelcap endpoint: Sender cuts tagged payloads into packets, keeps one packet
// in flight until it is acknowledged and carries the control packets; Receiver reassembles
// frames from the byte stream, answers them through its Sender and yields payload records.
// Neither does any input/output or timing: the owner moves the bytes and reports time-outs.
#include "pelcap/cddl/cbor_validation.h" // ValidationError, thrown by send_cbor
#include "pelcap/packet.h"
#include "pelcap/payloads.h"
#include "pelcap/protocol_logger.h"

#include <QByteArray>
#include <QCborValue>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillark::pelcap {

inline constexpr int MAX_RX_ERRORS = 10;
inline constexpr quint32 DEFAULT_MAX_PAYLOAD = 524288; // 512 KiB

// A value outside what the protocol allows was handed to an endpoint.
class InvalidArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Receiver;

class Sender {
public:
    explicit Sender(ProtocolLogger logger = {});
    virtual ~Sender() = default;
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    int seq_num() const { return m_seq_num; }
    int max_nak() const { return m_max_nak; }
    void set_max_nak(int value);
    quint32 max_payload() const { return m_max_payload; }
    std::optional<quint32> remote_max_payload() const { return m_remote_max_payload; }
    const ProtocolLogger& logger() const { return m_logger; }

    bool is_waiting_for_ack() const { return m_waiting_ack || m_waiting_size_ack; }
    // The packet waited for was refused rather than acknowledged.
    bool last_packet_nak() const;

    void resync();
    void payload_size_request();
    void abort();

    // Next frame to write to the link, or absent when nothing may be sent now.
    std::optional<QByteArray> bytes_to_send();

    bool send_cbor(const QCborValue& value);
    bool send_binary(const QByteArray& data);
    bool send_raw_payload(const QByteArray& payload);

    void handle_timeout();
    void handle_resync();
    void handle_ack(int seq_num);
    void handle_nak(int seq_num);
    void handle_payload_size(int tag, quint32 max_payload);

    // Acknowledgements and the payload-size exchange for the linked receiver: each goes into
    // the control slot and leaves with the next bytes_to_send().
    void send_ack_or_nak(int tag, int seq_num);
    void send_payload_size(int tag);

    // The CBOR encoding send_cbor puts on the wire (date-times as numeric epoch timestamps).
    static QByteArray encode_cbor(const QCborValue& value);

protected:
    Receiver* linked_receiver() const { return m_receiver; }

private:
    friend class Receiver; // links itself on construction and unlinks on destruction
    void _set_receiver(Receiver* receiver) { m_receiver = receiver; }

    void _reset_encode_state();
    void _prepare_abort();
    QByteArray _package_next();

    int m_seq_num = 1;
    std::optional<QByteArray> m_resync_frame;
    std::optional<QByteArray> m_control;
    bool m_waiting_ack = false;
    bool m_waiting_size_ack = false;
    bool m_abort_requested = false;
    std::optional<QByteArray> m_payload;
    qsizetype m_encoded = 0;
    bool m_packaging = false; // the packager: payload + encoded offset, first packet at 0
    std::optional<QByteArray> m_inflight;
    Receiver* m_receiver = nullptr;
    int m_max_nak = 4;
    int m_consecutive_nak = 0;
    quint32 m_max_payload = DEFAULT_MAX_PAYLOAD;
    std::optional<quint32> m_remote_max_payload;
    ProtocolLogger m_logger;
};

// What the receiver holds of bytes and payloads from the other end. A frame is at most
// PELCAP_MAX_FRAME_BYTES: a run of bytes without a delimiter far longer than that is line noise
// or a babbling device, and is dropped up to the next delimiter instead of being kept. The
// adapter answers with small CBOR maps; a payload that keeps going past 64 KiB is no answer.
inline constexpr qsizetype MAX_UNDELIMITED_BYTES = 2 * qsizetype(PELCAP_MAX_FRAME_BYTES);
inline constexpr qsizetype MAX_RECEIVED_PAYLOAD_BYTES = 64 * 1024;

class Receiver {
public:
    explicit Receiver(Sender& sender, ProtocolLogger logger = {});
    virtual ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    int max_receive_errors() const { return m_max_receive_errors; }
    void set_max_receive_errors(int value);
    int expected_seq_num() const { return m_expected_seq_num; }
    int error_counter() const { return m_error_counter; }
    Sender& sender() const { return m_sender; }

    // Consumes the bytes; returns at most one record. Frames already buffered are handled by
    // later calls, also by calls with no new bytes.
    std::optional<AnyPayload> receive_data(const QByteArray& data);

    // Bytes consumed and the packet decoded from the front of `data`, if any.
    static std::pair<qsizetype, std::optional<Packet>> decode_packet(const QByteArray& data);
    // A whole frame is buffered, so a call with no new bytes would handle it.
    bool has_buffered_frame() const;

    // Throws ValidationError when the encoded CBOR does not match the command schema.
    static void validate_cbor(const QByteArray& encoded);

    // Told of every frame decoded from the received bytes, valid or not, before it is handled
    // (for protocol traces). `continuation`: a payload packet that carries the rest of a
    // payload begun by earlier packets, so its first byte is data rather than a tag.
    using FrameObserver = std::function<void(const Packet& packet, bool continuation)>;
    void set_frame_observer(FrameObserver observer) { m_frame_observer = std::move(observer); }

private:
    friend class Sender; // its resync clears this receiver's state
    // Clears both buffers and the error state; the next payload expected is number 1.
    void _do_resynchronise();
    std::optional<AnyPayload> _handle_packet(const Packet& packet);
    std::optional<AnyPayload> _handle_payload_packet(const Packet& packet);
    void _handle_receive_error();

    Sender& m_sender;
    ProtocolLogger m_logger;
    FrameObserver m_frame_observer;
    int m_expected_seq_num = 1;
    QByteArray m_receive_buffer;
    QByteArray m_payload_buffer;
    bool m_skipping_to_delimiter = false; // dropped an overlong run; the rest of it follows
    bool m_payload_dropped = false; // dropped an overlong payload; its rest follows
    int m_error_counter = 0;
    int m_last_seq_num = 0;
    quint16 m_last_crc16 = 0;
    int m_max_receive_errors = MAX_RX_ERRORS;
};

} // namespace quillark::pelcap
