#include "package/release_package.h"

#include "link/image_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <zip.h>

#include <memory>

namespace quillark::package {

namespace {

// A manifest lists a handful of images; a signature file is four short lines.
constexpr qint64 MAX_MANIFEST_BYTES = 1024 * 1024;
constexpr qint64 MAX_SIGNATURE_BYTES = 4096;
constexpr qint64 MAX_KEY_FILE_BYTES = 4096;
// More entries than a manifest can name (five roles, the manifest, its signature) is not ours.
constexpr zip_int64_t MAX_ENTRIES = 64;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

QString display_name(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QByteArray read_bounded_file(const QString& path, qint64 limit, const QString& what)
{
    const auto too_large = [&] {
        return PackageError(QStringLiteral("%1 is too large for %2 (at most %3 bytes).")
                                .arg(display_name(path), what)
                                .arg(limit));
    };
    // The image loader's rules: only a regular file, opened without blocking, read once.
    QByteArray bytes;
    try {
        bytes = read_regular_file(path);
    } catch (const ImageFileError& e) {
        if (e.kind() == ImageFileError::Kind::TooLarge)
            throw too_large();
        if (e.kind() == ImageFileError::Kind::CannotOpen)
            throw PackageError(QStringLiteral("Cannot read %1: %2.").arg(display_name(path), e.reason()));
        throw PackageError(e.text() + u'.');
    }
    if (bytes.size() > limit)
        throw too_large();
    return bytes;
}

namespace {

// Reads one entry, refusing it when it holds more than `expected` bytes: the archive's directory
// may lie about sizes, so the reading itself stops one byte past what is allowed.
QByteArray read_entry(zip_t* zip, zip_uint64_t index, qint64 expected, const QString& name)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
    if (!file)
        throw PackageError(QStringLiteral("The package is damaged: %1 cannot be read (%2).")
                               .arg(name, QString::fromUtf8(zip_strerror(zip))));
    QByteArray bytes(expected + 1, Qt::Uninitialized);
    qint64 got = 0;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, zip_uint64_t(bytes.size() - got));
        if (n < 0)
            throw PackageError(QStringLiteral("The package is damaged: %1 cannot be read (%2).")
                                   .arg(name, QString::fromUtf8(zip_file_strerror(file.get()))));
        if (n == 0)
            break;
        got += n;
    }
    if (got > expected)
        throw PackageError(
            QStringLiteral("%1 in the package is larger than its manifest says (%2 bytes): it is refused.")
                .arg(name)
                .arg(expected));
    bytes.truncate(got);
    return bytes;
}

struct Entry {
    zip_uint64_t index;
    QString name;
    qint64 size;
};

} // namespace

const PackageImage* VerifiedPackage::image(ImageRole role) const
{
    for (const PackageImage& i : images) {
        if (i.entry.role == role)
            return &i;
    }
    return nullptr;
}

QString VerifiedPackage::title() const
{
    return manifest.product.isEmpty() ? QStringLiteral("release %1").arg(manifest.version)
                                      : QStringLiteral("%1 %2").arg(manifest.product, manifest.version);
}

QString VerifiedPackage::comment_line() const
{
    return QString(trusted_comment).replace(u'\t', QStringLiteral("  "));
}

QStringList trusted_key_directories()
{
    return { QStringLiteral("/etc/quillark/trusted-keys"),
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/quillark/trusted-keys") };
}

std::vector<PublicKey> load_trusted_keys(const QStringList& extra_files)
{
    QStringList files;
    for (const QString& dir : trusted_key_directories()) {
        for (const QFileInfo& f :
            QDir(dir).entryInfoList({ QStringLiteral("*.pub") }, QDir::Files, QDir::Name))
            files << f.filePath();
    }
    files << extra_files;
    std::vector<PublicKey> keys;
    for (const QString& f : files) {
        QByteArray text;
        try {
            text = read_bounded_file(f, MAX_KEY_FILE_BYTES, QStringLiteral("a public key"));
        } catch (const PackageError& e) {
            throw SignatureError(e.text());
        }
        keys.push_back(parse_public_key(text, display_name(f)));
    }
    return keys;
}

PackageContents read_package(const QString& path)
{
    const QByteArray archive
        = read_bounded_file(path, MAX_PACKAGE_BYTES, QStringLiteral("a release package"));
    const QString not_package
        = QStringLiteral("%1 is not a release package (not a zip archive).").arg(display_name(path));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source
        = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    if (!source)
        throw PackageError(not_package);
    Zip zip(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
    zip_error_fini(&error);
    if (!zip) {
        zip_source_free(source);
        throw PackageError(not_package);
    }

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || count > MAX_ENTRIES)
        throw PackageError(QStringLiteral("%1 holds %2 entries, more than a release package has.")
                               .arg(display_name(path))
                               .arg(count));
    std::vector<Entry> entries;
    for (zip_int64_t k = 0; k < count; ++k) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), zip_uint64_t(k), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE))
            throw PackageError(QStringLiteral("The package is damaged: its directory cannot be read."));
        const QString name = QString::fromUtf8(st.name);
        if (!is_plain_entry_name(name))
            throw PackageError(
                QStringLiteral("The package holds an entry named %1, which is not a plain file name.")
                    .arg(name));
        for (const Entry& e : entries) {
            if (e.name == name)
                throw PackageError(QStringLiteral("The package holds %1 twice.").arg(name));
        }
        entries.push_back({ zip_uint64_t(k), name, qint64(std::min<zip_uint64_t>(st.size, INT64_MAX)) });
    }
    auto find = [&](const QString& name) -> const Entry* {
        for (const Entry& e : entries) {
            if (e.name == name)
                return &e;
        }
        return nullptr;
    };

    PackageContents c;
    const Entry* manifest = find(QLatin1String(MANIFEST_NAME));
    if (!manifest)
        throw PackageError(QStringLiteral("%1 is not a release package: it holds no manifest.json.")
                               .arg(display_name(path)));
    if (manifest->size > MAX_MANIFEST_BYTES)
        throw PackageError(
            QStringLiteral("The package's manifest is too large (%1 bytes).").arg(manifest->size));
    c.manifest_bytes
        = read_entry(zip.get(), manifest->index, MAX_MANIFEST_BYTES, QLatin1String(MANIFEST_NAME));
    c.manifest = parse_manifest(c.manifest_bytes);
    if (const Entry* sig = find(QLatin1String(SIGNATURE_NAME))) {
        if (sig->size > MAX_SIGNATURE_BYTES)
            throw PackageError(
                QStringLiteral("The package's signature file is too large (%1 bytes).").arg(sig->size));
        c.signature_bytes
            = read_entry(zip.get(), sig->index, MAX_SIGNATURE_BYTES, QLatin1String(SIGNATURE_NAME));
        if (c.signature_bytes.isEmpty())
            throw PackageError(QStringLiteral("The package's signature file is empty."));
    }
    for (const Entry& e : entries) {
        if (e.name == QLatin1String(MANIFEST_NAME) || e.name == QLatin1String(SIGNATURE_NAME))
            continue;
        bool named = false;
        for (const ManifestImage& i : c.manifest.images)
            named = named || i.file == e.name;
        if (!named)
            throw PackageError(
                QStringLiteral("The package holds %1, which its manifest does not name.").arg(e.name));
    }
    for (const ManifestImage& i : c.manifest.images) {
        const Entry* e = find(i.file);
        if (!e)
            throw PackageError(QStringLiteral("The package lacks %1, which its manifest names.").arg(i.file));
        // Sizes first, from the directory: nothing is unpacked for an entry that claims more.
        if (e->size != i.size)
            throw PackageError(QStringLiteral("%1 in the package is %2 bytes, but its manifest says %3: it "
                                              "was changed after the package was made.")
                                   .arg(i.file)
                                   .arg(e->size)
                                   .arg(i.size));
    }
    for (const ManifestImage& i : c.manifest.images) {
        const Entry* e = find(i.file);
        PackageImage image { i, read_entry(zip.get(), e->index, i.size, i.file) };
        if (image.bytes.size() != i.size)
            throw PackageError(
                QStringLiteral("%1 in the package is shorter than its manifest says: the package is damaged.")
                    .arg(i.file));
        c.images.push_back(std::move(image));
    }
    return c;
}

VerifiedPackage verify_package(const QString& path, const std::vector<PublicKey>& keys)
{
    PackageContents c = read_package(path);
    if (c.signature_bytes.isEmpty())
        throw PackageError(QStringLiteral("The package is not signed: it holds no manifest.json.minisig."));
    if (keys.empty())
        throw SignatureError(QStringLiteral(
            "No key is trusted: put the release engineers' public key (.pub) in %1, or give --trusted-key.")
                                 .arg(trusted_key_directories().join(QStringLiteral(" or "))));
    const VerifiedSignature verified
        = verify_signature(c.manifest_bytes, parse_signature(c.signature_bytes), keys);
    VerifiedPackage p;
    p.key_id = key_id_text(verified.key.key_id);
    p.key_source = verified.key.source;
    p.trusted_comment = QString::fromUtf8(verified.trusted_comment);
    p.manifest_sha256 = QCryptographicHash::hash(c.manifest_bytes, QCryptographicHash::Sha256);
    for (PackageImage& i : c.images) {
        if (QCryptographicHash::hash(i.bytes, QCryptographicHash::Sha256) != i.entry.sha256)
            throw PackageError(
                QStringLiteral("%1 does not match the manifest: it was changed after the package was signed.")
                    .arg(i.entry.file));
    }
    p.manifest = std::move(c.manifest);
    p.images = std::move(c.images);
    return p;
}

QString fit_refusal(const Manifest& m, const QString& module_type, const QString& bootloader_version)
{
    if (!m.module_types.isEmpty() && !m.module_types.contains(module_type)) {
        return QStringLiteral("Release %1 is for module types %2; this module is %3.")
            .arg(m.version, m.module_types.join(QStringLiteral(", ")),
                module_type.isEmpty() ? QStringLiteral("of an unknown type") : module_type);
    }
    const QString bootloader = bootloader_version.trimmed();
    if (!m.min_bootloader.isEmpty() && !version_at_least(bootloader, m.min_bootloader)) {
        return QStringLiteral("Release %1 needs bootloader %2 or later; this module has %3.")
            .arg(m.version, m.min_bootloader,
                bootloader.isEmpty() ? QStringLiteral("an unknown version") : bootloader);
    }
    return {};
}

QByteArray package_bytes(const PackageContents& c)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out)
        throw PackageError(QStringLiteral("Cannot make the package: %1.")
                               .arg(QString::fromUtf8(zip_error_strerror(&error))));
    zip_source_keep(out);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(out, &zip_source_free);
    Zip zip(zip_open_from_source(out, ZIP_TRUNCATE, &error));
    if (!zip) {
        zip_source_free(out); // the reference the archive would have taken
        throw PackageError(QStringLiteral("Cannot make the package: %1.")
                               .arg(QString::fromUtf8(zip_error_strerror(&error))));
    }
    auto add = [&](const QString& name, const QByteArray& bytes) {
        zip_source_t* s = zip_source_buffer(zip.get(), bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!s || zip_file_add(zip.get(), name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8) < 0) {
            if (s)
                zip_source_free(s);
            throw PackageError(QStringLiteral("Cannot make the package: %1.")
                                   .arg(QString::fromUtf8(zip_strerror(zip.get()))));
        }
    };
    add(QLatin1String(MANIFEST_NAME), c.manifest_bytes);
    if (!c.signature_bytes.isEmpty())
        add(QLatin1String(SIGNATURE_NAME), c.signature_bytes);
    for (const PackageImage& i : c.images)
        add(i.entry.file, i.bytes);
    // zip_close writes the archive into `out` (kept above) and frees the archive.
    if (zip_close(zip.get()) != 0)
        throw PackageError(
            QStringLiteral("Cannot make the package: %1.").arg(QString::fromUtf8(zip_strerror(zip.get()))));
    (void)zip.release();

    QByteArray bytes;
    if (zip_source_open(out) != 0)
        throw PackageError(QStringLiteral("Cannot make the package."));
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_source_read(out, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, qsizetype(n));
    zip_source_close(out);
    if (n < 0)
        throw PackageError(QStringLiteral("Cannot make the package."));
    return bytes;
}

} // namespace quillark::package
