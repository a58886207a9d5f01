#include "package/minisign.h"

#include <QList>

#include <algorithm>
#include <optional>

#include <sodium.h>

namespace quillark::package {

namespace {

constexpr int KEY_ID_BYTES = 8;
constexpr int ALGORITHM_BYTES = 2;
constexpr int KEY_LINE_BYTES = ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES; // 42
constexpr int SIGNATURE_LINE_BYTES = ALGORITHM_BYTES + KEY_ID_BYTES + crypto_sign_BYTES; // 74
const QByteArray UNTRUSTED_PREFIX = QByteArrayLiteral("untrusted comment:");
const QByteArray TRUSTED_PREFIX = QByteArrayLiteral("trusted comment: ");

void init_sodium()
{
    // Safe to call more than once and from several threads; it only fails when the system has
    // no source of randomness, which checking signatures does not need.
    static const int ready = sodium_init();
    (void)ready;
}

// Lines without their line ends ("\n" or "\r\n"); a last line without one counts too.
QList<QByteArray> lines_of(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// Strict base64: every character of the alphabet, correct padding, nothing else.
std::optional<QByteArray> strict_base64(const QByteArray& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

QString key_id_text(const QByteArray& key_id)
{
    QByteArray reversed(key_id.size(), '\0');
    std::reverse_copy(key_id.begin(), key_id.end(), reversed.begin());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

PublicKey parse_public_key(const QByteArray& text, const QString& source)
{
    const QList<QByteArray> lines = lines_of(text);
    const QString bad = QStringLiteral("%1 is not a minisign public key.").arg(source);
    if (lines.size() != 2 || !lines[0].startsWith(UNTRUSTED_PREFIX))
        throw SignatureError(bad);
    const auto bytes = strict_base64(lines[1].trimmed());
    if (!bytes || bytes->size() != KEY_LINE_BYTES || !bytes->startsWith("Ed"))
        throw SignatureError(bad);
    return PublicKey { bytes->mid(ALGORITHM_BYTES, KEY_ID_BYTES), bytes->mid(ALGORITHM_BYTES + KEY_ID_BYTES),
        source };
}

Signature parse_signature(const QByteArray& text)
{
    const QList<QByteArray> lines = lines_of(text);
    const SignatureError bad(
        QStringLiteral("The signature file is damaged: it is not a minisign signature."));
    if (lines.size() != 4 || !lines[0].startsWith(UNTRUSTED_PREFIX) || !lines[2].startsWith(TRUSTED_PREFIX))
        throw bad;
    const auto first = strict_base64(lines[1].trimmed());
    const auto global = strict_base64(lines[3].trimmed());
    if (!first || first->size() != SIGNATURE_LINE_BYTES || !global || global->size() != crypto_sign_BYTES)
        throw bad;
    Signature s;
    const QByteArray algorithm = first->left(ALGORITHM_BYTES);
    if (algorithm == "ED")
        s.prehashed = true;
    else if (algorithm == "Ed")
        s.prehashed = false;
    else
        throw bad;
    s.key_id = first->mid(ALGORITHM_BYTES, KEY_ID_BYTES);
    s.signature = first->mid(ALGORITHM_BYTES + KEY_ID_BYTES);
    s.trusted_comment = lines[2].mid(TRUSTED_PREFIX.size());
    s.global_signature = *global;
    return s;
}

VerifiedSignature verify_signature(
    const QByteArray& data, const Signature& signature, const std::vector<PublicKey>& keys)
{
    init_sodium();
    const PublicKey* key = nullptr;
    for (const PublicKey& k : keys) {
        if (k.key_id == signature.key_id) {
            key = &k;
            break;
        }
    }
    if (!key) {
        throw SignatureError(QStringLiteral("The package is signed by key %1, which is not a trusted key.")
                                 .arg(key_id_text(signature.key_id)));
    }
    const auto* pk = reinterpret_cast<const unsigned char*>(key->key.constData());
    QByteArray message = data;
    if (signature.prehashed) {
        message = QByteArray(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), size_t(message.size()),
            reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()), nullptr, 0);
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.signature.constData()),
            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), pk)
        != 0) {
        throw SignatureError(
            QStringLiteral("The signature does not match: the manifest was changed after it was signed."));
    }
    const QByteArray global = signature.signature + signature.trusted_comment;
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(signature.global_signature.constData()),
            reinterpret_cast<const unsigned char*>(global.constData()), size_t(global.size()), pk)
        != 0) {
        throw SignatureError(
            QStringLiteral("The signature's trusted comment was changed after it was signed."));
    }
    return VerifiedSignature { *key, signature.trusted_comment };
}

} // namespace quillark::package
