#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace quillark::pelcap::cddl {

// One CBOR data item as it was encoded. QCborValue folds away what a schema may care
// about (float width, definite lengths, duplicate keys, integers beyond 64-bit signed),
// so the validator keeps its own tree built from QCborStreamReader.
struct CborItem {
    enum class Kind { UnsignedInt, NegativeInt, Bytes, Text, Array, Map, Tag, Simple, Float };

    Kind kind = Kind::UnsignedInt;
    // UnsignedInt: the value. NegativeInt: n for the value -1 - n. Tag: the tag number.
    // Simple: the simple value (20 false, 21 true, 22 null, 23 undefined).
    quint64 value = 0;
    double floatValue = 0.0;
    int floatBits = 0; // 16, 32 or 64
    bool indefinite = false;
    QByteArray bytes; // Bytes, or the UTF-8 of Text
    // Array: the items. Map: key, value, key, value... in encoded order. Tag: the tagged item.
    std::vector<CborItem> children;

    qsizetype mapSize() const { return qsizetype(children.size() / 2); }
};

// Deepest nesting of arrays, maps and tags accepted; deeper data is refused rather than
// risking the stack.
inline constexpr int kMaxCborNesting = 64;

// Decodes exactly one data item that fills the whole buffer. Throws ValidationError
// naming the problem and its byte offset.
CborItem decode_cbor_item(const QByteArray& encoded);

// Decodes a CBOR sequence (zero or more items back to back, RFC 8742).
std::vector<CborItem> decode_cbor_sequence(const QByteArray& encoded);

// Short description of an item for messages, e.g. "text string \"abc\"".
QString describe_item(const CborItem& item);

} // namespace quillark::pelcap::cddl
