#include "pelcap/core.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QTimeZone>

namespace quillark::pelcap {

namespace {

// Seams onto the packet type of the codec library, kept in one place.
QByteArray make_frame(int seq_num, int data_length, const QByteArray& payload)
{
    // data_length is not always the payload size: 251, 252 and 255 are passed as markers, so it is
    // a separate argument.
    Packet packet(static_cast<quint8>(seq_num), static_cast<quint8>(data_length), payload);
    return packet.encode();
}

QByteArray payload_of(const Packet& packet)
{
    return packet.payload().value_or(QByteArray());
}

QByteArray resync_frame()
{
    // A control packet with data_length 0 is what _handle_packet takes as a resync request. The
    // bytes do not vary, so one copy is built on first use.
    static const QByteArray frame = make_frame(CONTROL_PACKET_SEQ_NUM, 0, QByteArray());
    return frame;
}

// Head of a CBOR item: major type and argument in the shortest form.
void append_head(QByteArray& out, quint8 major, quint64 argument)
{
    // The major type fills the top three bits. For example, major 4 with argument 300 gives 0x99
    // (0x80 | 25), then 0x01 0x2C.
    const auto type = char(major << 5);
    if (argument < 24) {
        out.append(char(type | char(argument)));
        return;
    }
    int bytes = 8;
    char info = 27;
    if (argument <= 0xFF) {
        bytes = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        bytes = 2;
        info = 25;
    } else if (argument <= 0xFFFFFFFFu) {
        bytes = 4;
        info = 26;
    }
    out.append(char(type | info));
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(argument >> (8 * i)));
}

// A date-time as a numeric epoch timestamp (tag 1): whole seconds as an integer, otherwise
// a floating-point number. A date-time without a time zone is taken as UTC.
void append_epoch(QByteArray& out, QDateTime dt)
{
    // The clock reading is kept and only relabelled: 12:00 local becomes 12:00 UTC, without
    // shifting by the local offset.
    if (dt.timeSpec() == Qt::LocalTime)
        dt = QDateTime(dt.date(), dt.time(), QTimeZone::utc());
    // 2000 ms is written as the integer 2, 1500 ms as the double 1.5.
    const qint64 ms = dt.toMSecsSinceEpoch();
    append_head(out, 6, quint64(QCborKnownTags::UnixTime_t));
    // Integers and doubles encode on their own exactly as they do inside a container.
    if (ms % 1000 == 0)
        out += QCborValue(ms / 1000).toCbor();
    else
        out += QCborValue(double(ms) / 1000.0).toCbor();
}

// Encodes `value` with definite lengths, as QCborValue does, except that date-times are
// written here: QCborValue turns a tag-1 number back into a date-time and writes it as text
// (tag 0), which the adapter does not take.
void encode_with_epoch_datetimes(QByteArray& out, const QCborValue& value)
{
    // This test must come before isTag(), which also holds for date-times; the tag branch would
    // write them as tagged text.
    if (value.isDateTime()) {
        append_epoch(out, value.toDateTime());
    } else if (value.isArray()) {
        const QCborArray array = value.toArray();
        append_head(out, 4, quint64(array.size()));
        for (const QCborValue& item : array)
            encode_with_epoch_datetimes(out, item);
    } else if (value.isMap()) {
        const QCborMap map = value.toMap();
        // A map head counts pairs, not items, so each pair must add exactly one key and one value
        // after it.
        append_head(out, 5, quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            encode_with_epoch_datetimes(out, it.key());
            encode_with_epoch_datetimes(out, it.value());
        }
    } else if (value.isTag()) {
        append_head(out, 6, quint64(value.tag()));
        encode_with_epoch_datetimes(out, value.taggedValue());
    } else {
        out += value.toCbor();
    }
}

quint32 read_be32(const QByteArray& bytes, int offset)
{
    // Nothing is bounds-checked here: the caller must ensure four bytes from offset. Reading them
    // as unsigned keeps bytes of 0x80 and above from sign-extending into the higher ones.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + offset;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sender

Sender::Sender(ProtocolLogger logger)
    : m_logger(std::move(logger))
{
    _reset_encode_state();
}

void Sender::set_max_nak(int value)
{
    if (value <= 1)
        throw InvalidArgumentError("Must support at least 1 NAK before resync");
    m_max_nak = value;
}

bool Sender::last_packet_nak() const
{
    // Holds from the moment a refusal releases the wait until bytes_to_send() hands the frame out
    // again, which sets m_waiting_ack.
    return !m_waiting_ack && (m_inflight || m_resync_frame) && m_consecutive_nak != 0;
}

std::optional<QByteArray> Sender::bytes_to_send()
{
    // The order of these checks is the sending priority. The resync frame comes first and stays
    // stored, so it can be repeated until ACK 0 clears it.
    if (m_resync_frame && !m_waiting_ack) {
        m_waiting_ack = true;
        m_logger.info(
            QStringLiteral("SEND: bytes to send are resync packet of %1 bytes").arg(m_resync_frame->size()));
        return m_resync_frame;
    }
    // Control frames go out even while an ACK is awaited; otherwise two ends waiting on each other
    // could not acknowledge anything. They are sent once and not kept.
    if (m_control) {
        QByteArray frame = std::move(*m_control);
        m_control.reset();
        m_logger.info(QStringLiteral("SEND: bytes to send are ACK or NAK of %1 bytes").arg(frame.size()));
        return frame;
    }
    // Done before the waiting check, so an abort does not wait for the ACK of the packet it
    // replaces.
    if (m_abort_requested)
        _prepare_abort();
    if (m_waiting_ack || m_waiting_size_ack)
        return std::nullopt;
    // A packet still in flight but no longer waited for was refused or timed out, so the same
    // bytes go out again under the same number.
    if (m_inflight) {
        m_waiting_ack = true;
        return m_inflight;
    }
    if (m_packaging) {
        m_inflight = _package_next();
        m_waiting_ack = true;
        return m_inflight;
    }
    return std::nullopt;
}

void Sender::_prepare_abort()
{
    // Stops cutting the current payload and puts the abort packet in the in-flight slot, so it is
    // numbered, repeated and acknowledged like a data packet.
    m_packaging = false;
    m_inflight = make_frame(m_seq_num, 255, QByteArray(1, char(ABORT_TAG)));
    m_waiting_ack = false;
    m_abort_requested = false;
}

QByteArray Sender::_package_next()
{
    const QByteArray& payload = *m_payload;
    const qsizetype remaining = payload.size() - m_encoded;
    qsizetype count = remaining;
    int data_length = static_cast<int>(remaining);
    // Exactly MAX_PAYLOAD_BYTES still fits one packet with its real length. One byte more gives a
    // full packet marked 251, then one with data_length 1. Further full packets in between carry
    // 252; the receiver reads 251 and above as more to come.
    if (remaining > qsizetype(MAX_PAYLOAD_BYTES)) {
        count = MAX_PAYLOAD_BYTES;
        data_length = m_encoded == 0 ? 251 : 252;
    }
    QByteArray frame = make_frame(m_seq_num, data_length, payload.mid(m_encoded, count));
    m_encoded += count;
    m_logger.info(
        QStringLiteral("SEND: Encoded %1 bytes of payload into %2 byte packet").arg(count).arg(frame.size()));
    // Cleared once the last packet is cut, not when it is acknowledged, so the next payload can be
    // queued while that packet is in flight.
    if (m_encoded >= payload.size())
        m_packaging = false;
    return frame;
}

QByteArray Sender::encode_cbor(const QCborValue& value)
{
    QByteArray out;
    encode_with_epoch_datetimes(out, value);
    return out;
}

bool Sender::send_cbor(const QCborValue& value)
{
    const QByteArray encoded = encode_cbor(value);
    // Throws before anything is queued, so a rejected value leaves the sender's state unchanged.
    // The tag byte is added afterwards because it is not part of the CBOR.
    Receiver::validate_cbor(encoded);
    return send_raw_payload(QByteArray(1, char(CBOR_TAG)) + encoded);
}

bool Sender::send_binary(const QByteArray& data)
{
    return send_raw_payload(QByteArray(1, char(BINARY_TAG)) + data);
}

// The first byte must already be the tag the other side dispatches on. A false return means the
// payload was not taken and the caller has to offer it again.
bool Sender::send_raw_payload(const QByteArray& payload)
{
    if (m_packaging) {
        m_logger.error(
            QStringLiteral("SEND: Unable to encode new payload while payload encoding in progress"));
        return false;
    }
    m_payload = payload;
    m_encoded = 0;
    m_packaging = true;
    return true;
}

void Sender::handle_timeout()
{
    // Repeats whatever is outstanding: a resync first, then a size request, otherwise the
    // in-flight packet, which bytes_to_send() returns again once the wait is lifted.
    m_logger.info(QStringLiteral("SEND: timeout waiting ACK"));
    if (m_resync_frame)
        resync();
    else if (m_waiting_size_ack)
        send_payload_size(PAYLOAD_SIZE_TAG);
    else
        m_waiting_ack = false;
}

void Sender::handle_resync()
{
    m_logger.info(QStringLiteral("SEND: handle resync packet"));
    // Queued and in-flight data are dropped, not resent. Number 1 matches what the receiver
    // expects after _do_resynchronise.
    _reset_encode_state();
    m_seq_num = 1;
    m_resync_frame.reset();
}

void Sender::handle_ack(int seq_num)
{
    m_logger.info(QStringLiteral("SEND: ACK for seq_num %1 current seq_num: %2").arg(seq_num).arg(m_seq_num));
    // ACK 0 answers a resync only; without a resync pending it is ignored.
    if (seq_num == 0) {
        if (m_resync_frame) {
            handle_resync();
            m_consecutive_nak = 0;
            m_logger.info(QStringLiteral("SEND: resync success"));
        }
        return;
    }
    // All three conditions are needed, so a repeated ACK for an earlier packet cannot release or
    // advance the current one.
    if (seq_num == m_seq_num && m_inflight && m_waiting_ack) {
        m_seq_num = next_seq_num(m_seq_num);
        m_inflight.reset();
        m_waiting_ack = false;
        m_consecutive_nak = 0;
    }
}

void Sender::handle_nak(int seq_num)
{
    m_logger.info(QStringLiteral("SEND: NAK for seq_num %1 current seq_num: %2").arg(seq_num).arg(m_seq_num));
    // Every NAK counts, even for another number, and only an accepted ACK clears the count. With
    // the default limit of 4, the fifth NAK in a row starts a resync.
    ++m_consecutive_nak;
    if (m_consecutive_nak > m_max_nak)
        resync();
    else if (seq_num == m_seq_num)
        m_waiting_ack = false;
}

void Sender::handle_payload_size(int tag, quint32 max_payload)
{
    // Both the request and its answer carry the peer's limit, but only the answer ends our own
    // wait.
    if (tag == PAYLOAD_SIZE_ACK_TAG)
        m_waiting_size_ack = false;
    m_remote_max_payload = max_payload;
}

void Sender::_reset_encode_state()
{
    // Leaves the sequence number, the control slot and the NAK count alone; callers reset those
    // where needed.
    m_logger.info(QStringLiteral("SEND: Encode state reset"));
    m_packaging = false;
    m_payload.reset();
    m_inflight.reset();
    m_encoded = 0;
    m_waiting_ack = false;
    m_waiting_size_ack = false;
    m_abort_requested = false;
}

void Sender::resync()
{
    m_logger.info(QStringLiteral("SEND: attempting resync"));
    // The old in-flight packet stays until ACK 0 arrives, but cannot leave before the resync
    // frame, which is checked first and then holds the wait.
    m_packaging = false;
    if (m_receiver)
        m_receiver->_do_resynchronise();
    m_resync_frame = resync_frame();
    m_waiting_ack = false;
    m_waiting_size_ack = false;
    // A queued ACK or NAK refers to the numbering being given up.
    m_control.reset();
}

void Sender::payload_size_request()
{
    m_logger.info(QStringLiteral("SEND: attempting Payload Size exchange"));
    // Holds back data packets until the size answer arrives; the request itself still leaves
    // through the control slot.
    m_waiting_size_ack = true;
    send_payload_size(PAYLOAD_SIZE_TAG);
}

void Sender::abort()
{
    m_logger.info(QStringLiteral("SEND: abort"));
    m_abort_requested = true;
}

void Sender::send_ack_or_nak(int tag, int seq_num)
{
    if (seq_num < 0 || seq_num > 255)
        throw InvalidArgumentError("Invalid seq_num for ACK");
    if (tag < 0 || tag > 255)
        throw InvalidArgumentError("Invalid tag");
    m_logger.info(QStringLiteral("SEND: prepare %1 for seq_num %2").arg(tag_str(tag)).arg(seq_num));
    QByteArray payload;
    payload.append(char(tag));
    payload.append(char(seq_num));
    // There is one control slot, so a newer reply replaces one not yet sent.
    m_control = make_frame(CONTROL_PACKET_SEQ_NUM, 2, payload);
}

void Sender::send_payload_size(int tag)
{
    if (tag < 0 || tag > 255)
        throw InvalidArgumentError("Invalid tag");
    m_logger.info(QStringLiteral("SEND: prepare %1 packet").arg(tag_str(tag)));
    QByteArray payload;
    payload.append(char(tag));
    // Most significant byte first, as read_be32 expects: 524288 becomes 00 08 00 00. With the tag
    // this makes the five bytes _handle_packet checks for.
    payload.append(char((m_max_payload >> 24) & 0xFF));
    payload.append(char((m_max_payload >> 16) & 0xFF));
    payload.append(char((m_max_payload >> 8) & 0xFF));
    payload.append(char(m_max_payload & 0xFF));
    m_control = make_frame(CONTROL_PACKET_SEQ_NUM, 5, payload);
}

// ---------------------------------------------------------------------------------------------
// Receiver

Receiver::Receiver(Sender& sender, ProtocolLogger logger)
    : m_sender(sender)
    , m_logger(std::move(logger))
{
    m_sender._set_receiver(this);
}

Receiver::~Receiver()
{
    // Another receiver may have linked itself since; its link must survive.
    if (m_sender.linked_receiver() == this)
        m_sender._set_receiver(nullptr);
}

void Receiver::set_max_receive_errors(int value)
{
    if (value < 2)
        throw InvalidArgumentError("Receiver max errors must be 2 or greater.");
    m_max_receive_errors = value;
}

void Receiver::validate_cbor(const QByteArray& encoded)
{
    // The qualification is required: the bare name would find this member and recurse without end.
    quillark::pelcap::validate_cbor(encoded);
}

std::pair<qsizetype, std::optional<Packet>> Receiver::decode_packet(const QByteArray& data)
{
    qsizetype used = 0;
    // Skips leading zeros, then takes everything up to the next zero. For 00 05 06 00 the frame 05
    // 06 00 is decoded and 3 is returned: the closing zero stays behind and is skipped as a
    // leading one next time.
    while (used < data.size() && data[used] == '\0')
        ++used;
    const qsizetype end = data.indexOf('\0', used);
    if (end < 0)
        return { used, std::nullopt };
    const qsizetype frame_length = end - used;
    const qsizetype start = used;
    used += frame_length;
    try {
        return { used, Packet::decode(data.mid(start, frame_length + 1)) };
    } catch (const DecodeError&) {
        return { used, std::nullopt };
    }
}

std::optional<AnyPayload> Receiver::receive_data(const QByteArray& data)
{
    if (m_skipping_to_delimiter) {
        const qsizetype end = data.indexOf('\0');
        if (end >= 0) {
            m_skipping_to_delimiter = false;
            m_receive_buffer.append(data.sliced(end));
        }
    } else {
        m_receive_buffer.append(data);
    }
    if (m_receive_buffer.size() > MAX_UNDELIMITED_BYTES && m_receive_buffer.indexOf('\0') < 0) {
        m_logger.warning(
            QStringLiteral("RECV: %1 bytes without a frame delimiter dropped").arg(m_receive_buffer.size()));
        m_receive_buffer.clear();
        m_skipping_to_delimiter = true;
        return std::nullopt;
    }
    std::optional<Packet> packet;
    for (;;) {
        auto [used, decoded] = decode_packet(m_receive_buffer);
        if (used == 0)
            return std::nullopt;
        m_receive_buffer.remove(0, used);
        if (decoded && m_frame_observer)
            m_frame_observer(
                *decoded, decoded->seq_num() != CONTROL_PACKET_SEQ_NUM && !m_payload_buffer.isEmpty());
        if (decoded && decoded->is_valid()) {
            packet = std::move(decoded);
            break;
        }
        if (decoded) {
            m_logger.warning(QStringLiteral("RECV: invalid packet in %1 bytes").arg(used));
            if (decoded->valid_length()) {
                m_logger.info(QStringLiteral("RECV: NAK invalid packet"));
                m_sender.send_ack_or_nak(NAK_TAG, m_expected_seq_num);
            }
        }
        if (m_receive_buffer.isEmpty())
            return std::nullopt;
    }
    return _handle_packet(*packet);
}

std::optional<AnyPayload> Receiver::_handle_packet(const Packet& packet)
{
    const int seq_num = packet.seq_num();
    const int data_length = packet.data_length();
    const QByteArray payload = payload_of(packet);

    if (seq_num == CONTROL_PACKET_SEQ_NUM) {
        if (data_length == 0) {
            m_logger.info(QStringLiteral("RECV: resync request"));
            m_sender.handle_resync();
            _do_resynchronise();
            m_sender.send_ack_or_nak(ACK_TAG, 0);
            return PayloadResync {};
        }
        const int tag = payload.isEmpty() ? -1 : static_cast<quint8>(payload[0]);
        if (payload.size() == 2 && tag == ACK_TAG) {
            PayloadACK ack { static_cast<quint8>(payload[1]) };
            m_sender.handle_ack(ack.seq_num);
            return ack;
        }
        if (payload.size() == 2 && tag == NAK_TAG) {
            PayloadNAK nak { static_cast<quint8>(payload[1]) };
            m_sender.handle_nak(nak.seq_num);
            return nak;
        }
        if (payload.size() == 5 && (tag == PAYLOAD_SIZE_TAG || tag == PAYLOAD_SIZE_ACK_TAG)) {
            const quint32 size = read_be32(payload, 1);
            m_sender.handle_payload_size(tag, size);
            if (tag == PAYLOAD_SIZE_TAG) {
                m_sender.send_payload_size(PAYLOAD_SIZE_ACK_TAG);
                return PayloadPayloadSize { size };
            }
            return PayloadPayloadSizeACK { size };
        }
        return std::nullopt;
    }

    if (seq_num == m_expected_seq_num) {
        if (data_length == 255 && payload.size() == 1 && static_cast<quint8>(payload[0]) == ABORT_TAG) {
            m_logger.info(QStringLiteral("RECV: abort request"));
            m_payload_buffer.clear();
            m_payload_dropped = false;
            m_expected_seq_num = next_seq_num(m_expected_seq_num);
            m_sender.send_ack_or_nak(ACK_TAG, seq_num);
            return PayloadABORT {};
        }
        m_logger.debug(QStringLiteral("RECV: valid packet of %1 bytes").arg(payload.size()));
        return _handle_payload_packet(packet);
    }
    if (seq_num == m_last_seq_num && packet.crc16() == m_last_crc16) {
        m_logger.info(QStringLiteral("RECV: duplicate packet with seq_num %1, resending ACK").arg(seq_num));
        m_sender.send_ack_or_nak(ACK_TAG, seq_num);
        return std::nullopt;
    }
    m_logger.warning(QStringLiteral("RECV: unexpected packet with seq_num %1 expected seq_num %2")
                         .arg(seq_num)
                         .arg(m_expected_seq_num));
    _handle_receive_error();
    return std::nullopt;
}

std::optional<AnyPayload> Receiver::_handle_payload_packet(const Packet& packet)
{
    m_sender.send_ack_or_nak(ACK_TAG, packet.seq_num());
    m_last_seq_num = packet.seq_num();
    m_last_crc16 = packet.crc16();
    m_expected_seq_num = next_seq_num(m_expected_seq_num);
    const bool last = packet.data_length() < 251;
    if (m_payload_dropped) {
        m_payload_dropped = !last;
        return std::nullopt;
    }
    m_payload_buffer.append(payload_of(packet));
    if (m_payload_buffer.size() > MAX_RECEIVED_PAYLOAD_BYTES) {
        m_logger.warning(
            QStringLiteral("RECV: payload longer than %1 bytes dropped").arg(MAX_RECEIVED_PAYLOAD_BYTES));
        m_payload_buffer.clear();
        m_payload_dropped = !last;
        return std::nullopt;
    }
    if (!last)
        return std::nullopt;

    m_logger.info(QStringLiteral("RECV: complete payload of %1 bytes").arg(m_payload_buffer.size()));
    QByteArray complete;
    complete.swap(m_payload_buffer);
    if (complete.isEmpty())
        return PayloadRawData { complete };
    const int tag = static_cast<quint8>(complete[0]);
    if (tag == CBOR_TAG) {
        const QByteArray body = complete.mid(1);
        bool valid = true;
        try {
            validate_cbor(body);
        } catch (const ValidationError& e) {
            m_logger.warning(
                QStringLiteral("RECV: CBOR failed validation %1").arg(QString::fromUtf8(e.what())));
            valid = false;
        }
        QCborParserError error;
        const QCborValue decoded = QCborValue::fromCbor(body, &error);
        // Trailing bytes after the first item mean the payload is not one CBOR value.
        if (error.error != QCborError::NoError || error.offset != body.size()) {
            m_logger.warning(QStringLiteral("RECV: CBOR decoding failure, returning raw payload"));
            return PayloadRawData { complete };
        }
        return PayloadCBOR { decoded, valid };
    }
    if (tag == BINARY_TAG)
        return PayloadBinary { complete.mid(1) };
    return PayloadRawData { complete };
}

void Receiver::_handle_receive_error()
{
    m_sender.send_ack_or_nak(NAK_TAG, m_expected_seq_num);
    ++m_error_counter;
    // Good packets do not lower the counter; it runs from the last resync. With the default limit
    // of 10 the eleventh error resyncs, which also discards the NAK just queued.
    if (m_error_counter > m_max_receive_errors)
        m_sender.resync();
}

bool Receiver::has_buffered_frame() const
{
    // Applies the same zero-skipping rule as decode_packet; change both together. A damaged frame
    // counts too, since nothing is decoded here.
    qsizetype start = 0;
    while (start < m_receive_buffer.size() && m_receive_buffer[start] == '\0')
        ++start;
    return m_receive_buffer.indexOf('\0', start) >= 0;
}

void Receiver::_do_resynchronise()
{
    m_receive_buffer.clear();
    m_payload_buffer.clear();
    m_skipping_to_delimiter = false;
    m_payload_dropped = false;
    m_error_counter = 0;
    m_last_seq_num = 0;
    m_last_crc16 = 0;
    m_expected_seq_num = 1;
}

} // namespace quillark::pelcap
