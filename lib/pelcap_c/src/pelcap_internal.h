/* Functions shared between the codec and the endpoint, not exported. */
#ifndef PELCAP_INTERNAL_H
#define PELCAP_INTERNAL_H

#include "pelcap_c.h"

/* CRC-16/XMODEM continued from `crc` over more bytes. */
uint16_t pelcap_crc16_update(uint16_t crc, const uint8_t* data, size_t length);

/* Acknowledgement of `seq_num` received for this sender. */
void pelcap_sender_handle_ack(pelcap_sender* sender, uint8_t seq_num);

/* Frames a control packet (seq_num 0, data_length = length) into control_frame and calls
 * ready_callback; a packet that would not fit the 12 bytes queues nothing. */
void pelcap_sender_package(pelcap_sender* sender, const uint8_t* payload, uint8_t length);

#endif
