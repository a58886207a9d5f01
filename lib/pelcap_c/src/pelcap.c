/* Packet codec: packaging into and decoding from caller buffers, COBS framing. */
#include "pelcap_internal.h"

#include <string.h>

#define RAW_HEADER_BYTES 2u /* seq_num, data_length */
#define RAW_CRC_BYTES 2u
#define MIN_FRAME_BYTES 5u /* code byte + header + CRC, without the delimiter */
#define MAX_FRAME_BYTES 255u /* code byte + 254 raw bytes, without the delimiter */

/* Values up to the payload maximum are literal sizes. Larger ones are markers: the abort marker
   means one byte, any other a full payload. Packaging and decoding both rely on this mapping. */
size_t pelcap_payload_size_for(uint8_t data_length)
{
    if (data_length <= PELCAP_MAX_PAYLOAD_BYTES)
        return data_length;
    if (data_length == PELCAP_DATA_LENGTH_ABORT)
        return 1;
    return PELCAP_MAX_PAYLOAD_BYTES;
}

/* Skips 0 on wrap-around (254, 255, 1, 2), because the endpoint treats sequence number 0 as a
   control packet. */
uint8_t pelcap_next_seq_num(uint8_t seq_num)
{
    return seq_num == 255u ? 1u : (uint8_t)(seq_num + 1u);
}

static pelcap_package_result package_failure(pelcap_result result, uint16_t crc16)
{
    pelcap_package_result r;
    r.result = result;
    r.length = 0;
    r.crc16 = crc16;
    return r;
}

pelcap_package_result pelcap_package(uint8_t* buffer, size_t buffer_size, const uint8_t* payload,
    size_t payload_size, uint8_t data_length, uint8_t seq_num)
{
    if (!payload && payload_size != 0)
        return package_failure(PELCAP_ERR_ARGUMENT, 0);
    if (payload_size > PELCAP_MAX_PAYLOAD_BYTES)
        return package_failure(PELCAP_ERR_TOO_LONG, 0);
    if (payload_size != pelcap_payload_size_for(data_length))
        return package_failure(PELCAP_ERR_LENGTH, 0);

    /* The CRC is computed before anything is written, so it is reported even when the frame
     * does not fit. */
    const uint8_t header[RAW_HEADER_BYTES] = { seq_num, data_length };
    uint16_t crc = pelcap_crc16_update(0, header, RAW_HEADER_BYTES);
    if (payload_size != 0)
        crc = pelcap_crc16_update(crc, payload, payload_size);

    const size_t raw_length = RAW_HEADER_BYTES + payload_size + RAW_CRC_BYTES;
    const size_t frame_length = raw_length + 2; /* code byte and delimiter */
    if (!buffer)
        return package_failure(PELCAP_ERR_ARGUMENT, crc);
    if (buffer_size < frame_length)
        return package_failure(PELCAP_ERR_FRAMING, crc);

    uint8_t* raw = buffer + 1;
    /* memmove lets the payload lie inside the output buffer. It has to run before the header, CRC
       and code bytes are written, since they could overwrite payload bytes not yet moved. */
    if (payload_size != 0)
        memmove(raw + RAW_HEADER_BYTES, payload, payload_size);
    raw[0] = seq_num;
    raw[1] = data_length;
    /* High byte first, so that a CRC run over the whole raw packet, these two bytes included,
       comes out as 0; the decoder tests for that. */
    raw[raw_length - 2] = (uint8_t)(crc >> 8);
    raw[raw_length - 1] = (uint8_t)(crc & 0xFFu);

    /* COBS in place: with at most 254 raw bytes no run reaches 254 non-zero bytes before the
     * end, so every code byte replaces a zero (or is the leading byte) and none is inserted. */
    uint8_t* code = buffer;
    uint8_t* const end = raw + raw_length;
    /* Each code byte receives the distance to the next zero, and that zero's place becomes the
       next code byte. Raw bytes 01 00 05 would become 02 01 02 05, then the 00 delimiter. */
    for (uint8_t* p = raw; p < end;) {
        uint8_t* zero = memchr(p, 0, (size_t)(end - p));
        if (!zero)
            break;
        *code = (uint8_t)(zero - code);
        code = zero;
        p = zero + 1;
    }
    *code = (uint8_t)(end - code);
    *end = 0;

    pelcap_package_result r;
    r.result = PELCAP_OK;
    r.length = frame_length;
    r.crc16 = crc;
    return r;
}

/* Frames the next piece of the payload. offset and seq_num advance only on success, so a call that
   failed for lack of room can be repeated and yields the same packet. */
pelcap_package_result pelcap_package_next_packet(
    pelcap_packager* packager, uint8_t* buffer, size_t buffer_size)
{
    if (!packager)
        return package_failure(PELCAP_ERR_ARGUMENT, 0);
    if (packager->offset >= packager->length)
        return package_failure(PELCAP_NOTHING_TO_SEND, 0);
    if (!buffer)
        return package_failure(PELCAP_ERR_ARGUMENT, 0);

    const uint32_t remaining = packager->length - packager->offset;
    uint8_t data_length;
    size_t n;
    /* The last piece carries its literal size, which is how the receiver recognises the end. A
       payload of exactly two maximum sizes ends with a full literal length, not with an extra
       empty packet. */
    if (remaining <= PELCAP_MAX_PAYLOAD_BYTES) {
        n = remaining;
        data_length = (uint8_t)remaining;
    } else {
        n = PELCAP_MAX_PAYLOAD_BYTES;
        data_length = packager->offset == 0 ? PELCAP_DATA_LENGTH_FIRST : PELCAP_DATA_LENGTH_MIDDLE;
    }
    const uint8_t* data = packager->data ? packager->data + packager->offset : NULL;
    pelcap_package_result r = pelcap_package(buffer, buffer_size, data, n, data_length, packager->seq_num);
    if (r.result == PELCAP_OK) {
        packager->offset += (uint32_t)n;
        packager->seq_num = pelcap_next_seq_num(packager->seq_num);
    }
    return r;
}

static void clear_validity(pelcap_packet* packet)
{
    packet->flags = (uint8_t)(packet->flags & ~(PELCAP_PACKET_VALID_CRC | PELCAP_PACKET_VALID_LENGTH));
}

/* The decoded payload is not copied out: packet->payload points into decode_buffer and holds only
   until that buffer is reused. The fields are also filled in when the CRC or length check fails. */
pelcap_result pelcap_packet_decode(pelcap_packet* packet, uint8_t* decode_buffer, size_t decode_buffer_size,
    size_t* next_pos, const uint8_t* data, size_t length)
{
    if (!packet || !decode_buffer || !data)
        return PELCAP_ERR_ARGUMENT;

    size_t start = 0;
    while (start < length && data[start] == 0)
        ++start;
    /* While no delimiter has arrived, this stays at the frame's first byte, so the caller can keep
       those bytes and append more. Once one is found, the position moves past it, even for a
       rejected frame. */
    if (next_pos)
        *next_pos = start;
    if (start == length)
        return PELCAP_ERR_NO_DATA;

    const uint8_t* frame = data + start;
    const uint8_t* delimiter = memchr(frame, 0, length - start);
    if (!delimiter)
        return PELCAP_ERR_INCOMPLETE;
    const size_t frame_length = (size_t)(delimiter - frame);
    if (next_pos)
        *next_pos = start + frame_length + 1;

    if (frame_length < MIN_FRAME_BYTES)
        return PELCAP_ERR_TOO_SHORT;
    if (frame_length > MAX_FRAME_BYTES) {
        clear_validity(packet);
        return PELCAP_ERR_TOO_LONG;
    }
    if (decode_buffer_size < frame_length) {
        clear_validity(packet);
        return PELCAP_ERR_BUFFER_FULL;
    }

    /* COBS: each code byte announces the distance to the next code byte (which stands for a
     * zero) or to the delimiter. The frame has no 0x00, so every code is at least 1. */
    size_t in = 0;
    size_t out = 0;
    for (;;) {
        const uint8_t code = frame[in];
        /* Code 255 means 254 data bytes with no zero after them, which a frame of at most 255
           bytes can hold only behind its leading code. */
        if (code == 0xFFu && in != 0) {
            clear_validity(packet);
            return PELCAP_ERR_FRAMING;
        }
        /* Must come before the memcpy, which would otherwise read past the frame. */
        if (in + code > frame_length) {
            clear_validity(packet);
            return PELCAP_ERR_FRAMING;
        }
        memcpy(decode_buffer + out, frame + in + 1, (size_t)code - 1u);
        out += (size_t)code - 1u;
        in += code;
        /* The last code byte leads to the delimiter, which is not data, so no zero is added. Five
           01 bytes decode to four zeros: sequence number, length and a CRC of 0. */
        if (in == frame_length)
            break;
        decode_buffer[out++] = 0;
    }

    const size_t decoded_length = out; /* always frame_length - 1 */
    packet->seq_num = decode_buffer[0];
    packet->data_length = decode_buffer[1];
    packet->payload = decode_buffer + RAW_HEADER_BYTES;
    /* Cannot wrap: a frame of at least 5 bytes decodes to at least 4, the header and CRC. */
    packet->payload_length = decoded_length - RAW_HEADER_BYTES - RAW_CRC_BYTES;
    packet->crc16 = (uint16_t)((decode_buffer[decoded_length - 2] << 8) | decode_buffer[decoded_length - 1]);

    const int valid_crc = pelcap_crc16_update(0, decode_buffer, decoded_length) == 0;
    const int valid_length = packet->payload_length == pelcap_payload_size_for(packet->data_length);
    uint8_t flags = (uint8_t)(packet->flags & ~(PELCAP_PACKET_VALID_CRC | PELCAP_PACKET_VALID_LENGTH));
    if (valid_crc)
        flags |= PELCAP_PACKET_VALID_CRC;
    if (valid_length)
        flags |= PELCAP_PACKET_VALID_LENGTH;
    packet->flags = flags;

    /* The length error wins when both checks fail. This matters to the endpoint, which answers
       only the CRC error with a NAK. */
    if (!valid_length)
        return PELCAP_ERR_LENGTH;
    if (!valid_crc)
        return PELCAP_ERR_CRC;
    return PELCAP_OK;
}
