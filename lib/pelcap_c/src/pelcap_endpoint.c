/* Native endpoint: a stop-and-wait sender and a receiver over the packet codec. */
#include "pelcap_internal.h"

#include <string.h>

#define RESYNC_FRAME_BYTES 6u
#define REPLY_PAYLOAD_BYTES 2u
#define SIZE_PAYLOAD_BYTES 5u

static const uint8_t resync_frame[RESYNC_FRAME_BYTES] = { 0x01, 0x01, 0x01, 0x01, 0x01, 0x00 };
static const uint8_t abort_payload[1] = { PELCAP_ABORT_TAG };

static pelcap_package_result package_result(pelcap_result result, size_t length, uint16_t crc16)
{
    pelcap_package_result r;
    r.result = result;
    r.length = length;
    r.crc16 = crc16;
    return r;
}

static void notify_ready(pelcap_sender* s)
{
    if (s->ready_callback)
        s->ready_callback(s);
}

static int payload_in_progress(const pelcap_sender* s)
{
    return s->packager.offset < s->packager.length;
}

static int packet_in_flight(const pelcap_sender* s)
{
    return s->inflight_seq_num != 0 && s->inflight_seq_num == s->seq_num;
}

static void drop_payload(pelcap_sender* s)
{
    s->packager.data = NULL;
    s->packager.length = 0;
    s->packager.offset = 0;
}

static void reset_receiver(pelcap_receiver* r)
{
    r->expected_seq_num = 1;
    r->last_packet.seq_num = 0;
    r->payload_fill = 0;
    r->payload_complete = 0;
    r->payload_discard = 0;
    r->payload_in_place = 0;
}

/* What a resynchronisation ended, for the owner's callbacks. */
typedef struct resync_outcome {
    int abort_done; /* an abort in flight counts as complete */
    const uint8_t* dropped; /* the payload that was being sent, dropped; NULL when none */
} resync_outcome;

/* Something of the payload has been handed out (a packet may have reached the partner). */
static int payload_started(const pelcap_sender* s)
{
    return s->packager.offset != 0 || s->last_payload_length != 0;
}

/*
 * Both ends start numbering at 1 again. The partner has discarded whatever part of our payload
 * it had, and anything it answers from now on belongs to the new session, so the payload that
 * was being sent is dropped rather than carried over: replaying it would put an answer of the
 * old session in front of the new one. `drop_unstarted` also drops a payload of which nothing
 * went out yet (a resynchronisation from the partner ends everything we had queued).
 */
static resync_outcome restart_sender(pelcap_sender* s, int drop_unstarted)
{
    resync_outcome out;
    out.abort_done = s->abort_state == PELCAP_ABORT_SENT;
    out.dropped = NULL;
    if (s->packager.length != 0 && (drop_unstarted || payload_started(s))) {
        out.dropped = s->packager.data;
        drop_payload(s);
    }
    s->seq_num = 1;
    s->inflight_seq_num = 0;
    s->last_payload_length = 0;
    s->resync_state = PELCAP_RESYNC_NONE;
    if (out.abort_done || !payload_in_progress(s))
        s->abort_state = PELCAP_ABORT_NONE;
    s->packager.seq_num = 1;
    return out;
}

/* Callbacks once the state is final; they may hand over the next payload. */
static void report_resync(pelcap_sender* s, resync_outcome out)
{
    if (out.abort_done && s->payload_sent_callback)
        s->payload_sent_callback(s, NULL);
    if (out.dropped && s->payload_dropped_callback)
        s->payload_dropped_callback(s, out.dropped);
}

/* The packet in flight goes out again with the next fetch: a payload packet with the same
 * bytes and number, an abort as the same abort frame. */
static void rewind_in_flight(pelcap_sender* s)
{
    s->inflight_seq_num = 0;
    if (s->abort_state != PELCAP_ABORT_SENT && s->packager.offset >= s->last_payload_length)
        s->packager.offset -= s->last_payload_length;
}

pelcap_result pelcap_endpoint_init(pelcap_sender* sender, pelcap_receiver* receiver)
{
    if (!sender || !receiver)
        return PELCAP_ERR_ARGUMENT;
    sender->receiver = receiver;
    receiver->sender = sender;

    drop_payload(sender);
    sender->packager.seq_num = 1;
    sender->ack_callback = NULL;
    sender->payload_sent_callback = NULL;
    sender->ready_callback = NULL;
    sender->payload_dropped_callback = NULL;
    sender->seq_num = 1;
    sender->control_length = 0;
    sender->inflight_seq_num = 0;
    sender->last_payload_length = 0;
    sender->abort_state = PELCAP_ABORT_NONE;
    sender->resync_state = PELCAP_RESYNC_NONE;

    receiver->payload_buffer = NULL;
    receiver->payload_capacity = 0;
    memset(&receiver->packet, 0, sizeof receiver->packet);
    memset(&receiver->last_packet, 0, sizeof receiver->last_packet);
    reset_receiver(receiver);
    return PELCAP_OK;
}

void pelcap_endpoint_reset(pelcap_sender* sender, pelcap_receiver* receiver)
{
    if (sender) {
        sender->seq_num = 1;
        sender->control_length = 0;
        sender->inflight_seq_num = 0;
        sender->last_payload_length = 0;
        sender->abort_state = PELCAP_ABORT_NONE;
        sender->resync_state = PELCAP_RESYNC_NONE;
        drop_payload(sender);
        sender->packager.seq_num = 1;
    }
    if (receiver)
        reset_receiver(receiver);
}

pelcap_result pelcap_sender_prepare_payload(pelcap_sender* sender, const uint8_t* payload, uint32_t length)
{
    if (!sender)
        return PELCAP_ERR_ARGUMENT;
    if (payload_in_progress(sender) || packet_in_flight(sender) || sender->abort_state != PELCAP_ABORT_NONE)
        return PELCAP_ERR_BUSY;
    if (!payload)
        return PELCAP_ERR_ARGUMENT;
    if (length == 0)
        return PELCAP_ERR_TOO_SHORT;
    sender->packager.data = payload;
    sender->packager.length = length;
    sender->packager.offset = 0;
    sender->packager.seq_num = sender->seq_num;
    sender->last_payload_length = 0;
    notify_ready(sender);
    return PELCAP_OK;
}

static pelcap_package_result hand_out_abort(pelcap_sender* s, uint8_t* buffer, size_t size)
{
    pelcap_package_result r
        = pelcap_package(buffer, size, abort_payload, 1, PELCAP_DATA_LENGTH_ABORT, s->seq_num);
    if (r.result != PELCAP_OK)
        return r;
    drop_payload(s);
    s->last_payload_length = 1;
    s->abort_state = PELCAP_ABORT_SENT;
    s->inflight_seq_num = s->seq_num;
    return r;
}

pelcap_package_result pelcap_sender_next_packet(pelcap_sender* sender, uint8_t* buffer, size_t buffer_size)
{
    if (!sender || !buffer || buffer_size < RESYNC_FRAME_BYTES)
        return package_result(PELCAP_ERR_ARGUMENT, 0, 0);

    if (sender->resync_state == PELCAP_RESYNC_QUEUED) {
        memcpy(buffer, resync_frame, RESYNC_FRAME_BYTES);
        sender->resync_state = PELCAP_RESYNC_WAITING;
        return package_result(PELCAP_OK, RESYNC_FRAME_BYTES, 0);
    }

    if (sender->control_length > PELCAP_CONTROL_FRAME_BYTES) {
        sender->control_length = 0;
    } else if (sender->control_length != 0) {
        if (sender->control_length > buffer_size)
            return package_result(PELCAP_ERR_BUFFER_FULL, 0, 0);
        const size_t n = sender->control_length;
        memcpy(buffer, sender->control_frame, n);
        sender->control_length = 0;
        return package_result(PELCAP_OK, n, 0);
    }

    /* Payload and abort packets wait until a resynchronisation has been answered. */
    if (sender->resync_state != PELCAP_RESYNC_NONE || packet_in_flight(sender))
        return package_result(PELCAP_OK, 0, 0);

    if (sender->abort_state == PELCAP_ABORT_SENT)
        return hand_out_abort(sender, buffer, buffer_size);
    if (sender->abort_state == PELCAP_ABORT_REQUESTED) {
        if (!payload_in_progress(sender)) {
            sender->abort_state = PELCAP_ABORT_NONE;
        } else if (sender->last_payload_length == 0) {
            return hand_out_abort(sender, buffer, buffer_size);
        }
        /* Otherwise the packet handed out last was refused or timed out: it goes out again
         * first, so the abort carries the number the partner expects after it. */
    }

    if (!payload_in_progress(sender))
        return package_result(PELCAP_OK, 0, 0);

    const uint32_t before = sender->packager.offset;
    sender->packager.seq_num = sender->seq_num;
    pelcap_package_result r = pelcap_package_next_packet(&sender->packager, buffer, buffer_size);
    if (r.result != PELCAP_OK)
        return r;
    sender->last_payload_length = (uint8_t)(sender->packager.offset - before);
    sender->inflight_seq_num = sender->seq_num;
    return r;
}

pelcap_result pelcap_sender_request_resync(pelcap_sender* sender)
{
    if (!sender)
        return PELCAP_ERR_ARGUMENT;
    sender->resync_state = PELCAP_RESYNC_QUEUED;
    if (sender->receiver)
        reset_receiver(sender->receiver);
    notify_ready(sender);
    return PELCAP_OK;
}

void pelcap_sender_handle_timeout(pelcap_sender* sender)
{
    if (!sender)
        return;
    if (sender->resync_state != PELCAP_RESYNC_NONE) {
        sender->resync_state = PELCAP_RESYNC_QUEUED;
        notify_ready(sender);
        return;
    }
    if (!packet_in_flight(sender))
        return;
    rewind_in_flight(sender);
    notify_ready(sender);
}

void pelcap_sender_abort_payload(pelcap_sender* sender)
{
    if (!sender || sender->abort_state == PELCAP_ABORT_SENT)
        return;
    if (payload_in_progress(sender) || packet_in_flight(sender)) {
        sender->abort_state = PELCAP_ABORT_REQUESTED;
        notify_ready(sender);
    }
}

int pelcap_sender_awaiting_ack(const pelcap_sender* sender)
{
    if (!sender)
        return 0;
    return packet_in_flight(sender) || sender->resync_state == PELCAP_RESYNC_WAITING;
}

void pelcap_sender_handle_ack(pelcap_sender* sender, uint8_t seq_num)
{
    if (seq_num == 0) {
        /* The partner answers a resynchronisation with ACK 0 and numbers its packets from 1
         * after it, so our receiver starts again here, even for a repeated answer. */
        if (sender->receiver)
            reset_receiver(sender->receiver);
        if (sender->resync_state == PELCAP_RESYNC_NONE)
            return;
        report_resync(sender, restart_sender(sender, 0));
        if (payload_in_progress(sender))
            notify_ready(sender);
        return;
    }
    if (!packet_in_flight(sender) || seq_num != sender->inflight_seq_num)
        return;

    sender->seq_num = pelcap_next_seq_num(sender->seq_num);
    sender->inflight_seq_num = 0;
    sender->last_payload_length = 0;
    const int payload_done = !payload_in_progress(sender);
    const uint8_t* data = sender->packager.data;
    if (payload_done) {
        /* State is final before the callbacks, which may hand over the next payload. */
        sender->abort_state = PELCAP_ABORT_NONE;
        drop_payload(sender);
    }
    if (sender->ack_callback)
        sender->ack_callback(sender);
    if (payload_done && sender->payload_sent_callback)
        sender->payload_sent_callback(sender, data);
}

static void handle_nak(pelcap_sender* sender, uint8_t seq_num)
{
    if (!packet_in_flight(sender) || seq_num != sender->inflight_seq_num)
        return;
    rewind_in_flight(sender);
    notify_ready(sender);
}

void pelcap_sender_package(pelcap_sender* sender, const uint8_t* payload, uint8_t length)
{
    if (length > PELCAP_MAX_PAYLOAD_BYTES)
        return;
    uint8_t frame[PELCAP_CONTROL_FRAME_BYTES];
    const pelcap_package_result r = pelcap_package(frame, sizeof frame, payload, length, length, 0);
    if (r.result != PELCAP_OK)
        return;
    memcpy(sender->control_frame, frame, r.length);
    sender->control_length = (uint8_t)r.length;
    notify_ready(sender);
}

static void reply(pelcap_receiver* r, uint8_t tag, uint8_t seq_num)
{
    if (!r->sender)
        return;
    const uint8_t payload[REPLY_PAYLOAD_BYTES] = { tag, seq_num };
    pelcap_sender_package(r->sender, payload, REPLY_PAYLOAD_BYTES);
}

static pelcap_result handle_control_packet(pelcap_receiver* r)
{
    const pelcap_packet* p = &r->packet;
    pelcap_sender* s = r->sender;
    const uint8_t tag = p->payload_length > 0 ? p->payload[0] : 0;

    if (p->data_length == 0) {
        reset_receiver(r);
        resync_outcome out = { 0, NULL };
        if (s) {
            s->control_length = 0;
            out = restart_sender(s, 1);
        }
        reply(r, PELCAP_ACK_TAG, 0);
        if (s)
            report_resync(s, out);
        return PELCAP_OK;
    }
    if (p->data_length == REPLY_PAYLOAD_BYTES && tag == PELCAP_ACK_TAG) {
        if (s)
            pelcap_sender_handle_ack(s, p->payload[1]);
        return PELCAP_OK;
    }
    if (p->data_length == REPLY_PAYLOAD_BYTES && tag == PELCAP_NAK_TAG) {
        if (s)
            handle_nak(s, p->payload[1]);
        return PELCAP_OK;
    }
    if (p->data_length == SIZE_PAYLOAD_BYTES && tag == PELCAP_PAYLOAD_SIZE_TAG) {
        const uint32_t capacity = r->payload_buffer ? (uint32_t)(r->payload_capacity & 0xFFFFFFFFu) : 0;
        const uint8_t answer[SIZE_PAYLOAD_BYTES] = { PELCAP_PAYLOAD_SIZE_ACK_TAG, (uint8_t)(capacity >> 24),
            (uint8_t)(capacity >> 16), (uint8_t)(capacity >> 8), (uint8_t)capacity };
        if (s)
            pelcap_sender_package(s, answer, SIZE_PAYLOAD_BYTES);
        return PELCAP_OK;
    }
    if (p->data_length == SIZE_PAYLOAD_BYTES && tag == PELCAP_PAYLOAD_SIZE_ACK_TAG) {
        /* This endpoint never asks for the partner's size, so there is nothing to complete;
         * an ACK here would acknowledge a packet that may not have arrived. */
        return PELCAP_OK;
    }
    reply(r, PELCAP_NAK_TAG, r->expected_seq_num);
    return PELCAP_ERR_UNEXPECTED;
}

static pelcap_result handle_payload_packet(pelcap_receiver* r)
{
    const pelcap_packet* p = &r->packet;

    if (p->seq_num == r->last_packet.seq_num && p->data_length == r->last_packet.data_length
        && p->crc16 == r->last_packet.crc16) {
        reply(r, PELCAP_ACK_TAG, p->seq_num);
        return PELCAP_DUPLICATE;
    }
    if (p->seq_num != r->expected_seq_num) {
        reply(r, PELCAP_NAK_TAG, r->expected_seq_num);
        return PELCAP_ERR_UNEXPECTED;
    }

    r->last_packet = *p;
    r->expected_seq_num = pelcap_next_seq_num(r->expected_seq_num);

    if (p->data_length == PELCAP_DATA_LENGTH_ABORT && p->payload_length == 1
        && p->payload[0] == PELCAP_ABORT_TAG) {
        r->payload_fill = 0;
        r->payload_complete = 0;
        r->payload_discard = 0;
        reply(r, PELCAP_ACK_TAG, p->seq_num);
        return PELCAP_OK;
    }

    const int last = p->data_length <= PELCAP_MAX_PAYLOAD_BYTES;
    if (p->data_length == PELCAP_DATA_LENGTH_FIRST) {
        /* The first packet of a payload: whatever was collected before is not part of it. */
        r->payload_fill = 0;
        r->payload_discard = 0;
    }
    if (r->payload_discard) {
        if (last)
            r->payload_discard = 0;
        reply(r, PELCAP_ACK_TAG, p->seq_num);
        return PELCAP_ERR_BUFFER_FULL;
    }
    if (last && r->payload_fill == 0) {
        r->payload_complete = 0;
        r->payload_in_place = 1;
        reply(r, PELCAP_ACK_TAG, p->seq_num);
        return PELCAP_OK;
    }

    const size_t capacity = r->payload_buffer ? r->payload_capacity : 0;
    if (r->payload_fill > capacity || capacity - r->payload_fill < p->payload_length) {
        /* Discard the whole payload: delivering it without this part would corrupt it. */
        r->payload_fill = 0;
        r->payload_complete = 0;
        r->payload_discard = (uint8_t)!last;
        return PELCAP_ERR_BUFFER_FULL;
    }
    memcpy(r->payload_buffer + r->payload_fill, p->payload, p->payload_length);
    r->payload_fill += p->payload_length;
    r->payload_complete = (uint8_t)last;
    reply(r, PELCAP_ACK_TAG, p->seq_num);
    return last ? PELCAP_OK : PELCAP_PAYLOAD_INCOMPLETE;
}

pelcap_result pelcap_receiver_process_data(
    pelcap_receiver* receiver, size_t* next_pos, const uint8_t* data, size_t length)
{
    if (!receiver || !data)
        return PELCAP_ERR_ARGUMENT;

    /* What the previous call delivered is released now: a completed reassembly makes room for
     * the next payload, and a one-packet payload is about to be overwritten. */
    if (receiver->payload_complete) {
        receiver->payload_fill = 0;
        receiver->payload_complete = 0;
    }
    receiver->payload_in_place = 0;

    if (length < RESYNC_FRAME_BYTES)
        return PELCAP_ERR_TOO_SHORT;

    const pelcap_result decoded = pelcap_packet_decode(
        &receiver->packet, receiver->decode_buffer, sizeof receiver->decode_buffer, next_pos, data, length);
    if (decoded == PELCAP_ERR_CRC) {
        reply(receiver, PELCAP_NAK_TAG, receiver->expected_seq_num);
        return decoded;
    }
    if (decoded != PELCAP_OK)
        return decoded;

    if (receiver->packet.seq_num == PELCAP_CONTROL_PACKET_SEQ_NUM)
        return handle_control_packet(receiver);
    return handle_payload_packet(receiver);
}

pelcap_result pelcap_receiver_last_payload(
    const pelcap_receiver* receiver, const uint8_t** payload, size_t* length)
{
    if (!receiver || !payload || !length)
        return PELCAP_ERR_ARGUMENT;
    if (receiver->payload_complete) {
        *payload = receiver->payload_buffer;
        *length = receiver->payload_fill;
        return PELCAP_OK;
    }
    if (receiver->payload_fill != 0) {
        *payload = receiver->payload_buffer;
        *length = receiver->payload_fill;
        return PELCAP_PAYLOAD_INCOMPLETE;
    }
    if (receiver->payload_in_place) {
        *payload = receiver->packet.payload;
        *length = receiver->packet.data_length;
        return PELCAP_OK;
    }
    return PELCAP_ERR_NO_DATA;
}
