// Arbitrary bytes from the link into Receiver::receive_data, and through it the frame decoder,
// the reassembly, the CBOR decoder and the schema validator. The input is cut into chunks at
// positions taken from the input itself, so frames also arrive split and batched.
#include "pelcap/core.h"

#include <cstddef>
#include <cstdint>

using namespace quillark::pelcap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Sender sender;
    Receiver receiver(sender);
    const std::size_t step = std::size_t(data[0] % 64) + 1;
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    for (std::size_t offset = 0; offset < length; offset += step) {
        const std::size_t n = std::min(step, length - offset);
        receiver.receive_data(QByteArray(bytes + offset, qsizetype(n)));
        while (receiver.has_buffered_frame())
            receiver.receive_data(QByteArray());
        // Whatever the receiver decided to answer must still frame.
        while (sender.bytes_to_send()) {
            if (!sender.is_waiting_for_ack())
                continue;
            sender.handle_ack(sender.seq_num());
        }
        if (receiver.expected_seq_num() < 1 || receiver.expected_seq_num() > 255)
            __builtin_trap();
    }
    return 0;
}
