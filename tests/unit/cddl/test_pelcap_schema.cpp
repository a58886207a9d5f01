// The shipped pelcap.cddl, through validate_cbor, against the update command the
// application sends and the answers the adapter gives.

#include "pelcap/cddl/cbor_validation.h"
#include "qstring_print.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

#include <gtest/gtest.h>

using quillark::pelcap::validate_cbor;
using quillark::pelcap::ValidationError;

namespace {

// gtest runs SetUpTestSuite once, before the first test of the suite, so the variable is gone for
// every validate_cbor call below. Nothing sets it again afterwards.
class PelcapSchemaTest : public testing::Test {
protected:
    // The compiled-in copy, whatever the developer's environment says.
    static void SetUpTestSuite() { qunsetenv("QUILLARK_PELCAP_CDDL"); }
};

// The parameters are QCborValue so that a test can put a wrong type in any of the three places,
// such as 1.0 for the length or text for the digest.
QByteArray header(const QCborValue& length, const QCborValue& digest, const QCborValue& magic)
{
    return QCborArray { length, digest, magic }.toCborValue().toCbor();
}

// A QByteArray becomes a CBOR byte string and a QString a text string. The schema tells the two
// apart, so digest and magic must stay QByteArray here.
QByteArray good_header(qint64 length = 1234)
{
    return header(length, QByteArray(32, '\xab'), QByteArray("magic"));
}

// h has to arrive as encoded bytes to end up as a byte string around the header. Passing a
// QCborArray nests the array directly, which is the "header not wrapped" case. "bu" goes in before
// "h" because the byte comparison in AcceptsTheUpdateCommand depends on that order.
QByteArray command(const QCborValue& bu, const QCborValue& h)
{
    QCborMap m;
    m.insert(QStringLiteral("bu"), bu);
    m.insert(QStringLiteral("h"), h);
    return QCborValue(m).toCbor();
}

// An empty result means the input was accepted. Only ValidationError is caught, so an exception of
// another type escapes and fails the calling test.
QString error_of(const QByteArray& cbor)
{
    try {
        validate_cbor(cbor);
    } catch (const ValidationError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

TEST_F(PelcapSchemaTest, AcceptsTheUpdateCommand)
{
    EXPECT_NO_THROW(validate_cbor(command(4, good_header())));
    // Zero and the largest qint64 are the two ends of the non-negative integers a QCborValue can
    // hold.
    EXPECT_NO_THROW(validate_cbor(command(4, good_header(0))));
    EXPECT_NO_THROW(validate_cbor(command(4, good_header(std::numeric_limits<qint64>::max()))));
    // Byte for byte what the adapter update builds for a 1-byte image: {"bu": 4, "h": h'83 01 5820 <32 bytes>
    // 45 6d61676963'}
    const QByteArray expected = QByteArray::fromHex("a2 6262 75 04 6168 58 2a 83 01 5820")
        + QByteArray(32, '\x11') + QByteArray::fromHex("45 6d61676963");
    // The head 58 2a announces 42 bytes: 1 for the array head, 1 for the length, 2 + 32 for the
    // digest and 1 + 5 for the magic. The literal is then validated by itself, so that check does
    // not lean on the helpers.
    EXPECT_EQ(command(4, header(1, QByteArray(32, '\x11'), QByteArray("magic"))), expected);
    EXPECT_NO_THROW(validate_cbor(expected));
}

TEST_F(PelcapSchemaTest, RejectsMalformedUpdateCommands)
{
    const QByteArray digest(32, '\x01');
    // A missing array item has no index of its own, so two items are reported at ".cbor", while a
    // fourth item is reported at its index, ".cbor[3]".
    const struct {
        const char* name;
        QByteArray cbor;
        const char* where; // expected in the message
    } cases[] = {
        { "file type 5", command(5, good_header()), "$[\"bu\"]" },
        { "file type as text", command(QStringLiteral("4"), good_header()), "$[\"bu\"]" },
        { "header not wrapped", command(4, QCborArray { 1, digest, QByteArray("magic") }), "$[\"h\"]" },
        { "header not CBOR", command(4, QByteArray::fromHex("83 01")), "$[\"h\"]" },
        { "header with trailing byte", command(4, good_header() + '\0'), "$[\"h\"]" },
        { "header of two items", command(4, QCborArray { 1, digest }.toCborValue().toCbor()),
            "$[\"h\"].cbor" },
        { "header of four items",
            command(4, QCborArray { 1, digest, QByteArray("magic"), 0 }.toCborValue().toCbor()),
            "$[\"h\"].cbor[3]" },
        { "negative length", command(4, header(-1, digest, QByteArray("magic"))), "$[\"h\"].cbor[0]" },
        { "length as float", command(4, header(1.0, digest, QByteArray("magic"))), "$[\"h\"].cbor[0]" },
        { "digest of 31 bytes", command(4, header(1, QByteArray(31, '\x01'), QByteArray("magic"))),
            "$[\"h\"].cbor[1]" },
        { "digest of 33 bytes", command(4, header(1, QByteArray(33, '\x01'), QByteArray("magic"))),
            "$[\"h\"].cbor[1]" },
        { "digest as text", command(4, header(1, QString(32, u'a'), QByteArray("magic"))),
            "$[\"h\"].cbor[1]" },
        { "wrong magic", command(4, header(1, digest, QByteArray("magix"))), "$[\"h\"].cbor[2]" },
        { "magic as text", command(4, header(1, digest, QStringLiteral("magic"))), "$[\"h\"].cbor[2]" },
    };
    // where is looked for as a substring, so "$[\"h\"]" also matches a deeper path such as
    // "$[\"h\"].cbor[0]". The comparisons after the loop pin whole messages. A command that is
    // wrongly accepted gives an empty message and fails here too.
    for (const auto& c : cases) {
        const QString message = error_of(c.cbor);
        EXPECT_TRUE(message.contains(QLatin1String(c.where))) << c.name << ": " << message.toStdString();
    }

    // An extra key is reported at its own path, and a missing one at the map that lacks it, since
    // there is no value to point to.
    QCborMap extra;
    extra.insert(QStringLiteral("bu"), 4);
    extra.insert(QStringLiteral("h"), good_header());
    extra.insert(QStringLiteral("x"), 1);
    EXPECT_EQ(error_of(QCborValue(extra).toCbor()),
        QStringLiteral(
            "CBOR does not match the schema at $[\"x\"]: the key text string \"x\" is not allowed here"));
    QCborMap missing; // the header makes it a command, which needs its file type
    missing.insert(QStringLiteral("h"), good_header());
    EXPECT_EQ(error_of(QCborValue(missing).toCbor()),
        QStringLiteral(
            "CBOR does not match the schema at $: missing \"bu\": file-type (rule update-command)"));
    // In the path, .cbor steps from the byte string into the CBOR decoded from it, and [1] is the
    // digest, counted from zero.
    EXPECT_EQ(error_of(command(4, header(1, QByteArray(31, '\x01'), QByteArray("magic")))),
        QStringLiteral(
            "CBOR does not match the schema at $[\"h\"].cbor[1]: expected bstr .size 32, got byte string "
            "of 31 bytes (rule image-header)"));
    // The map head a2 promises two pairs, but the bytes end after the first. Only the failure is
    // checked, not its text.
    EXPECT_FALSE(error_of(QByteArray::fromHex("a2 6262 75 04")).isEmpty()); // truncated
}

// Whatever map an adapter answers with is valid: its answers are its own affair. Only a map
// with the image header "h" is a command, held to the command's rule.
TEST_F(PelcapSchemaTest, AnyMapIsAValidAnswerButACommandStaysStrict)
{
    // diag is there for the failure output only; the input is hex, in which fromHex skips the
    // spaces. "bu" without "h" is still a plain answer. With "h" present the command rule applies,
    // and h'00' fails it because it decodes to the integer 0 instead of a three-item array.
    const struct {
        const char* diag;
        const char* hex;
        bool valid;
    } cases[] = {
        { "{\"rc\": 0}", "a1 6272 63 00", true },
        { "{\"rc\": 3, \"msg\": \"bad\"}", "a2 6272 63 03 636d7367 63 626164", true },
        { "{\"rc\": -1}", "a1 6272 63 20", true },
        { "{\"rc\": 0, \"len\": 10, 7: h''}", "a3 6272 63 00 636c656e 0a 07 40", true },
        { "{\"ev\": \"progress\", \"len\": 5}", "a2 6265 76 6870726f6772657373 636c656e 05", true },
        { "{\"rc\": \"0\"}", "a1 6272 63 6130", true },
        { "{\"msg\": \"x\"}", "a1 636d7367 6178", true },
        { "{\"status\": \"ok\"}", "a1 66737461747573 626f6b", true },
        { "{\"rc\": 0, 1.5: 0}", "a2 6272 63 00 f93e00 00", true },
        { "{}", "a0", true },
        { "{\"rc\": 0, \"bu\": 4}", "a2 6272 63 00 6262 75 04", true },
        { "{\"bu\": 4, \"h\": h'00'}", "a2 6262 75 04 6168 41 00", false },
        { "{\"h\": h'00'}", "a1 6168 41 00", false },
        { "[]", "80", false },
        { "0", "00", false },
        { "\"ok\"", "62 6f6b", false },
    };
    // Only acceptance is compared, and the message is printed so that a wrongly refused map shows
    // its reason.
    for (const auto& c : cases) {
        const QString message = error_of(QByteArray::fromHex(c.hex));
        EXPECT_EQ(message.isEmpty(), c.valid) << c.diag << ": " << message.toStdString();
    }

    // What is not a map at all fails the message rule, both alternatives named (a map with
    // "h" fails the command's rule: RejectsMalformedUpdateCommands).
    EXPECT_EQ(error_of(QByteArray::fromHex("00")),
        QStringLiteral("CBOR does not match the schema at $: expected update-command / adapter-message, got "
                       "unsigned integer 0 (rule pelcap-message)"));
}

} // namespace
