/* pelcap_packet_decode on arbitrary input: every frame of the input in turn, with decode
 * buffers of varying size. Checks bounds, progress, and that an intact frame re-encodes to the
 * very same bytes. */
#include "pelcap_c.h"

#include <stdlib.h>
#include <string.h>

#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            abort();                                                                                         \
    } while (0)

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    /* The first byte picks the decode buffer size; most runs use the full 256 bytes. */
    const size_t buffer_size = data[0] < 0x20 ? data[0] * 8u : 256u;
    ++data;
    --size;

    uint8_t buffer[256];
    size_t pos = 0;
    while (pos < size) {
        pelcap_packet packet;
        memset(&packet, 0xA5, sizeof packet);
        size_t next = (size_t)-1;
        const pelcap_result r
            = pelcap_packet_decode(&packet, buffer, buffer_size, &next, data + pos, size - pos);
        CHECK(r >= PELCAP_OK && r <= PELCAP_ERR_BUFFER_FULL);
        CHECK(r != PELCAP_ERR_ARGUMENT);
        CHECK(next <= size - pos);
        if (r == PELCAP_OK || r == PELCAP_ERR_LENGTH || r == PELCAP_ERR_CRC) {
            CHECK(packet.payload == buffer + 2);
            CHECK(packet.payload_length + 4 <= buffer_size);
            CHECK(packet.payload_length <= 250);
            CHECK(next >= packet.payload_length + 6);
            const int valid_crc = (packet.flags & PELCAP_PACKET_VALID_CRC) != 0;
            const int valid_length = (packet.flags & PELCAP_PACKET_VALID_LENGTH) != 0;
            CHECK(valid_length == (r != PELCAP_ERR_LENGTH));
            CHECK(r != PELCAP_ERR_CRC || !valid_crc);
            if (r == PELCAP_OK) {
                CHECK(valid_crc);
                /* COBS of at most 254 bytes is canonical: re-encoding gives the input frame. */
                uint8_t frame[256];
                const pelcap_package_result e = pelcap_package(frame, sizeof frame, packet.payload,
                    packet.payload_length, packet.data_length, packet.seq_num);
                CHECK(e.result == PELCAP_OK);
                CHECK(e.crc16 == packet.crc16);
                CHECK(e.length <= next);
                CHECK(memcmp(frame, data + pos + next - e.length, e.length) == 0);
            }
        }
        if (r == PELCAP_ERR_INCOMPLETE || r == PELCAP_ERR_NO_DATA)
            break;
        CHECK(next > 0);
        pos += next;
    }
    return 0;
}
