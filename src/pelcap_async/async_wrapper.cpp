/*
 * Runs the protocol's send and receive sides as coroutines over a byte link. Incoming chunks are
 * decoded by the base receiver, which updates the sender's state, and each result is then queued:
 * acknowledgements for the sender, everything else for whoever waits for a payload. The sending
 * loop writes a frame, sleeps on the acknowledgement queue and reads the sender's state to learn
 * the outcome. Waiting for a payload also runs that loop, so one coroutine at a time should drive
 * a pair: each queue accepts a single waiter.
 */
#include "pelcap_async/async_wrapper.h"

#include <exception>

namespace quillark::pelcap {

// ---------------------------------------------------------------------------------------------
// AsyncSender

AsyncSender::AsyncSender(SendFunction send, ProtocolLogger logger, int)
    : Sender(std::move(logger))
    , m_send(std::move(send))
    , m_mtu(static_cast<int>(MAX_PACKET_OVERHEAD + MAX_PAYLOAD_BYTES))
    , m_ack_timeout(AsyncTiming {}.ack_timeout)
    , m_command_attempts(max_nak() + 3)
{
}

// The link is captured by reference and must outlive the sender.
AsyncSender::AsyncSender(ByteLink& link, ProtocolLogger logger)
    : AsyncSender([&link](QByteArray bytes) { return link.write(std::move(bytes)); }, std::move(logger))
{
}

void AsyncSender::set_mtu(int value)
{
    // The MTU is the step of the loop in _send_data, which would never advance with 0.
    if (value < 1)
        throw InvalidArgumentError("MTU must be at least 1 byte");
    m_mtu = value;
}

QCoro::Task<void> AsyncSender::_do_send(QByteArray bytes)
{
    co_await m_send(std::move(bytes));
}

QCoro::Task<void> AsyncSender::_send_data(QByteArray bytes)
{
    // With an MTU of 256, 600 bytes leave as 256, 256 and 88; each piece is awaited before the
    // next, which keeps them in order.
    for (qsizetype offset = 0; offset < bytes.size(); offset += m_mtu)
        co_await _do_send(bytes.mid(offset, m_mtu));
    logger().info(QStringLiteral("Sent %1 bytes").arg(bytes.size()));
}

QCoro::Task<void> AsyncSender::_await_ack()
{
    for (;;) {
        const std::optional<AnyPayload> record = co_await m_ack_queue.get(m_ack_timeout);
        if (!record) {
            handle_timeout();
            throw TimeoutError("Timeout waiting for ACK");
        }
        // The receiver has already applied the record; the sender's state tells what it meant.
        if (last_packet_nak())
            throw NAKError();
        // If the sender is still waiting, the record did not settle the packet, and the loop waits
        // again with a full time-out.
        if (!is_waiting_for_ack()) {
            const auto* ack = std::get_if<PayloadACK>(&*record);
            // An ACK for 0 while the next number is 1 is taken as the end of a resynchronisation,
            // not as an ordinary acknowledgement.
            if (ack && ack->seq_num == 0 && seq_num() == 1)
                throw ResyncError();
            co_return;
        }
    }
}

QCoro::Task<void> AsyncSender::process()
{
    // Counts time-outs over the whole call, not per frame: 50 are absorbed and the 51st is thrown.
    // NAKError and ResyncError are not caught here and end the call at once.
    int timeouts = 0;
    for (;;) {
        const std::optional<QByteArray> frame = bytes_to_send();
        if (!frame)
            co_return;
        co_await _send_data(*frame);
        if (!is_waiting_for_ack())
            continue;
        bool timed_out = false;
        try {
            co_await _await_ack();
        } catch (const TimeoutError&) {
            timed_out = true;
        }
        if (timed_out && ++timeouts > MAX_TIMEOUT_COUNT)
            throw TimeoutError("Timeout waiting for ACK");
    }
}

QCoro::Task<Payload> AsyncSender::send_command_wait_response(QCborValue command)
{
    auto* receiver = dynamic_cast<AsyncReceiver*>(linked_receiver());
    if (!receiver)
        throw std::logic_error("send_command_wait_response needs a linked AsyncReceiver");

    int remaining = m_command_attempts;
    while (remaining != 0) {
        send_cbor(command); // a schema validation error leaves at once
        // Retries run process() again without queueing the command a second time. With 3 attempts,
        // two failures are retried and the third is rethrown.
        while (remaining != 0) {
            std::exception_ptr failure;
            bool resynced = false;
            try {
                co_await process();
                remaining = 0;
            } catch (const TimeoutError&) {
                failure = std::current_exception();
            } catch (const NAKError&) {
                failure = std::current_exception();
            } catch (const ResyncError&) {
                resynced = true;
            }
            // A finished resynchronisation dropped the queued command: queue it again without
            // spending an attempt.
            if (resynced)
                break;
            // On success failure is null, so remaining stays 0 and both loops end.
            if (failure && --remaining == 0)
                std::rethrow_exception(failure);
        }
    }
    co_return co_await receiver->get_next_payload();
}

QCoro::Task<void> AsyncSender::send_await_ack(QByteArray bytes)
{
    logger().info(QStringLiteral("Have %1 bytes to send").arg(bytes.size()));
    // These bytes do not come from bytes_to_send(), yet the wait below still judges the outcome by
    // the sender's state.
    co_await _send_data(std::move(bytes));
    co_await _await_ack();
}

QCoro::Task<void> AsyncSender::abort()
{
    Sender::abort();
    co_return;
}

// ---------------------------------------------------------------------------------------------
// AsyncReceiver

AsyncReceiver::AsyncReceiver(AsyncSender& sender, ProtocolLogger logger)
    : Receiver(sender, std::move(logger))
    , m_async_sender(sender)
    , m_response_timeout(AsyncTiming {}.response_timeout)
{
}

void AsyncReceiver::dispatch(const std::optional<AnyPayload>& result)
{
    const bool acknowledgement = result
        && (std::holds_alternative<PayloadACK>(*result) || std::holds_alternative<PayloadNAK>(*result)
            || std::holds_alternative<PayloadPayloadSizeACK>(*result));
    // An absent result is queued too: it wakes get_next_payload(), whose next pass runs process()
    // and sends whatever has become due.
    if (acknowledgement)
        m_async_sender.ack_queue().put(*result);
    else
        m_queue.put(result);
}

void AsyncReceiver::receive_data(const QByteArray& data)
{
    dispatch(Receiver::receive_data(data));
    // A chunk can carry more than one frame (an ACK and the answer behind it); the base
    // receiver hands out one record per call, so drain what is already complete instead of
    // leaving it until the partner sends again.
    while (has_buffered_frame())
        dispatch(Receiver::receive_data(QByteArray()));
}

QCoro::Task<Payload> AsyncReceiver::get_next_payload()
{
    for (;;) {
        co_await m_async_sender.process();
        // The outer optional is absent on a time-out, the inner one when a chunk produced no
        // record. Skipped entries restart the wait: with 500 ms, one arriving after 400 ms allows
        // up to 500 ms more.
        std::optional<std::optional<AnyPayload>> entry = co_await m_queue.get(m_response_timeout);
        if (!entry)
            throw TimeoutError("Timeout waiting for payload");
        if (*entry) {
            if (std::optional<Payload> payload = as_payload(**entry))
                co_return std::move(*payload);
        }
    }
}

QMetaObject::Connection AsyncReceiver::attach(ByteLink& link)
{
    // The link is the context object, so the connection ends with the link and not with this
    // receiver. Disconnect the returned handle if the receiver goes first.
    return QObject::connect(
        &link, &ByteLink::bytesReceived, &link, [this](const QByteArray& bytes) { receive_data(bytes); });
}

} // namespace quillark::pelcap
