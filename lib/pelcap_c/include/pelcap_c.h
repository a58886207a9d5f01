/*
 * pelcap_c: allocation-free pelcap packet codec and native endpoint.
 *
 * Wire format: a raw packet is seq_num, data_length, 0..250 payload bytes and a CRC-16/XMODEM
 * (most significant byte first) over the preceding bytes; on the wire it is COBS encoded and
 * closed by one 0x00 delimiter, so a frame is always payload size + 6 bytes.
 *
 * Every structure and buffer is owned by the caller. No function allocates memory, performs
 * input or output, or keeps global state; the structures may be used by one thread of control
 * at a time. Functions report through pelcap_result codes and never abort on bad input.
 */
#ifndef PELCAP_C_H
#define PELCAP_C_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#if defined(PELCAP_C_BUILDING)
#define PELCAP_API __declspec(dllexport)
#else
#define PELCAP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define PELCAP_API __attribute__((visibility("default")))
#else
#define PELCAP_API
#endif

/* Limits and wire constants. */
#define PELCAP_MAX_PAYLOAD_BYTES 250u /* payload bytes in one packet */
#define PELCAP_MAX_PACKET_OVERHEAD 6u /* frame bytes beyond the payload, delimiter included */
#define PELCAP_MAX_FRAME_BYTES (PELCAP_MAX_PAYLOAD_BYTES + PELCAP_MAX_PACKET_OVERHEAD) /* 256 */
#define PELCAP_FRAME_SIZE(payload_size) ((size_t)(payload_size) + PELCAP_MAX_PACKET_OVERHEAD)
#define PELCAP_CONTROL_PACKET_SEQ_NUM 0u
#define PELCAP_CONTROL_FRAME_BYTES 12u /* room for any control packet of up to 6 payload bytes */
#define PELCAP_DECODE_BUFFER_BYTES 256u

/* data_length values with a meaning beyond "payload size". */
#define PELCAP_DATA_LENGTH_FIRST 251u /* first packet of a payload that continues */
#define PELCAP_DATA_LENGTH_MIDDLE 252u /* middle packet of a payload that continues */
#define PELCAP_DATA_LENGTH_ABORT 255u /* abort when the single payload byte is PELCAP_ABORT_TAG */

/* Tags: the first payload byte of control packets and of assembled payloads. */
#define PELCAP_ACK_TAG 0xF0u
#define PELCAP_NAK_TAG 0xFDu
#define PELCAP_ABORT_TAG 0xFFu
#define PELCAP_BINARY_TAG 0x02u
#define PELCAP_CBOR_TAG 0x04u
#define PELCAP_PAYLOAD_SIZE_TAG 0xA1u
#define PELCAP_PAYLOAD_SIZE_ACK_TAG 0xA2u

/* Bits of pelcap_packet.flags. */
#define PELCAP_PACKET_VALID_CRC 0x01u
#define PELCAP_PACKET_VALID_LENGTH 0x02u

typedef enum pelcap_result {
    PELCAP_OK = 0,
    PELCAP_ERR_ARGUMENT = 1, /* null pointer or unusable output buffer */
    PELCAP_ERR_INCOMPLETE = 2, /* no delimiter in the input yet */
    PELCAP_ERR_NO_DATA = 3, /* input holds only 0x00 bytes or nothing; no payload */
    PELCAP_ERR_TOO_SHORT = 4, /* frame < 5 bytes, input < 6 bytes, or empty payload */
    PELCAP_ERR_TOO_LONG = 5, /* frame > 255 bytes, or payload of 251 bytes or more */
    PELCAP_ERR_FRAMING = 6, /* frame does not fit the output, or invalid COBS */
    PELCAP_ERR_LENGTH = 7, /* payload size disagrees with data_length */
    PELCAP_ERR_CRC = 8, /* CRC check failed */
    PELCAP_NOTHING_TO_SEND = 9, /* the payload has been packaged completely */
    PELCAP_ERR_BUSY = 10, /* the sender still has a payload or a packet in flight */
    PELCAP_PAYLOAD_INCOMPLETE = 11, /* the payload continues in later packets */
    PELCAP_DUPLICATE = 12, /* repeat of the last accepted packet */
    PELCAP_ERR_BUFFER_FULL = 13, /* a destination buffer is too small */
    PELCAP_ERR_UNEXPECTED = 14 /* unexpected packet; a NAK was queued */
} pelcap_result;

/* A decoded packet. `payload` points into the caller's decode buffer. */
typedef struct pelcap_packet {
    uint8_t seq_num;
    uint8_t data_length;
    uint16_t crc16; /* as carried in the frame, not recomputed */
    uint8_t flags; /* PELCAP_PACKET_VALID_CRC | PELCAP_PACKET_VALID_LENGTH; other bits kept */
    const uint8_t* payload;
    size_t payload_length;
} pelcap_packet;

typedef struct pelcap_package_result {
    pelcap_result result;
    size_t length; /* bytes written, delimiter included; 0 on failure */
    uint16_t crc16; /* CRC of the raw packet; reported even when framing fails */
} pelcap_package_result;

/* Cuts one payload into packets. `data` is not owned. */
typedef struct pelcap_packager {
    const uint8_t* data;
    uint32_t length;
    uint32_t offset; /* bytes already packaged */
    uint8_t seq_num; /* number of the next packet */
} pelcap_packager;

/* CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR). NULL data gives 0. */
PELCAP_API uint16_t pelcap_crc16_ccitt(const uint8_t* data, size_t length);

/* Payload size that a data_length value demands (0..250, or 250, or 1 for 255). */
PELCAP_API size_t pelcap_payload_size_for(uint8_t data_length);

/* Successor of a payload sequence number: 1..254 -> n + 1, 255 -> 1 (0 -> 1). */
PELCAP_API uint8_t pelcap_next_seq_num(uint8_t seq_num);

/*
 * Frames one packet into `buffer` (encoded in place). Needs payload_size + 6 bytes; a smaller
 * buffer gives PELCAP_ERR_FRAMING with length 0.
 */
PELCAP_API pelcap_package_result pelcap_package(uint8_t* buffer, size_t buffer_size, const uint8_t* payload,
    size_t payload_size, uint8_t data_length, uint8_t seq_num);

/*
 * Frames the packager's next packet (data_length 251 first, 252 middle, the count for the
 * last). On success `offset` and `seq_num` advance; on failure the packager is unchanged.
 * PELCAP_NOTHING_TO_SEND once the payload has been packaged completely.
 */
PELCAP_API pelcap_package_result pelcap_package_next_packet(
    pelcap_packager* packager, uint8_t* buffer, size_t buffer_size);

/*
 * Finds the first frame in data[0..length), unframes it into `decode_buffer` (which must hold
 * at least the frame's length; PELCAP_DECODE_BUFFER_BYTES always suffices) and fills `packet`.
 *
 * `next_pos` (optional) receives the index into `data` where the caller continues: after the
 * frame's delimiter once one was found, at the start of the partial frame for
 * PELCAP_ERR_INCOMPLETE, after the leading zeros for PELCAP_ERR_NO_DATA; it is not written for
 * PELCAP_ERR_ARGUMENT.
 *
 * Results: 0 (intact), 7 (length disagrees, whatever the CRC), 8 (CRC wrong) fill every field
 * of `packet`; 5, 6 and 13 clear its two validity flags only; 1 to 4 leave it untouched.
 */
PELCAP_API pelcap_result pelcap_packet_decode(pelcap_packet* packet, uint8_t* decode_buffer,
    size_t decode_buffer_size, size_t* next_pos, const uint8_t* data, size_t length);

/* ------------------------------------------------------------------------------------------
 * Native endpoint
 *
 * A sender and a receiver, linked to each other by pelcap_endpoint_init. The owner zero-fills
 * both structures, calls pelcap_endpoint_init, then sets the callbacks, `user_data`,
 * `payload_buffer` and `payload_capacity` (init clears all but `user_data`).
 *
 * Owner loop: after ready_callback (or on its own schedule) call pelcap_sender_next_packet
 * with a 256-byte buffer until it returns length 0, writing each frame. Start an
 * acknowledgement timer whenever pelcap_sender_awaiting_ack() is true after such a round
 * (a payload, abort or resynchronisation frame went out) and call
 * pelcap_sender_handle_timeout when it expires (0.5 s is what the application endpoint uses).
 * Feed received bytes to pelcap_receiver_process_data, continuing at the returned next
 * position; after result 0 on a payload packet take the payload with
 * pelcap_receiver_last_payload before the next call.
 *
 * Sequence numbers around a resynchronisation:
 *  - pelcap_sender_request_resync resets the own receiver at once and queues the
 *    resynchronisation frame ahead of every other frame (a reply queued afterwards does not
 *    displace it). Until the partner's ACK of 0 arrives no payload or abort packet goes out,
 *    and a time-out sends the resynchronisation frame again.
 *  - The ACK of 0 ends it: `seq_num` returns to 1 and nothing is in flight. A payload of
 *    which any packet had been handed out belongs to the old session and is dropped, never
 *    sent again on its own: the partner discarded its part of it (or, when only the last
 *    packet was unacknowledged, may already have taken it), and whatever it answers now
 *    belongs to the new session. payload_dropped_callback reports the dropped payload so the
 *    owner may prepare it again. A payload of which nothing went out yet is kept and goes out
 *    numbered from 1. An abort that was in flight counts as done: the payload-sent callback
 *    gets NULL.
 *  - An ACK of 0 never acknowledges a payload packet (those are numbered 1 to 255). Every
 *    ACK of 0 resets the own receiver, because the partner sends it right after it has
 *    resynchronised and numbers its own packets from 1 after it; without a pending
 *    resynchronisation the sender ignores it.
 *  - A resynchronisation received from the partner resets both halves the same way (numbering
 *    from 1), drops any payload held, whether begun or not, through payload_dropped_callback,
 *    and also ends a pending resynchronisation of our own.
 *
 * Reassembly:
 *  - A payload completed in `payload_buffer` stays available (pelcap_receiver_last_payload)
 *    until the next pelcap_receiver_process_data call, which releases the reassembly area,
 *    so the next payload starts afresh without the owner resetting `payload_fill`.
 *  - A packet with data_length 251 (first of several) always starts a new reassembly.
 *  - A payload that does not fit `payload_buffer` is discarded whole: the packet that
 *    overflows returns PELCAP_ERR_BUFFER_FULL without a reply (the partner's retransmission is
 *    then acknowledged as a duplicate), its remaining packets are acknowledged and also return
 *    PELCAP_ERR_BUFFER_FULL, and no truncated payload is ever delivered.
 *
 * Aborts: the abort frame is acknowledged like a payload packet and, like one, sent again
 * after a time-out or a NAK for it, so a lost frame cannot leave the two ends out of step.
 * It never replaces a packet that was handed out but not acknowledged: that packet goes out
 * again first, so the abort always carries the number the partner expects.
 *
 * A payload-size request is answered with the low 32 bits of `payload_capacity` (0 without a
 * `payload_buffer`); a payload-size acknowledgement, which this endpoint never asks for, gets
 * no reply. Other control packets are answered with a NAK (PELCAP_ERR_UNEXPECTED).
 * ----------------------------------------------------------------------------------------*/

typedef struct pelcap_sender pelcap_sender;
typedef struct pelcap_receiver pelcap_receiver;

/* Callbacks run synchronously inside the call that triggers them; they may call
 * pelcap_sender_next_packet and pelcap_sender_prepare_payload. */
typedef void (*pelcap_sender_event_fn)(pelcap_sender* sender);
typedef void (*pelcap_payload_sent_fn)(pelcap_sender* sender, const uint8_t* payload);

/* abort_state values */
#define PELCAP_ABORT_NONE 0u
#define PELCAP_ABORT_REQUESTED 1u
#define PELCAP_ABORT_SENT 2u /* abort frame handed out (or to be handed out again) */

/* resync_state values */
#define PELCAP_RESYNC_NONE 0u
#define PELCAP_RESYNC_QUEUED 1u /* resynchronisation frame waits to be handed out */
#define PELCAP_RESYNC_WAITING 2u /* handed out, waiting for the ACK of 0 */

struct pelcap_sender {
    pelcap_receiver* receiver;
    pelcap_packager packager; /* data must stay valid until payload_sent_callback */
    pelcap_sender_event_fn ack_callback; /* a packet in flight was acknowledged */
    pelcap_payload_sent_fn payload_sent_callback; /* a whole payload (or an abort) went out */
    pelcap_sender_event_fn ready_callback; /* something new to send */
    uint8_t control_frame[PELCAP_CONTROL_FRAME_BYTES]; /* one framed ACK, NAK or size ACK */
    uint8_t seq_num; /* number of the packet in flight or next to send, 1..255 */
    uint8_t control_length; /* bytes waiting in control_frame; 0 when none */
    uint8_t inflight_seq_num; /* packet awaiting its ACK; 0 when none */
    uint8_t last_payload_length; /* payload bytes of the last packet handed out, 0 once acknowledged */
    uint8_t abort_state; /* PELCAP_ABORT_* */
    uint8_t resync_state; /* PELCAP_RESYNC_* */
    void* user_data; /* for the owner; never touched by the library */
    /* A resynchronisation dropped the payload being sent (its data pointer); the owner may
     * prepare it again in the new session. */
    pelcap_payload_sent_fn payload_dropped_callback;
};

struct pelcap_receiver {
    pelcap_sender* sender; /* carries this receiver's replies */
    uint8_t decode_buffer[PELCAP_DECODE_BUFFER_BYTES];
    uint8_t* payload_buffer; /* owner-supplied reassembly area (NULL: capacity counts as 0) */
    size_t payload_capacity; /* low 32 bits are announced as this endpoint's largest payload */
    size_t payload_fill; /* bytes reassembled so far */
    pelcap_packet packet; /* most recently decoded packet; payload points into decode_buffer */
    pelcap_packet last_packet; /* last accepted payload packet, for duplicate detection */
    uint8_t expected_seq_num; /* next payload packet to accept, 1..255 */
    uint8_t payload_complete; /* the reassembly area holds a completed payload */
    uint8_t payload_discard; /* the current payload overflowed and is being discarded */
    uint8_t payload_in_place; /* the last call accepted a one-packet payload (in decode_buffer) */
};

/* Links the two and sets their initial state. PELCAP_ERR_ARGUMENT for a null pointer. */
PELCAP_API pelcap_result pelcap_endpoint_init(pelcap_sender* sender, pelcap_receiver* receiver);

/* Both halves back to their initial numbering; callbacks, buffers and capacity stay.
 * A payload in progress is dropped without callback. */
PELCAP_API void pelcap_endpoint_reset(pelcap_sender* sender, pelcap_receiver* receiver);

/* Starts sending a payload of 1 or more bytes (kept by reference). 0, 1, 4 or 10 (busy: a
 * payload is still being packaged or acknowledged, or an abort is in progress). */
PELCAP_API pelcap_result pelcap_sender_prepare_payload(
    pelcap_sender* sender, const uint8_t* payload, uint32_t length);

/* The next frame to write (length 0: nothing now). A queued control frame that does not fit
 * gives 13 and stays; a payload or abort frame that does not fit gives 6 and nothing changes. */
PELCAP_API pelcap_package_result pelcap_sender_next_packet(
    pelcap_sender* sender, uint8_t* buffer, size_t buffer_size);

/* Starts a resynchronisation (see above). Always 0 for a valid sender, 1 for NULL. */
PELCAP_API pelcap_result pelcap_sender_request_resync(pelcap_sender* sender);

/* The acknowledgement did not come in time: the packet in flight (payload or abort) is
 * handed out again by the next fetch, or a pending resynchronisation is sent again. */
PELCAP_API void pelcap_sender_handle_timeout(pelcap_sender* sender);

/* Replaces the rest of the payload being sent by an abort. Does nothing when no payload is
 * in progress, or when only its last packet awaits its ACK. */
PELCAP_API void pelcap_sender_abort_payload(pelcap_sender* sender);

/* True when a payload, abort or resynchronisation frame has gone out and awaits its ACK. */
PELCAP_API int pelcap_sender_awaiting_ack(const pelcap_sender* sender);

/*
 * Decodes the first frame of data[0..length) and acts on it; queues the reply in the linked
 * sender. `next_pos` as for pelcap_packet_decode (not written for results 1 and 4 when the
 * input is shorter than 6 bytes). Results: 0 (handled; for a payload packet the payload, or
 * the last packet of one, was accepted), 11 (payload continues), 12 (duplicate),
 * 13 (reassembly area too small), 14 (unexpected, NAK queued), or a decoding result
 * (2 to 8, 13); 8 queues a NAK.
 */
PELCAP_API pelcap_result pelcap_receiver_process_data(
    pelcap_receiver* receiver, size_t* next_pos, const uint8_t* data, size_t length);

/* The payload left by the last pelcap_receiver_process_data: 0 (complete), 11 (reassembly
 * in progress) or 3 (none). Valid until the next pelcap_receiver_process_data. */
PELCAP_API pelcap_result pelcap_receiver_last_payload(
    const pelcap_receiver* receiver, const uint8_t** payload, size_t* length);

#ifdef __cplusplus
}
#endif

#endif /* PELCAP_C_H */
