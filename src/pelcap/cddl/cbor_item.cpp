/*
 * Decodes CBOR bytes into a tree of items that keeps details of the encoding, and words items for
 * messages. One recursive function reads an item and its children from a stream reader, and both
 * public decoders start it at depth 0. The reader records errors instead of throwing, so its state
 * is tested after steps that can fail and turned into a ValidationError. Single-item decoding
 * refuses leftover bytes, while sequence decoding carries on with them.
 */
#include "pelcap/cddl/cbor_item.h"

#include "pelcap/cddl/cddl_errors.h"

#include <QCborStreamReader>

namespace quillark::pelcap::cddl {

namespace {

[[noreturn]] void fail(QCborStreamReader& reader, const QString& what)
{
    throw ValidationError(
        QStringLiteral("not well-formed CBOR at byte %1: %2").arg(reader.currentOffset()).arg(what));
}

// Converts an error recorded by the reader into an exception. Where fail() follows a call to this,
// it is the fallback for a reader that stopped without recording one.
void check(QCborStreamReader& reader)
{
    const QCborError err = reader.lastError();
    if (err.c != QCborError::NoError)
        fail(reader, err.toString());
}

template <typename Result>
void read_string(QCborStreamReader& reader, CborItem& item, Result (QCborStreamReader::*read)())
{
    // Has to be asked before the first read, while the reader still stands on the string's header.
    item.indefinite = !reader.isLengthKnown();
    auto chunk = (reader.*read)();
    // A string sent in chunks arrives piece by piece: "ab" and "c" are joined to "abc", and just
    // the indefinite flag remembers the split. Reading to the end also moves the reader past the
    // string, so the callers need no next().
    while (chunk.status == QCborStreamReader::Ok) {
        if constexpr (std::is_same_v<Result, QCborStreamReader::StringResult<QString>>)
            item.bytes += chunk.data.toUtf8();
        else
            item.bytes += chunk.data;
        chunk = (reader.*read)();
    }
    if (chunk.status == QCborStreamReader::Error) {
        check(reader);
        fail(reader, QStringLiteral("bad string"));
    }
}

// Equal as data items: the encoding (length form, float width) does not matter.
bool same_value(const CborItem& a, const CborItem& b)
{
    // The integer 1 and the float 1.0 are therefore different map keys.
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case CborItem::Kind::Float:
        // NaN is unequal to itself, so the second half makes two NaN keys count as duplicates.
        return a.floatValue == b.floatValue || (a.floatValue != a.floatValue && b.floatValue != b.floatValue);
    case CborItem::Kind::Bytes:
    case CborItem::Kind::Text:
        return a.bytes == b.bytes;
    case CborItem::Kind::Array:
    case CborItem::Kind::Map:
    case CborItem::Kind::Tag:
        // For a tag, value is the tag number; for arrays and maps it stays 0, and the children
        // decide.
        if (a.value != b.value || a.children.size() != b.children.size())
            return false;
        for (size_t i = 0; i < a.children.size(); ++i)
            if (!same_value(a.children[i], b.children[i]))
                return false;
        return true;
    default:
        return a.value == b.value;
    }
}

// Reads the item the reader stands on and leaves the reader just after it. The depth counts the
// arrays, maps and tags around the item: with 64 of them it is still read, with 65 it is refused.
CborItem read_item(QCborStreamReader& reader, int depth)
{
    check(reader);
    if (depth > kMaxCborNesting)
        fail(reader, QStringLiteral("nested deeper than %1 levels").arg(kMaxCborNesting));
    CborItem item;
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger:
        item.kind = CborItem::Kind::UnsignedInt;
        item.value = reader.toUnsignedInteger();
        reader.next();
        break;
    case QCborStreamReader::NegativeInteger:
        item.kind = CborItem::Kind::NegativeInt;
        // Qt stores -1 - n as n + 1, which wraps to 0 for -2^64; undo that.
        item.value = quint64(reader.toNegativeInteger()) - 1;
        reader.next();
        break;
    case QCborStreamReader::ByteArray:
        item.kind = CborItem::Kind::Bytes;
        read_string(reader, item, &QCborStreamReader::readByteArray);
        break;
    case QCborStreamReader::String:
        item.kind = CborItem::Kind::Text;
        read_string(reader, item, &QCborStreamReader::readString);
        break;
    case QCborStreamReader::Array:
    case QCborStreamReader::Map: {
        const bool isMap = reader.isMap();
        item.kind = isMap ? CborItem::Kind::Map : CborItem::Kind::Array;
        // Must be read before enterContainer, which moves the reader on to the first child.
        item.indefinite = !reader.isLengthKnown();
        if (!reader.enterContainer()) {
            check(reader);
            fail(reader, QStringLiteral("bad container"));
        }
        while (reader.hasNext()) {
            // Taken before the key is read, so that a duplicate is reported at the key's first
            // byte and not after it.
            const qint64 itemOffset = reader.currentOffset();
            item.children.push_back(read_item(reader, depth + 1));
            if (isMap) {
                // A decoding error behind the key is reported as itself, not as a missing value.
                check(reader);
                if (!reader.hasNext())
                    fail(reader, QStringLiteral("map key without a value"));
                // Decoders disagree on which of two equal keys wins, so such a map is refused.
                const CborItem& key = item.children.back();
                // Keys sit at even indexes and the new key is last. With two pairs stored it has
                // index 4 and the size is 5, so k takes 0 and 2 and the key is not compared with
                // itself. The integer 1 encoded as 01 and as 18 01 counts as the same key.
                for (size_t k = 0; k + 1 < item.children.size(); k += 2)
                    if (same_value(item.children[k], key))
                        throw ValidationError(QStringLiteral("invalid CBOR at byte %1: duplicate map key %2")
                                                  .arg(itemOffset)
                                                  .arg(describe_item(key)));
                // Growing the vector can move its elements, so the reference key must not be used
                // from here on.
                item.children.push_back(read_item(reader, depth + 1));
            }
        }
        check(reader);
        if (!reader.leaveContainer()) {
            check(reader);
            fail(reader, QStringLiteral("unterminated container"));
        }
        break;
    }
    case QCborStreamReader::Tag:
        item.kind = CborItem::Kind::Tag;
        item.value = quint64(reader.toTag());
        reader.next();
        check(reader);
        // Data that ends right after a tag number gets its own message here, before the recursive
        // call would report a general end of data.
        if (reader.type() == QCborStreamReader::Invalid)
            fail(reader, QStringLiteral("tag without content"));
        item.children.push_back(read_item(reader, depth + 1));
        break;
    case QCborStreamReader::SimpleType:
        item.kind = CborItem::Kind::Simple;
        item.value = quint64(reader.toSimpleType());
        reader.next();
        break;
    case QCborStreamReader::Float16:
        item.kind = CborItem::Kind::Float;
        item.floatBits = 16;
        item.floatValue = double(float(reader.toFloat16()));
        reader.next();
        break;
    case QCborStreamReader::Float:
        item.kind = CborItem::Kind::Float;
        item.floatBits = 32;
        item.floatValue = double(reader.toFloat());
        reader.next();
        break;
    case QCborStreamReader::Double:
        item.kind = CborItem::Kind::Float;
        item.floatBits = 64;
        item.floatValue = reader.toDouble();
        reader.next();
        break;
    case QCborStreamReader::Invalid:
        check(reader);
        fail(reader, QStringLiteral("unexpected end of data"));
    }
    // Moving past an item already looks at what follows, so an error can appear after the item
    // itself was read.
    check(reader);
    return item;
}

} // namespace

CborItem decode_cbor_item(const QByteArray& encoded)
{
    if (encoded.isEmpty())
        throw ValidationError(QStringLiteral("not well-formed CBOR: no data"));
    QCborStreamReader reader(encoded);
    CborItem item = read_item(reader, 0);
    // For the bytes 01 02 the reader stops at offset 1 of 2, so one byte is reported as left over.
    if (reader.currentOffset() != encoded.size())
        throw ValidationError(
            QStringLiteral("not well-formed CBOR: %1 bytes left over after the data item at byte %2")
                .arg(encoded.size() - reader.currentOffset())
                .arg(reader.currentOffset()));
    return item;
}

std::vector<CborItem> decode_cbor_sequence(const QByteArray& encoded)
{
    // The stream reader stops after one top-level item, so each item gets a reader of
    // its own over the rest of the bytes.
    std::vector<CborItem> items;
    // Empty input gives an empty list. Offsets in a message count from the start of the item being
    // read, because its reader sees just the rest of the buffer.
    qsizetype offset = 0;
    while (offset < encoded.size()) {
        // Refers to the caller's bytes without copying them, so encoded has to stay unchanged
        // while the reader is in use.
        const QByteArray rest
            = QByteArray::fromRawData(encoded.constData() + offset, encoded.size() - offset);
        QCborStreamReader reader(rest);
        items.push_back(read_item(reader, 0));
        offset += reader.currentOffset();
    }
    return items;
}

QString describe_item(const CborItem& item)
{
    switch (item.kind) {
    case CborItem::Kind::UnsignedInt:
        return QStringLiteral("unsigned integer %1").arg(item.value);
    case CborItem::Kind::NegativeInt:
        // The stored n stands for -1 - n, so 4 prints as -5. For the largest n the addition below
        // would wrap to 0, hence the fixed text.
        if (item.value == ~quint64(0))
            return QStringLiteral("negative integer -18446744073709551616");
        return QStringLiteral("negative integer -%1").arg(item.value + 1);
    case CborItem::Kind::Bytes:
        return QStringLiteral("byte string of %1 bytes").arg(item.bytes.size());
    case CborItem::Kind::Text: {
        QString text = QString::fromUtf8(item.bytes);
        // 37 characters and three dots keep a shortened text at 40; one of exactly 40 is shown
        // whole.
        if (text.size() > 40)
            text = text.left(37) + QStringLiteral("...");
        return QStringLiteral("text string \"%1\"").arg(text);
    }
    case CborItem::Kind::Array:
        return QStringLiteral("array of %1 items").arg(item.children.size());
    case CborItem::Kind::Map:
        return QStringLiteral("map of %1 entries").arg(item.mapSize());
    case CborItem::Kind::Tag:
        return QStringLiteral("tag %1").arg(item.value);
    case CborItem::Kind::Simple:
        switch (item.value) {
        case 20:
            return QStringLiteral("false");
        case 21:
            return QStringLiteral("true");
        case 22:
            return QStringLiteral("null");
        case 23:
            return QStringLiteral("undefined");
        default:
            return QStringLiteral("simple value %1").arg(item.value);
        }
    case CborItem::Kind::Float:
        return QStringLiteral("float%1 %2").arg(item.floatBits).arg(item.floatValue);
    }
    return QString();
}

} // namespace quillark::pelcap::cddl
