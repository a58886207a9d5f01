#pragma once
// minisign public keys and signatures, and their check. A public key file is two lines, an
// untrusted comment and the base64 of "Ed" + an 8-byte key ID + the 32-byte Ed25519 key. A
// signature file is four lines: an untrusted comment; the base64 of a 2-byte algorithm, the key
// ID and a 64-byte Ed25519 signature ("ED": over the BLAKE2b-512 digest of the file, minisign's
// default; "Ed": over the file's bytes, the legacy form); "trusted comment: " + TEXT; and the
// base64 of a second signature over the first signature's 64 bytes followed by TEXT. Both
// signatures must hold before TEXT means anything.
#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

namespace quillark::package {

// A key or signature file that cannot be read, or a signature that does not hold. The text is
// one sentence for the operator.
class SignatureError : public std::runtime_error {
public:
    explicit SignatureError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

struct PublicKey {
    QByteArray key_id; // 8 bytes, as in the file
    QByteArray key; // 32 bytes
    QString source; // where it was read from, for messages
};

struct Signature {
    bool prehashed = true; // "ED"; false for the legacy "Ed"
    QByteArray key_id; // 8 bytes
    QByteArray signature; // 64 bytes
    QByteArray trusted_comment; // TEXT, without its prefix and line end
    QByteArray global_signature; // 64 bytes
};

// The key ID as minisign prints it: 16 upper-case hex digits of the bytes in reverse order.
QString key_id_text(const QByteArray& key_id);

// Parse a .pub file's content / a .minisig file's content. Throw SignatureError.
PublicKey parse_public_key(const QByteArray& text, const QString& source);
Signature parse_signature(const QByteArray& text);

struct VerifiedSignature {
    PublicKey key; // the trusted key that made it
    QByteArray trusted_comment;
};

// Checks `signature` over `data` against the trusted `keys`: the signature's key must be one
// of them, and both of its signatures must hold. Throws SignatureError: signed by a key that is
// not trusted, or the data or the signature changed after signing.
VerifiedSignature verify_signature(
    const QByteArray& data, const Signature& signature, const std::vector<PublicKey>& keys);

} // namespace quillark::package
