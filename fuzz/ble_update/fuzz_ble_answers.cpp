// The adapter's bytes after the update's payload-size request, through the pelcap receiver,
// into the update's checks of what the adapter answered: refusal_of on every payload, and
// image_chunk_size on the maximum payload the adapter announced. A refusal is one line of
// printable text naming the result code; a chunk size leaves room for the payload's tag.
// The input is cut into chunks at lengths taken from its first byte.
#include "ble_update/ble_update.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace quillark;
using namespace quillark::pelcap;

namespace {

void check_refusal(const AnyPayload& record)
{
    const auto payload = as_payload(record);
    if (!payload)
        return;
    const auto refusal = refusal_of(*payload);
    if (!refusal)
        return;
    if (!refusal->startsWith(QLatin1String("BLE adapter refused the image (result code ")))
        std::abort();
    for (const QChar c : *refusal) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Sender sender;
    Receiver receiver(sender);
    sender.payload_size_request();
    while (sender.bytes_to_send()) { }

    const std::size_t step = std::size_t(data[0] % 64) + 1;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    for (std::size_t offset = 0; offset < length; offset += step) {
        auto record
            = receiver.receive_data(QByteArray(bytes + offset, qsizetype(std::min(step, length - offset))));
        for (;;) {
            if (record)
                check_refusal(*record);
            if (!receiver.has_buffered_frame())
                break;
            record = receiver.receive_data(QByteArray());
        }
        while (sender.bytes_to_send()) {
            if (sender.is_waiting_for_ack())
                sender.handle_ack(sender.seq_num());
        }
    }

    const quint32 announced = sender.remote_max_payload().value_or(0);
    try {
        const qsizetype chunk = image_chunk_size(announced);
        if (chunk < 1 || chunk != qsizetype(announced) - 1)
            std::abort();
    } catch (const quillark::LinkError&) {
        if (announced >= 2)
            std::abort();
    }
    return 0;
}
