/* A native endpoint fed an arbitrary byte stream the way an owner does: one frame per call,
 * continuing at the returned position, fetching every reply, taking every payload. The first
 * bytes set the reassembly capacity and what the sender is doing. */
#include "pelcap_c.h"

#include <stdlib.h>
#include <string.h>

/* This calls abort directly instead of using assert, so the checks still run when NDEBUG is
   defined. */
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond))                                                                                         \
            abort();                                                                                         \
    } while (0)

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

/* Static because the sender keeps only a reference to it. The longest payload prepared from it is
   1 + 7 * 150 = 1051 bytes. */
static uint8_t outgoing[1200];
static uint8_t area[1024];
static int sent_calls;
static int dropped_calls;

static void on_sent(pelcap_sender* s, const uint8_t* payload)
{
    (void)s;
    /* NULL is accepted because a finished abort is reported through this same callback. */
    CHECK(payload == NULL || payload == outgoing);
    ++sent_calls;
}

/* A resynchronisation dropped the payload: it is ours, and the sender no longer holds it. */
static void on_dropped(pelcap_sender* s, const uint8_t* payload)
{
    CHECK(payload == outgoing);
    CHECK(s->packager.data == NULL && s->packager.length == 0 && s->packager.offset == 0);
    /* The new session's numbering must already be in place here, since an owner may prepare the
       payload again from inside this callback. */
    CHECK(s->seq_num == 1 && s->inflight_seq_num == 0);
    ++dropped_calls;
}

static void drain(pelcap_sender* s)
{
    for (int i = 0; i < 8; ++i) {
        uint8_t frame[256];
        const pelcap_package_result r = pelcap_sender_next_packet(s, frame, sizeof frame);
        CHECK(r.result == PELCAP_OK);
        if (r.length == 0)
            return;
        CHECK(r.length >= 6 && r.length <= 256);
        CHECK(frame[r.length - 1] == 0);
        /* COBS leaves no zero ahead of the delimiter; one here would make the partner split the
           frame in two. */
        CHECK(memchr(frame, 0, r.length - 1) == NULL);
        pelcap_packet packet;
        uint8_t decoded[256];
        CHECK(pelcap_packet_decode(&packet, decoded, sizeof decoded, NULL, frame, r.length) == PELCAP_OK);
    }
}

int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static pelcap_sender sender;
    static pelcap_receiver receiver;
    memset(&sender, 0, sizeof sender);
    memset(&receiver, 0, sizeof receiver);
    CHECK(pelcap_endpoint_init(&sender, &receiver) == PELCAP_OK);
    /* The callbacks, buffer and capacity are set after the init call because it clears them. */
    sender.payload_sent_callback = on_sent;
    sender.payload_dropped_callback = on_dropped;
    receiver.payload_buffer = area;
    /* Gives 0 to 896 bytes in steps of 128, which stays within area; a first byte of 0x03 gives
       384. */
    receiver.payload_capacity = (size_t)(data[0] & 0x07) * 128u;
    sent_calls = 0;
    dropped_calls = 0;

    /* Bit 0 prepares a payload, bits 1 to 3 set its length, bit 4 resynchronises, bit 5 aborts and
       bit 6 prepares again. For example, 0x47 starts with 451 bytes and prepares again later. */
    const uint8_t mode = data[1];
    if (mode & 0x01) {
        for (size_t i = 0; i < sizeof outgoing; ++i)
            outgoing[i] = (uint8_t)(i * 13u);
        const uint32_t length = 1u + (uint32_t)((mode >> 1) & 0x07) * 150u;
        CHECK(pelcap_sender_prepare_payload(&sender, outgoing, length) == PELCAP_OK);
    }
    if (mode & 0x10)
        pelcap_sender_request_resync(&sender);
    data += 2;
    size -= 2;

    size_t pos = 0;
    unsigned calls = 0;
    while (pos < size) {
        drain(&sender);
        /* Starts out of range, so a call that should set it but does not fails the bounds check
           below. */
        size_t next = (size_t)-1;
        const pelcap_result r = pelcap_receiver_process_data(&receiver, &next, data + pos, size - pos);
        CHECK(r <= PELCAP_ERR_UNEXPECTED && r != PELCAP_ERR_ARGUMENT);
        CHECK(receiver.expected_seq_num >= 1);
        CHECK(sender.seq_num >= 1);
        CHECK(receiver.payload_fill <= receiver.payload_capacity);
        CHECK(sender.packager.offset <= sender.packager.length);
        CHECK(sender.control_length <= PELCAP_CONTROL_FRAME_BYTES);

        const uint8_t* payload = NULL;
        size_t length = 0;
        const pelcap_result p = pelcap_receiver_last_payload(&receiver, &payload, &length);
        if (p == PELCAP_OK || p == PELCAP_PAYLOAD_INCOMPLETE) {
            const int in_area = payload == area && length <= receiver.payload_capacity;
            /* A one-packet payload stays in the decode buffer, behind the sequence number and
               data_length bytes. */
            const int in_place = payload == receiver.decode_buffer + 2 && length <= 250;
            CHECK(in_area || in_place);
            /* Volatile keeps the reads from being optimised away, so a sanitizer can notice a
               length that runs too far. */
            volatile uint8_t sink = 0;
            for (size_t i = 0; i < length; ++i)
                sink ^= payload[i];
            (void)sink;
        } else {
            CHECK(p == PELCAP_ERR_NO_DATA);
        }

        /* With fewer than 6 bytes left the position is not written, so the loop must end; a short
           frame in longer input is skipped instead. */
        if (r == PELCAP_ERR_TOO_SHORT && size - pos < 6)
            break;
        if (r == PELCAP_ERR_INCOMPLETE || r == PELCAP_ERR_NO_DATA)
            break;
        CHECK(next > 0 && next <= size - pos);
        pos += next;
        if ((++calls & 0x03) == 0)
            pelcap_sender_handle_timeout(&sender);
        if ((mode & 0x20) && calls == 3)
            pelcap_sender_abort_payload(&sender);
        if ((sent_calls || dropped_calls) && (mode & 0x40)) {
            sent_calls = 0;
            dropped_calls = 0;
            /* The result is ignored because the sender may still be busy. 700 bytes take three
               packets: 250, 250 and 200. */
            pelcap_sender_prepare_payload(&sender, outgoing, 700);
        }
    }
    /* Checks the reply to the last frame too, which the loop leaves unfetched. */
    drain(&sender);
    return 0;
}
