#pragma once
// The manifest of a release package (manifest.json): what was released and, for each image,
// its role, its name inside the package, its size and its SHA-256. It is the one file the
// release engineers sign; everything else in the package is checked against it.
//
//   { "format": 1, "product": "...", "version": "2.4.1", "date": "2027-01-04", "notes": "...",
//     "module_types": ["..."], "min_bootloader": "0.9.4",
//     "images": [ { "role": "system", "file": "system.bin", "size": 262144,
//                   "sha256": "<64 lower-case hex digits>" } ] }
//
// "module_types" and "min_bootloader" are optional: a package without them fits every module.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace quillark::package {

class PackageError : public std::runtime_error {
public:
    explicit PackageError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromStdString(what()); }
};

// Where an image goes; each role appears at most once in a package.
enum class ImageRole { System, User, NetworkInfo, System2, Merged };

// "system", "user", "netinfo", "system2", "merged": the manifest's words.
QString role_word(ImageRole role);
std::optional<ImageRole> role_from_word(const QString& word);
// "system image", "user application", ... for people.
QString role_name(ImageRole role);

struct ManifestImage {
    ImageRole role = ImageRole::System;
    QString file; // the entry's name in the package: a plain name, no directory
    qint64 size = 0;
    QByteArray sha256; // 32 bytes
};

struct Manifest {
    static constexpr int FORMAT = 1;
    QString product;
    QString version;
    QString date; // YYYY-MM-DD
    QString notes;
    QStringList module_types; // empty: every type
    QString min_bootloader; // empty: every version
    std::vector<ManifestImage> images;
};

// A plain file name that may stand in a package: no directory part, no "..", nothing hidden or
// special, at most 255 bytes.
bool is_plain_entry_name(const QString& name);

// Throws PackageError with one sentence naming what is wrong.
Manifest parse_manifest(const QByteArray& json);
// Stable text (fixed member order, two-space indent, a final line end): what gets signed.
QByteArray manifest_json(const Manifest& manifest);

// Whether the first dotted number in `version` ("Tarvexa Bootloader v0.9.4" gives 0.9.4) is at
// least `minimum` (dotted numbers); a text without one does not fit.
bool version_at_least(const QString& version, const QString& minimum);

} // namespace quillark::package
