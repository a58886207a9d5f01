// The asynchronous endpoint over an in-memory link, against a scripted partner. Every
// coroutine runs under a watchdog so a hung await fails the test instead of hanging it.
#include "pelcap_async/async_wrapper.h"
#include "pelcap_async/run_task.h"
#include "test_helpers.h"

#include <QCborMap>
#include <gtest/gtest.h>

using namespace quillark::pelcap;
using namespace quillark::pelcap::test;
using namespace std::chrono_literals;

namespace {

// Only a guard against hanging, so it has to stay well above the longest regular wait in these
// tests.
constexpr auto WATCHDOG = 60s;

template <typename T> T run(QCoro::Task<T> task)
{
    return run_task(std::move(task), std::chrono::milliseconds(WATCHDOG));
}

// The far end of the link: splits what arrives into packets and lets the test answer them.
class Partner {
public:
    // The connection lives as long as the link while the lambda holds this, so no bytes may arrive
    // once the Partner is gone.
    explicit Partner(MemoryLink& link)
        : m_link(link)
    {
        QObject::connect(
            &link, &ByteLink::bytesReceived, &link, [this](const QByteArray& bytes) { feed(bytes); });
    }

    // Called from within feed for each packet, after it was added to received. May be empty, and
    // tests replace it midway.
    std::function<void(const Packet&)> on_packet;
    QList<Packet> received;

    void send(const QByteArray& bytes) { m_link.write(bytes); }
    void ack(int seq_num) { send(control(ACK_TAG, seq_num)); }
    void nak(int seq_num) { send(control(NAK_TAG, seq_num)); }

    // Acknowledges every payload, abort and resync packet; answers payload-size requests.
    void acknowledge_everything(quint32 max_payload = 1024)
    {
        // max_payload is captured by value because the callback outlives this call.
        on_packet = [this, max_payload](const Packet& p) { acknowledge(p, max_payload); };
    }
    // A non-zero number means payload or abort, and number 0 with length 0 means resync. The
    // host's own ACK and NAK frames match no branch and get no reply; otherwise both ends would
    // acknowledge acknowledgements without end.
    void acknowledge(const Packet& p, quint32 max_payload = 1024)
    {
        const QByteArray payload = p.payload().value_or(QByteArray());
        if (p.seq_num() != 0)
            ack(p.seq_num());
        else if (p.data_length() == 0)
            ack(0);
        else if (payload.size() == 5 && quint8(payload[0]) == PAYLOAD_SIZE_TAG)
            send(frame(0, 5, QByteArray(1, char(PAYLOAD_SIZE_ACK_TAG)) + be32(max_payload)));
    }
    static QByteArray be32(quint32 v)
    {
        // Most significant byte first: 1024 becomes 00 00 04 00.
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    }

private:
    void feed(const QByteArray& bytes)
    {
        // Chunks need not match frames: a frame cut by the MTU stays here until its delimiter
        // arrives, and one chunk may hold several.
        m_buffer += bytes;
        qsizetype end;
        while ((end = m_buffer.indexOf('\0')) >= 0) {
            const QByteArray f = m_buffer.left(end + 1);
            // The frame leaves the buffer before the callback runs, because an answer sent from
            // there can bring in more bytes and enter feed again.
            m_buffer.remove(0, end + 1);
            // A delimiter on its own is no packet, and decode would throw on it.
            if (f.size() < 2)
                continue;
            const Packet p = Packet::decode(f);
            received.append(p);
            if (on_packet)
                on_packet(p);
        }
    }

    MemoryLink& m_link;
    QByteArray m_buffer;
};

// Members are destroyed in reverse order, so partner, receiver and sender go before the links they
// refer to.
struct AsyncEndpoint : ::testing::Test {
    std::unique_ptr<MemoryLink> host_link;
    std::unique_ptr<MemoryLink> device_link;
    std::unique_ptr<AsyncSender> sender;
    std::unique_ptr<AsyncReceiver> receiver;
    std::unique_ptr<Partner> partner;

    void SetUp() override
    {
        std::tie(host_link, device_link) = MemoryLink::make_pair();
        sender = std::make_unique<AsyncSender>(*host_link);
        receiver = std::make_unique<AsyncReceiver>(*sender);
        receiver->attach(*host_link);
        partner = std::make_unique<Partner>(*device_link);
    }

    // A short ACK time-out makes retries quick. The response time-out stays far longer, so that
    // several retries fit into one wait for an answer.
    void shorten_timeouts()
    {
        sender->set_ack_timeout(20ms);
        receiver->set_response_timeout(2000ms);
    }

    // Frames written by the host, as packets.
    QList<Packet> host_packets() const
    {
        QList<Packet> packets;
        // All writes are joined before splitting, since one frame may be spread over several of
        // them.
        QByteArray all;
        for (const QByteArray& w : host_link->writes())
            all += w;
        // split removes the delimiter, which decode insists on, so it is put back; the empty piece
        // after the last frame is skipped.
        for (const QByteArray& f : all.split('\0'))
            if (!f.isEmpty())
                packets.append(Packet::decode(f + QByteArray(1, '\0')));
        return packets;
    }

    static QCborMap update_command()
    {
        QCborMap command;
        command.insert(QStringLiteral("bu"), 4);
        command.insert(QStringLiteral("h"),
            QByteArray::fromHex("83005820") + QByteArray(32, 'h') + QByteArray::fromHex("45")
                + QByteArray("magic"));
        return command;
    }
};

// A packet without a payload compares unequal, so it needs no check of its own.
bool is_ack(const Packet& p, int seq)
{
    QByteArray b;
    b.append(char(ACK_TAG));
    b.append(char(seq));
    return p.seq_num() == 0 && p.payload() == b;
}

} // namespace

TEST_F(AsyncEndpoint, FramesAreCutIntoMtuPieces)
{
    partner->acknowledge_everything();
    ASSERT_TRUE(sender->send_raw_payload(QByteArray(250, 'a')));
    run(sender->process());
    ASSERT_EQ(host_link->writes().size(), 1);
    EXPECT_EQ(host_link->writes()[0].size(), 256);

    host_link->clear_writes();
    sender->set_mtu(100);
    ASSERT_TRUE(sender->send_raw_payload(QByteArray(250, 'b')));
    run(sender->process());
    QList<qsizetype> sizes;
    for (const QByteArray& w : host_link->writes())
        sizes.append(w.size());
    // The 256-byte frame is cut at the MTU with the remainder last: 100 + 100 + 56.
    EXPECT_EQ(sizes, (QList<qsizetype> { 100, 100, 56 }));

    try {
        sender->set_mtu(0);
        ADD_FAILURE();
    } catch (const InvalidArgumentError& e) {
        EXPECT_STREQ(e.what(), "MTU must be at least 1 byte");
    }
    EXPECT_EQ(sender->mtu(), 100);
}

TEST_F(AsyncEndpoint, ProcessSendsEveryPacketOfAPayloadAndWaitsForEachAck)
{
    int acks = 0;
    // The timer fires after this callback has returned, when p may be gone, so its number is
    // captured by value.
    partner->on_packet = [&](const Packet& p) {
        // Answer only after the host has had to wait.
        QTimer::singleShot(5, device_link.get(), [&, seq = p.seq_num()] {
            ++acks;
            partner->ack(seq);
        });
    };
    ASSERT_TRUE(sender->send_raw_payload(QByteArray(600, 'p')));
    run(sender->process());
    // 600 bytes are packets of 250, 250 and 100, each in one write, which moves the sequence
    // number from 1 to 4.
    EXPECT_EQ(host_link->writes().size(), 3);
    EXPECT_EQ(acks, 3);
    EXPECT_EQ(sender->seq_num(), 4);
    EXPECT_FALSE(sender->is_waiting_for_ack());
}

TEST_F(AsyncEndpoint, NakedCommandFrameIsSentAgainAndTheCommandSucceeds)
{
    // Real time-outs: the NAK arrives long before they matter.
    int command_frames = 0;
    partner->on_packet = [&](const Packet& p) {
        // Skips the host's ACK of the answer, which has number 0, so only command frames are
        // counted.
        if (p.seq_num() != 1)
            return;
        if (++command_frames == 1) {
            partner->nak(1);
            return;
        }
        partner->ack(1);
        // The partner numbers its own packets from 1, independently of the host's numbers.
        partner->send(frame(1, 2, hex("0401"))); // a CBOR answer: the integer 1
    };
    const Payload answer = run(sender->send_command_wait_response(update_command()));
    EXPECT_EQ(command_frames, 2);
    const QList<Packet> packets = host_packets();
    // At least two, because the ACK for the answer may or may not have been written by now.
    ASSERT_GE(packets.size(), 2);
    EXPECT_EQ(packets[0], packets[1]) << "the retry is not byte for byte the same frame";
    ASSERT_TRUE(std::holds_alternative<PayloadCBOR>(answer));
    EXPECT_EQ(std::get<PayloadCBOR>(answer).decoded, QCborValue(1));
}

TEST_F(AsyncEndpoint, ResyncBeforeACommandIsCompletedAndTheCommandSentAgain)
{
    shorten_timeouts();
    // The resync gets its ACK of 0 and nothing else. The command gets its ACK first and then an
    // answer of the bare tag 02, which decodes to an empty binary payload.
    partner->on_packet = [&](const Packet& p) {
        partner->acknowledge(p);
        if (p.seq_num() == 1)
            partner->send(frame(1, 1, hex("02")));
    };
    sender->resync();
    const Payload answer = run(sender->send_command_wait_response(update_command()));
    EXPECT_EQ(answer, Payload(PayloadBinary {}));
    const QList<Packet> packets = host_packets();
    ASSERT_GE(packets.size(), 2);
    EXPECT_EQ(packets[0].seq_num(), 0);
    EXPECT_EQ(packets[0].data_length(), 0) << "the resync frame did not go first";
    EXPECT_EQ(packets[1].seq_num(), 1);
    EXPECT_EQ(packets[1].payload()->at(0), char(CBOR_TAG));
    EXPECT_EQ(sender->command_attempts(), 7);
}

TEST_F(AsyncEndpoint, PayloadSizeExchangeLearnsThePartnersSize)
{
    partner->acknowledge_everything(4096);
    sender->payload_size_request();
    run(sender->process());
    EXPECT_EQ(sender->remote_max_payload(), 4096u);
    // The request is the only write: the partner's size answer ends the exchange and is not
    // acknowledged.
    EXPECT_EQ(host_link->writes().size(), 1);
}

TEST_F(AsyncEndpoint, UnansweredPayloadSizeRequestIsWritten51TimesThenTimesOut)
{
    shorten_timeouts();
    sender->payload_size_request();
    try {
        run(sender->process());
        ADD_FAILURE() << "process returned";
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "Timeout waiting for ACK");
    }
    // The first write and 50 repeats. At 20 ms each this takes about one second, far below
    // WATCHDOG.
    EXPECT_EQ(host_link->writes().size(), 51);
    for (const QByteArray& w : host_link->writes())
        EXPECT_EQ(w, hex("010305A1020801036A9500"));
    EXPECT_FALSE(sender->remote_max_payload());
}

TEST_F(AsyncEndpoint, ResponseSplitOverThreePackets)
{
    shorten_timeouts();
    // With its tag the response is 600 bytes, cut by hand as the host would do it: length 251 for
    // the first 250 bytes, 252 for the next 250 and 100 for the rest.
    QByteArray response(1, char(BINARY_TAG));
    response += QByteArray(599, 'r');
    const QList<QByteArray> pieces = { frame(1, 251, response.mid(0, 250)),
        frame(2, 252, response.mid(250, 250)), frame(3, 100, response.mid(500)) };
    // Records how many frames the host had written when each piece left, which proves the order of
    // ACKs and pieces.
    QList<int> host_writes_before_piece;
    auto send_piece = [&](int i) {
        host_writes_before_piece.append(int(host_link->writes().size()));
        partner->send(pieces[i]);
    };
    partner->on_packet = [&](const Packet& p) {
        // The next piece goes out only when the previous one was acknowledged.
        if (is_ack(p, 1))
            send_piece(1);
        else if (is_ack(p, 2))
            send_piece(2);
    };
    // Sent from a timer so that the first piece arrives while the receiver is already waiting.
    QTimer::singleShot(10, device_link.get(), [&] { send_piece(0); });
    const Payload payload = run(receiver->get_next_payload());
    EXPECT_EQ(payload, Payload(PayloadBinary { response.mid(1) }));
    // ACK 1 was written before piece 2 was sent, ACK 2 before piece 3; ACK 3 stays queued.
    EXPECT_EQ(host_writes_before_piece, (QList<int> { 0, 1, 2 }));
    ASSERT_EQ(host_link->writes().size(), 2);
    EXPECT_EQ(host_link->writes()[0], control(ACK_TAG, 1));
    EXPECT_EQ(host_link->writes()[1], control(ACK_TAG, 2));
    // A queued ACK leaves only when something drives the sender, here an otherwise idle process.
    run(sender->process());
    EXPECT_EQ(host_link->writes().last(), control(ACK_TAG, 3));
}

TEST_F(AsyncEndpoint, NakOfADataPayloadEndsProcess)
{
    // Unlike a command, a data payload is not retried within the call: the NAK surfaces as an
    // error, and the packet stays ready for retransmission.
    partner->on_packet = [&](const Packet& p) {
        if (p.seq_num() == 1)
            partner->nak(1);
    };
    sender->send_binary(QByteArray(10, 'd'));
    try {
        run(sender->process());
        ADD_FAILURE();
    } catch (const NAKError& e) {
        EXPECT_STREQ(e.what(), "NAK received waiting for ACK");
    }
    // The frame goes out again with the next process.
    partner->acknowledge_everything();
    run(sender->process());
    EXPECT_EQ(host_link->writes().size(), 2);
    EXPECT_EQ(host_link->writes()[0], host_link->writes()[1]);
}

// The default ACK time-out is left in place on purpose, so this test takes at least that long.
TEST_F(AsyncEndpoint, LostAckIsRecoveredByTimeoutAtTheRealAckTimeout)
{
    int seen = 0;
    partner->on_packet = [&](const Packet& p) {
        if (++seen > 1) // the first ACK is "lost"
            partner->acknowledge(p);
    };
    sender->send_binary("x");
    run(sender->process());
    EXPECT_EQ(host_link->writes().size(), 2);
    // The resent packet keeps its number, so two writes use up only one.
    EXPECT_EQ(sender->seq_num(), 2);
}

TEST_F(AsyncEndpoint, SilentPartnerEndsThePayloadWait)
{
    // Nothing will ever arrive, so the test lasts for the whole of this wait.
    receiver->set_response_timeout(30ms);
    try {
        run(receiver->get_next_payload());
        ADD_FAILURE();
    } catch (const TimeoutError& e) {
        EXPECT_STREQ(e.what(), "Timeout waiting for payload");
    }
}

TEST_F(AsyncEndpoint, AckAndAnswerInOneChunkAreBothHandled)
{
    shorten_timeouts();
    // Both frames arrive in a single write, so the answer is there before the command has moved on
    // from waiting for its ACK. It must be kept until the wait for the answer begins.
    partner->on_packet = [&](const Packet& p) {
        if (p.seq_num() == 1)
            partner->send(control(ACK_TAG, 1) + frame(1, 2, hex("0402")));
    };
    const Payload answer = run(sender->send_command_wait_response(update_command()));
    ASSERT_TRUE(std::holds_alternative<PayloadCBOR>(answer));
    EXPECT_EQ(std::get<PayloadCBOR>(answer).decoded, QCborValue(2));
}

TEST_F(AsyncEndpoint, CommandFailsWhenItsAttemptsAreUsedUp)
{
    shorten_timeouts();
    // The limit counts the first transmission too: 2 means one send and one retry, after which the
    // NAK reaches the caller.
    sender->set_command_attempts(2);
    int frames = 0;
    partner->on_packet = [&](const Packet& p) {
        if (p.seq_num() == 1) {
            ++frames;
            partner->nak(1);
        }
    };
    EXPECT_THROW(run(sender->send_command_wait_response(update_command())), NAKError);
    EXPECT_EQ(frames, 2);
}

TEST_F(AsyncEndpoint, SendAwaitAckWritesBytesAsTheyAre)
{
    partner->on_packet = [&](const Packet&) { partner->ack(0); };
    sender->resync(); // so the ACK of 0 has something to finish
    // Fetching the frame puts the resync in flight and is also what keeps it off the link: the
    // single write counted below is the one passed to send_await_ack.
    ASSERT_TRUE(sender->bytes_to_send());
    // The ACK of 0 completes the resync, and the wait reports that as ResyncError instead of
    // returning normally.
    EXPECT_THROW(run(sender->send_await_ack(hex("010101010100"))), ResyncError);
    EXPECT_EQ(host_link->writes().size(), 1);
}
