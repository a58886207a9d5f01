// Arbitrary bytes from the link into AsyncReceiver::receive_data, cut into chunks at lengths
// taken from the input. Only acknowledgement records may reach the sender's queue; every frame
// the endpoint then writes must decode intact; and get_next_payload hands out only payload
// records, at most one per frame received, until it times out.
#include "pelcap_async/async_wrapper.h"
#include "pelcap_async/run_task.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <variant>

using namespace quillark::pelcap;
using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_async_receiver";
    static char* argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    if (size == 0)
        return 0;

    int writes = 0;
    AsyncSender sender([&writes](QByteArray frame) {
        ++writes;
        const Packet packet = Packet::decode(frame);
        if (!packet.is_valid())
            std::abort();
    });
    sender.set_ack_timeout(0ms);
    AsyncReceiver receiver(sender);
    receiver.set_response_timeout(0ms);

    const std::size_t step = std::size_t(data[0] % 64) + 1;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    for (std::size_t offset = 0; offset < length; offset += step)
        receiver.receive_data(QByteArray(bytes + offset, qsizetype(std::min(step, length - offset))));
    while (const auto record = sender.ack_queue().try_get()) {
        if (!std::holds_alternative<PayloadACK>(*record) && !std::holds_alternative<PayloadNAK>(*record)
            && !std::holds_alternative<PayloadPayloadSizeACK>(*record))
            std::abort();
    }
    // A resynchronisation the receiver started would wait for its answer: not part of this.
    if (sender.is_waiting_for_ack())
        return 0;

    std::size_t frames = 0;
    for (std::size_t i = 0; i < length; ++i)
        frames += bytes[i] == '\0' ? 1 : 0;
    std::size_t payloads = 0;
    for (;;) {
        try {
            run_task(receiver.get_next_payload(), 10s);
        } catch (const TimeoutError&) {
            break;
        }
        if (++payloads > frames)
            std::abort();
    }
    return 0;
}
