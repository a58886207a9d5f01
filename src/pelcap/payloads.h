#pragma once
// Records handed out by the protocol receiver, one per decoded event or completed payload.
#include <QByteArray>
#include <QCborValue>
#include <QString>
#include <optional>
#include <variant>

namespace quillark::pelcap {

struct PayloadResync {
    friend bool operator==(const PayloadResync&, const PayloadResync&) = default;
};

struct PayloadACK {
    int seq_num = 0;
    friend bool operator==(const PayloadACK&, const PayloadACK&) = default;
};

struct PayloadNAK {
    int seq_num = 0;
    friend bool operator==(const PayloadNAK&, const PayloadNAK&) = default;
};

struct PayloadABORT {
    friend bool operator==(const PayloadABORT&, const PayloadABORT&) = default;
};

struct PayloadCBOR {
    QCborValue decoded;
    bool valid = false;
    friend bool operator==(const PayloadCBOR& a, const PayloadCBOR& b)
    {
        return a.valid == b.valid && a.decoded == b.decoded;
    }
};

struct PayloadBinary {
    QByteArray data; // without the tag byte
    friend bool operator==(const PayloadBinary&, const PayloadBinary&) = default;
};

struct PayloadRawData {
    QByteArray data; // the whole payload, first byte included
    friend bool operator==(const PayloadRawData&, const PayloadRawData&) = default;
};

struct PayloadPayloadSize {
    quint32 max_payload = 0;
    friend bool operator==(const PayloadPayloadSize&, const PayloadPayloadSize&) = default;
};

struct PayloadPayloadSizeACK {
    quint32 max_payload = 0;
    friend bool operator==(const PayloadPayloadSizeACK&, const PayloadPayloadSizeACK&) = default;
};

// What a waiter for a payload may be handed. The payload-size records are deliberately not
// members: the asynchronous endpoint skips them while it waits for a payload.
using Payload = std::variant<PayloadResync, PayloadACK, PayloadNAK, PayloadABORT, PayloadCBOR, PayloadBinary,
    PayloadRawData>;

// Everything the receiver can produce for one decoded packet.
using AnyPayload = std::variant<PayloadResync, PayloadACK, PayloadNAK, PayloadABORT, PayloadCBOR,
    PayloadBinary, PayloadRawData, PayloadPayloadSize, PayloadPayloadSizeACK>;

// The record as a Payload, or absent for the payload-size records.
std::optional<Payload> as_payload(const AnyPayload& record);
AnyPayload to_any(const Payload& payload);

// Field-by-field text for logs, e.g. "PayloadACK(seq_num=3)".
QString to_string(const AnyPayload& record);
QString to_string(const Payload& payload);

} // namespace quillark::pelcap
