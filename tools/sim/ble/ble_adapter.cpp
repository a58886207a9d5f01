/*
 * Plays the device end of a firmware update: bytes from the line become frames, frames become
 * payloads, and payloads drive a small session state machine that collects an image, checks its
 * SHA-256 and stores it. feed() cuts the stream at zero bytes, and handle_frame() passes frames to
 * the pelcap receiver before handle_payload() picks the command or the image path by tag. Answers
 * travel back through m_outgoing, one at a time into the native sender, and pump() writes out the
 * frames that sender has ready. A resynchronisation from the host resets the session and clears
 * the queued answers.
 */
#include "ble_adapter.h"

#include "common/file_names.h"

#include <QCborArray>
#include <QCborValue>
#include <QDir>

namespace quillark::sim {

namespace {

constexpr quint64 FILE_TYPE_BLE = 4;
constexpr quint64 MAX_IMAGE_BYTES = 64ull * 1024 * 1024;
const QString IMAGE_FILE_NAME = QStringLiteral("ble-image.bin");

// Result codes of the adapter's answers.
constexpr int RC_OK = 0;
constexpr int RC_BAD_COMMAND = 1;
constexpr int RC_BAD_DIGEST = 2;
// Sent twice for a refused update: once in reply to the command and again as the closing answer,
// after the announced bytes have been taken.
constexpr int RC_REFUSED = 3;
constexpr int RC_TOO_LONG = 4;
constexpr int RC_STORE_FAILED = 5;

QCborMap answer(int rc, const QString& msg = {})
{
    QCborMap map;
    map.insert(QStringLiteral("rc"), rc);
    if (!msg.isEmpty())
        map.insert(QStringLiteral("msg"), msg);
    return map;
}

// One CBOR item that fills `bytes` exactly and is encoded in its shortest, definite form.
std::optional<QCborValue> decode_canonical(const QByteArray& bytes)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || error.offset != bytes.size())
        return std::nullopt;
    // Encoding the value again exposes any longer form: the bytes 18 04 decode to 4, which encodes
    // as the single byte 04, so they are refused.
    if (value.toCbor() != bytes)
        return std::nullopt;
    return value;
}

} // namespace

// m_random reads the seed from m_options, since the options parameter has already been moved from;
// this relies on m_options being declared before m_random. The receiver keeps a raw pointer into
// m_reassembly, so that vector must not be resized afterwards.
BleAdapter::BleAdapter(BleAdapterOptions options, WriteFunction write, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_write(std::move(write))
    , m_random(m_options.seed)
{
    pelcap_endpoint_init(&m_sender, &m_receiver);
    m_sender.ready_callback = &BleAdapter::on_ready;
    m_sender.ack_callback = &BleAdapter::on_ready;
    m_sender.payload_sent_callback = &BleAdapter::on_payload_sent;
    m_sender.payload_dropped_callback = &BleAdapter::on_payload_dropped;
    m_sender.user_data = this;
    m_reassembly.resize(m_options.max_payload);
    m_receiver.payload_buffer = m_reassembly.data();
    m_receiver.payload_capacity = m_reassembly.size();

    m_ackTimer.setSingleShot(true);
    connect(&m_ackTimer, &QTimer::timeout, this, &BleAdapter::on_ack_timeout);
}

BleAdapter::~BleAdapter()
{
    // The callbacks test user_data before using it, so one that runs after this finds no object to
    // call.
    m_sender.user_data = nullptr;
}

void BleAdapter::on_ready(pelcap_sender* sender)
{
    if (auto* self = static_cast<BleAdapter*>(sender->user_data))
        self->schedule_pump();
}

void BleAdapter::on_payload_sent(pelcap_sender* sender, const uint8_t*)
{
    auto* self = static_cast<BleAdapter*>(sender->user_data);
    if (!self)
        return;
    // The native sender is done with the bytes. The next payload is started outside the
    // library call that reported this; by then another path may already have started it, so
    // the deferred call only starts one when none is being sent.
    self->m_sending = false;
    self->m_current.clear();
    QMetaObject::invokeMethod(
        self, [self] { self->start_next_payload(); }, Qt::QueuedConnection);
}

void BleAdapter::on_payload_dropped(pelcap_sender* sender, const uint8_t*)
{
    auto* self = static_cast<BleAdapter*>(sender->user_data);
    if (!self)
        return;
    // A resynchronisation ended the session the answer belonged to; the host has started a
    // new one and must not see it. The native sender no longer reads the bytes.
    self->m_sending = false;
    self->m_current.clear();
}

// A rate of 0 draws no random number, so a switched-off fault leaves the sequence for the other
// rate unchanged under the same seed.
bool BleAdapter::chance(double rate)
{
    return rate > 0.0 && m_random.generateDouble() < rate;
}

// Bytes after the last zero stay in m_rxBuffer until a later call completes them, so a frame may
// arrive in any number of pieces. A lone delimiter is skipped and does not count as a frame.
void BleAdapter::feed(const QByteArray& bytes)
{
    m_rxBuffer.append(bytes);
    qsizetype end;
    while ((end = m_rxBuffer.indexOf('\0')) >= 0) {
        QByteArray frame = m_rxBuffer.left(end + 1);
        m_rxBuffer.remove(0, end + 1);
        if (frame.size() > 1) {
            handle_frame(std::move(frame));
            // The sender holds one reply at a time: it leaves before the next frame is
            // handled, so every accepted packet gets its own ACK.
            pump();
        }
    }
    schedule_pump();
}

void BleAdapter::handle_frame(QByteArray frame)
{
    // Counted before the drop test, so the numbers in corrupt_rx_frames include frames that were
    // lost: if frame 2 is dropped, the next one is still 3.
    const int number = ++m_rxFrames;
    if (chance(m_options.drop_rate)) {
        emit event(QStringLiteral("dropped received frame %1").arg(number));
        return;
    }
    if (m_options.corrupt_rx_frames.contains(number) || chance(m_options.corrupt_rate)) {
        // Damage a byte inside the frame without creating a delimiter.
        const qsizetype at = (frame.size() - 1) / 2;
        // The index stays below the closing delimiter: a frame of 8 bytes gives (8 - 1) / 2 = 3,
        // and the smallest, of 2 bytes, gives 0. A byte 0x01 would become 0x00 here, so it is
        // turned into 0x03 instead.
        char damaged = char(frame[at] ^ 0x01);
        if (damaged == '\0')
            damaged = char(frame[at] ^ 0x02);
        frame[at] = damaged;
        emit event(QStringLiteral("corrupted received frame %1").arg(number));
    }
    if (frame.size() < 6)
        return; // not even a resynchronisation frame: line noise

    const auto* data = reinterpret_cast<const uint8_t*>(frame.constData());
    const pelcap_result result
        = pelcap_receiver_process_data(&m_receiver, nullptr, data, size_t(frame.size()));
    const pelcap_packet& packet = m_receiver.packet;
    if (result == PELCAP_ERR_CRC) {
        emit event(QStringLiteral("NAK for damaged frame %1").arg(number));
        return;
    }
    if (result != PELCAP_OK)
        return;
    if (packet.seq_num == PELCAP_CONTROL_PACKET_SEQ_NUM) {
        if (packet.data_length == 0) {
            // A new session: answers still queued for the old one are not sent.
            ++m_generation;
            // The raised m_generation also covers a closing answer still waiting in
            // finish_image()'s delay timer, which is not in this queue yet.
            m_outgoing.clear();
            if (m_session == Session::Receiving) {
                emit event(QStringLiteral("resynchronised: image reception abandoned"));
                m_image.clear();
            }
            m_session = Session::Idle;
        }
        return;
    }
    const uint8_t* payload = nullptr;
    size_t length = 0;
    if (pelcap_receiver_last_payload(&m_receiver, &payload, &length) == PELCAP_OK)
        handle_payload(QByteArray(reinterpret_cast<const char*>(payload), qsizetype(length)));
}

void BleAdapter::handle_payload(const QByteArray& payload)
{
    if (payload.isEmpty())
        return;
    const auto tag = quint8(payload[0]);
    if (tag == PELCAP_CBOR_TAG)
        handle_command(payload.mid(1));
    else if (tag == PELCAP_BINARY_TAG)
        handle_image_data(payload.mid(1));
    else
        emit event(QStringLiteral("ignored payload with tag %1").arg(tag));
}

void BleAdapter::handle_command(const QByteArray& cbor)
{
    const auto refuse = [this](const QString& why) {
        emit event(QStringLiteral("invalid update command: %1").arg(why));
        m_session = Session::Idle;
        queue_answer(answer(RC_BAD_COMMAND, QStringLiteral("invalid update command: ") + why));
    };
    const std::optional<QCborValue> command = decode_canonical(cbor);
    if (!command || !command->isMap())
        return refuse(QStringLiteral("not a canonical CBOR map"));
    const QCborMap map = command->toMap();
    if (map.size() != 2 || map.keys().at(0) != QCborValue(QStringLiteral("bu"))
        || map.keys().at(1) != QCborValue(QStringLiteral("h")))
        return refuse(QStringLiteral("expected the keys \"bu\" and \"h\""));
    const QCborValue file_type = map.value(QStringLiteral("bu"));
    if (!file_type.isInteger() || file_type.toInteger() != qint64(FILE_TYPE_BLE))
        return refuse(QStringLiteral("unsupported file type"));
    const QCborValue header_bytes = map.value(QStringLiteral("h"));
    if (!header_bytes.isByteArray())
        return refuse(QStringLiteral("\"h\" is not a byte string"));
    const std::optional<QCborValue> header = decode_canonical(header_bytes.toByteArray());
    if (!header || !header->isArray() || header->toArray().size() != 3)
        return refuse(QStringLiteral("image header is not an array of three items"));
    const QCborArray items = header->toArray();
    if (!items[0].isInteger() || items[0].toInteger() < 0)
        return refuse(QStringLiteral("image length is not an unsigned integer"));
    if (!items[1].isByteArray() || items[1].toByteArray().size() != 32)
        return refuse(QStringLiteral("digest is not 32 bytes"));
    if (!items[2].isByteArray() || items[2].toByteArray() != QByteArray("magic"))
        return refuse(QStringLiteral("bad magic"));
    const auto length = quint64(items[0].toInteger());
    if (length > MAX_IMAGE_BYTES)
        return refuse(QStringLiteral("image too large"));

    m_expectedLength = length;
    m_expectedDigest = items[1].toByteArray();
    m_image.clear();
    if (m_options.refuse_command) {
        emit event(QStringLiteral("update command refused"));
        m_session = Session::Refused;
        queue_answer(answer(RC_REFUSED, QStringLiteral("update refused")));
    } else {
        emit event(QStringLiteral("update command accepted: %1 bytes").arg(length));
        m_session = Session::Receiving;
        m_image.reserve(qsizetype(length));
        QCborMap ok = answer(RC_OK);
        ok.insert(QStringLiteral("bu"), qint64(FILE_TYPE_BLE));
        ok.insert(QStringLiteral("len"), qint64(length));
        queue_answer(ok);
    }
    // An empty image brings no data payload that could trigger the end, so it is closed here, with
    // the closing answer queued behind the reply to the command.
    if (length == 0)
        finish_image();
}

void BleAdapter::handle_image_data(const QByteArray& data)
{
    switch (m_session) {
    case Session::Receiving:
        // Checked before appending, so m_image never outgrows the announced length. With 100 bytes
        // announced and 60 held, a chunk of 50 makes 110 and ends the update, while a chunk of 40
        // completes it.
        if (quint64(m_image.size()) + quint64(data.size()) > m_expectedLength) {
            emit event(QStringLiteral("image longer than announced"));
            m_session = Session::Idle;
            m_image.clear();
            queue_answer(answer(RC_TOO_LONG, QStringLiteral("image longer than announced")));
            return;
        }
        m_image.append(data);
        if (quint64(m_image.size()) == m_expectedLength)
            finish_image();
        return;
    case Session::Refused:
        // Take the announced bytes without keeping them, then close with the refusal.
        m_expectedLength -= qMin(m_expectedLength, quint64(data.size()));
        // The subtraction above is capped at what remains, so the unsigned count cannot wrap: 10
        // bytes left and a chunk of 16 give 0.
        if (m_expectedLength == 0)
            finish_image();
        return;
    case Session::Idle:
    case Session::Finished:
        emit event(QStringLiteral("image data outside an update ignored"));
        return;
    }
}

// Reached once the announced length is in, for accepted and refused updates alike. Only a stored
// image changes m_storedPath; a digest mismatch or a failed save leaves the earlier path in place
// and reports its own code.
void BleAdapter::finish_image()
{
    QCborMap closing;
    if (m_session == Session::Refused) {
        closing = answer(RC_REFUSED, QStringLiteral("update refused"));
    } else {
        const QByteArray digest = QCryptographicHash::hash(m_image, QCryptographicHash::Sha256);
        if (digest != m_expectedDigest) {
            emit event(QStringLiteral("image rejected: SHA-256 mismatch"));
            closing = answer(RC_BAD_DIGEST, QStringLiteral("SHA-256 mismatch"));
        } else {
            make_directory_path(m_options.output_dir);
            const QString path = QDir(m_options.output_dir).filePath(IMAGE_FILE_NAME);
            const QString error = save_file_by_name(path, m_image);
            if (error.isEmpty()) {
                m_storedPath = path;
                emit event(QStringLiteral("image stored: %1 (%2 bytes, SHA-256 %3)")
                               .arg(path)
                               .arg(m_image.size())
                               .arg(QString::fromLatin1(digest.toHex())));
                closing = answer(RC_OK);
                closing.insert(QStringLiteral("len"), qint64(m_image.size()));
            } else {
                emit event(QStringLiteral("cannot store image: %1").arg(error));
                closing = answer(RC_STORE_FAILED, QStringLiteral("cannot store image: ") + error);
            }
        }
    }
    m_session = Session::Finished;
    m_image.clear();
    // A delayed answer is queued only if no resynchronisation came meanwhile: the generation
    // captured here must still be current. The timer's context is this object, so destroying the
    // adapter cancels the call.
    if (m_options.final_delay.count() > 0)
        QTimer::singleShot(m_options.final_delay, this, [this, closing, generation = m_generation] {
            if (generation == m_generation)
                queue_answer(closing);
        });
    else
        queue_answer(closing);
}

void BleAdapter::queue_answer(const QCborMap& map)
{
    queue_payload(QByteArray(1, char(PELCAP_CBOR_TAG)) + QCborValue(map).toCbor());
}

void BleAdapter::queue_payload(QByteArray payload)
{
    m_outgoing.push_back(std::move(payload));
    start_next_payload();
}

void BleAdapter::start_next_payload()
{
    if (m_sending || m_outgoing.empty())
        return;
    // m_current keeps the bytes alive while the native sender reads them through a raw pointer, so
    // it may be cleared only after a sent or dropped callback, or when preparation failed. The
    // queue entry is removed only on success, which keeps the answers in order on a retry.
    m_current = m_outgoing.front();
    const pelcap_result result = pelcap_sender_prepare_payload(
        &m_sender, reinterpret_cast<const uint8_t*>(m_current.constData()), uint32_t(m_current.size()));
    if (result == PELCAP_OK) {
        m_outgoing.pop_front();
        m_sending = true;
    } else {
        // Busy with an abort or resynchronisation: try again when the sender reports back.
        m_current.clear();
    }
    schedule_pump();
}

void BleAdapter::schedule_pump()
{
    // Requests made while one is pending collapse into a single queued pump(), and the library
    // callbacks that ask for one have returned before it runs.
    if (m_pumpPending)
        return;
    m_pumpPending = true;
    QMetaObject::invokeMethod(this, &BleAdapter::pump, Qt::QueuedConnection);
}

void BleAdapter::pump()
{
    // Cleared first, so a callback fired by the loop below can queue another run.
    m_pumpPending = false;
    if (!m_sending)
        start_next_payload();
    bool packet_handed_out = false;
    for (;;) {
        uint8_t buffer[PELCAP_MAX_FRAME_BYTES];
        const uint8_t inflight_before = m_sender.inflight_seq_num;
        const pelcap_package_result out = pelcap_sender_next_packet(&m_sender, buffer, sizeof buffer);
        if (out.length == 0)
            break;
        // A change of inflight_seq_num from 0 marks a packet that now awaits its ACK. It is noted
        // before the drop test, so a frame lost on purpose still starts the timer and gets resent.
        if (m_sender.inflight_seq_num != 0 && inflight_before == 0)
            packet_handed_out = true;
        if (chance(m_options.drop_rate)) {
            emit event(QStringLiteral("dropped sent frame"));
            continue;
        }
        m_write(QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(out.length)));
    }
    // The timer restarts only for a newly sent packet or when it is not running. A pump that sends
    // nothing but replies leaves a running wait alone, so steady incoming traffic cannot keep
    // pushing the resend back.
    if (!pelcap_sender_awaiting_ack(&m_sender))
        m_ackTimer.stop();
    else if (packet_handed_out || !m_ackTimer.isActive())
        m_ackTimer.start(m_options.ack_timeout);
}

void BleAdapter::on_ack_timeout()
{
    if (!pelcap_sender_awaiting_ack(&m_sender))
        return;
    pelcap_sender_handle_timeout(&m_sender);
    schedule_pump();
}

} // namespace quillark::sim
