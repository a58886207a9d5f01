/*
 * Moves receiver records between the wide and the narrow variant and renders them as log text.
 * Narrowing can come back empty, because the payload-size records have no place in the narrow
 * type, while widening always succeeds. A single formatter works on the wide variant, and narrow
 * records are widened to reach it.
 */
#include "pelcap/payloads.h"

#include <type_traits>

namespace quillark::pelcap {

namespace {

QString bytes_repr(const QByteArray& bytes)
{
    // Long binary chunks would flood a log line; show their size and the first bytes.
    constexpr int shown = 32;
    // The cut is made on bytes before the hex conversion: 40 bytes give 64 hex digits, three dots
    // and "(40 bytes)", while the two bytes 01 02 give b'0102' (2 bytes).
    QString text = QStringLiteral("b'") + QString::fromLatin1(bytes.left(shown).toHex())
        + (bytes.size() > shown ? QStringLiteral("...") : QString()) + QStringLiteral("'");
    return text + QStringLiteral(" (%1 bytes)").arg(bytes.size());
}

} // namespace

std::optional<Payload> as_payload(const AnyPayload& record)
{
    return std::visit(
        [](const auto& r) -> std::optional<Payload> {
            using T = std::decay_t<decltype(r)>;
            // The test has to be constexpr: Payload has no alternative for these two types, so the
            // other branch would not compile for them.
            if constexpr (std::is_same_v<T, PayloadPayloadSize> || std::is_same_v<T, PayloadPayloadSizeACK>)
                return std::nullopt;
            else
                return Payload { r };
        },
        record);
}

AnyPayload to_any(const Payload& payload)
{
    // Each Payload alternative is also one of AnyPayload, so the conversion needs no failure case.
    return std::visit([](const auto& r) -> AnyPayload { return r; }, payload);
}

QString to_string(const AnyPayload& record)
{
    return std::visit(
        [](const auto& r) -> QString {
            using T = std::decay_t<decltype(r)>;
            // Discarded branches are not instantiated, which lets each one use fields that only
            // its own type has. A type added to AnyPayload without a branch of its own falls into
            // the last else and compiles only if it has max_payload.
            if constexpr (std::is_same_v<T, PayloadResync>)
                return QStringLiteral("PayloadResync()");
            else if constexpr (std::is_same_v<T, PayloadACK>)
                return QStringLiteral("PayloadACK(seq_num=%1)").arg(r.seq_num);
            else if constexpr (std::is_same_v<T, PayloadNAK>)
                return QStringLiteral("PayloadNAK(seq_num=%1)").arg(r.seq_num);
            else if constexpr (std::is_same_v<T, PayloadABORT>)
                return QStringLiteral("PayloadABORT()");
            else if constexpr (std::is_same_v<T, PayloadCBOR>)
                return QStringLiteral("PayloadCBOR(decoded=%1, valid=%2)")
                    .arg(r.decoded.toDiagnosticNotation(QCborValue::Compact),
                        r.valid ? QStringLiteral("True") : QStringLiteral("False"));
            else if constexpr (std::is_same_v<T, PayloadBinary>)
                return QStringLiteral("PayloadBinary(data=%1)").arg(bytes_repr(r.data));
            else if constexpr (std::is_same_v<T, PayloadRawData>)
                return QStringLiteral("PayloadRawData(data=%1)").arg(bytes_repr(r.data));
            else if constexpr (std::is_same_v<T, PayloadPayloadSize>)
                return QStringLiteral("PayloadPayloadSize(max_payload=%1)").arg(r.max_payload);
            else
                return QStringLiteral("PayloadPayloadSizeACK(max_payload=%1)").arg(r.max_payload);
        },
        record);
}

QString to_string(const Payload& payload)
{
    // Widening selects the other overload; passing payload straight on would call this function
    // again.
    return to_string(to_any(payload));
}

} // namespace quillark::pelcap
