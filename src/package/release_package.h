#pragma once
// Release packages (.qpkg): one zip archive holding manifest.json, the images it names, and
// manifest.json.minisig, a minisign signature of the manifest. Opening a package checks, in this
// order and before anything is handed on: the archive's entries are plain names, exactly the
// manifest, its signature and the images the manifest names; the signature holds for a trusted
// key; every image has the manifest's size (taken from the archive's directory, so an entry that
// claims more is refused unread) and SHA-256. What comes out is the manifest and the images'
// bytes in memory: what a module is then programmed with is exactly what was checked.
#include "package/manifest.h"
#include "package/minisign.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace quillark::package {

inline constexpr const char* MANIFEST_NAME = "manifest.json";
inline constexpr const char* SIGNATURE_NAME = "manifest.json.minisig";

struct PackageImage {
    ManifestImage entry;
    QByteArray bytes;
};

struct VerifiedPackage {
    Manifest manifest;
    QByteArray manifest_sha256; // of manifest.json's bytes, as signed
    QString key_id; // minisign's 16 hex digits
    QString key_source; // the .pub file that trusted it
    QString trusted_comment;
    std::vector<PackageImage> images; // in the manifest's order
    const PackageImage* image(ImageRole role) const;
    // "Tarvexa T2 2.4.1", or "release 2.4.1" without a product: what a person calls it.
    QString title() const;
    // The trusted comment as a line for people: minisign's tab separators shown as two blanks.
    QString comment_line() const;
};

// A package read but not verified (for `list`, `sign` and making one).
struct PackageContents {
    QByteArray manifest_bytes;
    Manifest manifest;
    QByteArray signature_bytes; // empty: unsigned
    std::vector<PackageImage> images;
};

// Directories whose *.pub files are trusted: /etc/quillark/trusted-keys and
// <user configuration>/quillark/trusted-keys.
QStringList trusted_key_directories();
// The keys of those directories plus `extra_files` (--trusted-key). A file that is not a public
// key throws SignatureError; a directory that does not exist adds nothing.
std::vector<PublicKey> load_trusted_keys(const QStringList& extra_files);

// Reads the package file (a regular file, at most MAX_PACKAGE_BYTES) and checks its layout,
// without the signature. Throws PackageError.
PackageContents read_package(const QString& path);
// read_package, then the signature against `keys` and every image against the manifest.
// Throws PackageError or SignatureError, one sentence each.
VerifiedPackage verify_package(const QString& path, const std::vector<PublicKey>& keys);

// Why a module of `module_type` with bootloader `bootloader_version` cannot take the package;
// empty when it fits (also when the package names no types or version).
QString fit_refusal(const Manifest& manifest, const QString& module_type, const QString& bootloader_version);

// A small file we read whole (a package, a key, a signature): a regular file of at most
// `limit` bytes, else PackageError naming it as `what` ("a public key").
QByteArray read_bounded_file(const QString& path, qint64 limit, const QString& what);

// The archive's bytes for `contents` (manifest bytes as given, signature when not empty).
QByteArray package_bytes(const PackageContents& contents);

// The largest package read, as large as the largest image: a module's flash holds a few MiB,
// so a release of all its images stays far below.
inline constexpr qint64 MAX_PACKAGE_BYTES = 64LL * 1024 * 1024;

} // namespace quillark::package
