#pragma once
// AsyncSender / AsyncReceiver drive a Sender / Receiver pair over a byte link from the Qt
// event loop: frames are written through a send function, acknowledgements are awaited with a
// time-out, refusals become errors, and a CBOR command exchange sits on top.
#include "pelcap/core.h"
#include "pelcap_async/async_queue.h"
#include "pelcap_async/byte_link.h"

#include <QByteArray>
#include <QCborValue>
#include <chrono>
#include <concepts>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace quillark::pelcap {

inline constexpr int MAX_TIMEOUT_COUNT = 50;

// The packet in flight was refused.
class NAKError : public std::runtime_error {
public:
    NAKError()
        : std::runtime_error("NAK received waiting for ACK")
    {
    }
};

// A resynchronisation finished while a packet was awaited.
class ResyncError : public std::runtime_error {
public:
    ResyncError()
        : std::runtime_error("Resync occurred")
    {
    }
};

// No acknowledgement or payload arrived in time.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Waits of the asynchronous endpoint; tests shorten them.
struct AsyncTiming {
    std::chrono::milliseconds ack_timeout { 500 };
    std::chrono::milliseconds response_timeout { 500 };
};

class AsyncReceiver;

class AsyncSender : public Sender {
public:
    using SendFunction = std::function<QCoro::Task<void>(QByteArray)>;

    // `send` is either asynchronous (returns QCoro::Task<void>, awaited) or ordinary.
    template <typename F>
    requires std::invocable<F&, QByteArray>
    explicit AsyncSender(F send, ProtocolLogger logger = {})
        : AsyncSender(wrap(std::move(send)), std::move(logger), 0)
    {
    }
    explicit AsyncSender(ByteLink& link, ProtocolLogger logger = {});

    int mtu() const { return m_mtu; }
    void set_mtu(int value);
    std::chrono::milliseconds ack_timeout() const { return m_ack_timeout; }
    void set_ack_timeout(std::chrono::milliseconds value) { m_ack_timeout = value; }
    int command_attempts() const { return m_command_attempts; }
    void set_command_attempts(int value) { m_command_attempts = value; }

    // Sends everything that may be sent and waits for each acknowledgement.
    QCoro::Task<void> process();
    // Sends one CBOR command (with retries) and returns the partner's answer.
    QCoro::Task<Payload> send_command_wait_response(QCborValue command);
    // Writes `bytes` as they are, outside the sender's queueing, then waits for an ACK.
    QCoro::Task<void> send_await_ack(QByteArray bytes);
    // Records the abort request; the abort frame leaves with the next process().
    QCoro::Task<void> abort();

    // Filled by the receiver with ACK, NAK and payload-size acknowledgement records.
    AsyncQueue<AnyPayload>& ack_queue() { return m_ack_queue; }

    QCoro::Task<void> _do_send(QByteArray bytes);
    QCoro::Task<void> _send_data(QByteArray bytes);
    QCoro::Task<void> _await_ack();

private:
    AsyncSender(SendFunction send, ProtocolLogger logger, int);

    template <typename F> static SendFunction wrap(F send)
    {
        using R = std::invoke_result_t<F&, QByteArray>;
        if constexpr (std::is_same_v<R, QCoro::Task<void>>) {
            return SendFunction(std::move(send));
        } else {
            return [send = std::move(send)](QByteArray bytes) mutable -> QCoro::Task<void> {
                send(std::move(bytes));
                co_return;
            };
        }
    }

    AsyncQueue<AnyPayload> m_ack_queue;
    SendFunction m_send;
    int m_mtu;
    std::chrono::milliseconds m_ack_timeout;
    int m_command_attempts;
};

class AsyncReceiver : public Receiver {
public:
    explicit AsyncReceiver(AsyncSender& sender, ProtocolLogger logger = {});

    AsyncSender& async_sender() const { return m_async_sender; }
    std::chrono::milliseconds response_timeout() const { return m_response_timeout; }
    void set_response_timeout(std::chrono::milliseconds value) { m_response_timeout = value; }

    // Feeds one chunk read from the link; results go to the sender's ack queue or to the
    // receive queue.
    void receive_data(const QByteArray& data);
    // The next payload record, sending pending acknowledgements while it waits.
    QCoro::Task<Payload> get_next_payload();

    // Delivers every chunk the link receives to receive_data.
    QMetaObject::Connection attach(ByteLink& link);

private:
    void dispatch(const std::optional<AnyPayload>& result);

    AsyncSender& m_async_sender;
    std::chrono::milliseconds m_response_timeout;
    AsyncQueue<std::optional<AnyPayload>> m_queue;
};

} // namespace quillark::pelcap
