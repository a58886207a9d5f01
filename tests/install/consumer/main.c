/* A program of another project that uses the installed pelcap_c: frames a payload, finds the
 * frame again and checks what came back. Exit status 0 when everything agrees. */
#include <pelcap_c.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    static const uint8_t check[] = "123456789";
    if (pelcap_crc16_ccitt(check, 9) != 0x31C3u) {
        fprintf(stderr, "CRC-16/XMODEM of 123456789 is not 0x31C3\n");
        return 1;
    }

    /* Zero bytes in the payload exercise the COBS framing. */
    const uint8_t payload[] = { PELCAP_CBOR_TAG, 0x00, 0xA1, 0x00, 0x61, 0x78 };
    uint8_t frame[PELCAP_MAX_FRAME_BYTES];
    const pelcap_package_result framed
        = pelcap_package(frame, sizeof frame, payload, sizeof payload, (uint8_t)sizeof payload, 7);
    if (framed.result != PELCAP_OK || framed.length != PELCAP_FRAME_SIZE(sizeof payload)) {
        fprintf(stderr, "framing failed: result %d, length %zu\n", (int)framed.result, framed.length);
        return 1;
    }

    pelcap_packet packet;
    uint8_t decoded[PELCAP_DECODE_BUFFER_BYTES];
    size_t next = 0;
    const pelcap_result r
        = pelcap_packet_decode(&packet, decoded, sizeof decoded, &next, frame, framed.length);
    if (r != PELCAP_OK || next != framed.length || packet.seq_num != 7
        || packet.payload_length != sizeof payload || memcmp(packet.payload, payload, sizeof payload) != 0) {
        fprintf(stderr, "decoding failed: result %d\n", (int)r);
        return 1;
    }
    printf("pelcap_c consumer: %zu-byte frame round trip ok\n", framed.length);
    return 0;
}
