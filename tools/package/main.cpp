// quillark-package: makes, signs, verifies and lists release packages (.qpkg), the signed form in
// which a line receives the images it may program.
#include "common/atomic_file.h"
#include "common/command_line.h"
#include "common/terminal_text.h"
#include "link/image_file.h"
#include "link/merged_image.h"
#include "package/release_package.h"

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <string>
#include <vector>

using namespace quillark;
using namespace quillark::package;

namespace {

constexpr int EXIT_FAILED = 1;
constexpr qint64 MAX_SIGNATURE_FILE_BYTES = 4096;

void out(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
}

void err(const QString& text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
}

// Text from the package or a key file, as a terminal may show it.
QString shown(const QString& text)
{
    return visible_controls(text);
}

QString from_arg(const std::string& s)
{
    return QString::fromLocal8Bit(s.c_str());
}

void write_package(const QString& path, const PackageContents& contents)
{
    try {
        replace_file(path, package_bytes(contents));
    } catch (const FileWriteError& e) {
        throw PackageError(QStringLiteral("Cannot write %1: %2.").arg(path, e.text()));
    }
}

QString hex(const QByteArray& b)
{
    return QString::fromLatin1(b.toHex());
}

void print_images(const std::vector<PackageImage>& images)
{
    qsizetype width = 0;
    for (const PackageImage& i : images)
        width = std::max(width, shown(i.entry.file).size());
    for (const PackageImage& i : images) {
        out(QStringLiteral("  %1  %2  %3 bytes  sha256 %4\n")
                .arg(role_name(i.entry.role).leftJustified(19), shown(i.entry.file).leftJustified(width))
                .arg(i.entry.size)
                .arg(hex(i.entry.sha256)));
    }
}

void print_manifest(const Manifest& m)
{
    if (!m.product.isEmpty())
        out(QStringLiteral("Product: %1\n").arg(shown(m.product)));
    out(QStringLiteral("Version: %1\n").arg(shown(m.version)));
    if (!m.date.isEmpty())
        out(QStringLiteral("Date: %1\n").arg(shown(m.date)));
    if (!m.notes.isEmpty())
        out(QStringLiteral("Notes: %1\n").arg(shown(m.notes)));
    if (!m.module_types.isEmpty())
        out(QStringLiteral("Module types: %1\n").arg(shown(m.module_types.join(QStringLiteral(", ")))));
    if (!m.min_bootloader.isEmpty())
        out(QStringLiteral("Lowest bootloader: %1\n").arg(shown(m.min_bootloader)));
}

struct CreateOptions {
    std::string output, version, product, notes, date, min_bootloader;
    std::vector<std::string> module_types;
    std::string system, user, netinfo, system2, merged;
};

int create(const CreateOptions& o)
{
    PackageContents c;
    c.manifest.product = from_arg(o.product);
    c.manifest.version = from_arg(o.version);
    c.manifest.date = o.date.empty() ? QDate::currentDate().toString(Qt::ISODate) : from_arg(o.date);
    c.manifest.notes = from_arg(o.notes);
    c.manifest.min_bootloader = from_arg(o.min_bootloader);
    for (const std::string& t : o.module_types)
        c.manifest.module_types << from_arg(t);
    const std::pair<ImageRole, const std::string*> files[] = {
        { ImageRole::System, &o.system },
        { ImageRole::User, &o.user },
        { ImageRole::NetworkInfo, &o.netinfo },
        { ImageRole::System2, &o.system2 },
        { ImageRole::Merged, &o.merged },
    };
    for (const auto& [role, file] : files) {
        if (file->empty())
            continue;
        const QString path = from_arg(*file);
        PackageImage image;
        try {
            image.bytes = read_image_file(path);
        } catch (const ImageFileError& e) {
            throw PackageError(e.text());
        }
        if (role == ImageRole::Merged && !is_merged_image(image.bytes))
            throw PackageError(QStringLiteral("%1 is not a merged image file.").arg(path));
        image.entry.role = role;
        image.entry.file = QFileInfo(path).fileName();
        image.entry.size = image.bytes.size();
        image.entry.sha256 = QCryptographicHash::hash(image.bytes, QCryptographicHash::Sha256);
        for (const PackageImage& other : c.images) {
            if (other.entry.file == image.entry.file)
                throw PackageError(QStringLiteral("Two images are named %1: a package needs distinct names.")
                                       .arg(image.entry.file));
        }
        c.manifest.images.push_back(image.entry);
        c.images.push_back(std::move(image));
    }
    if (c.images.empty())
        throw PackageError(QStringLiteral(
            "No image given: name at least one with --system, --user, --netinfo, --system2 or --merged."));
    c.manifest_bytes = manifest_json(c.manifest);
    parse_manifest(c.manifest_bytes); // what we write must read back
    write_package(from_arg(o.output), c);
    out(QStringLiteral("Made %1 (release %2, %3 images, unsigned)\n")
            .arg(from_arg(o.output), shown(c.manifest.version))
            .arg(c.images.size()));
    return 0;
}

QString find_minisign()
{
    const QString configured = qEnvironmentVariable("QUILLARK_MINISIGN");
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("minisign"));
}

int sign(
    const QString& path, const QString& secret_key, const QString& signature_file, const QString& comment)
{
    PackageContents c = read_package(path);
    QByteArray signature;
    if (!signature_file.isEmpty()) {
        signature
            = read_bounded_file(signature_file, MAX_SIGNATURE_FILE_BYTES, QStringLiteral("a signature"));
    } else {
        const QString minisign = find_minisign();
        if (minisign.isEmpty())
            throw PackageError(QStringLiteral("minisign is not installed: install it, or sign manifest.json "
                                              "elsewhere and add it with --signature."));
        QTemporaryDir dir; // private (0700): the manifest and its signature for minisign
        if (!dir.isValid())
            throw PackageError(
                QStringLiteral("Cannot make a temporary directory: %1.").arg(dir.errorString()));
        const QString manifest = dir.filePath(QLatin1String(MANIFEST_NAME));
        const QString sig = dir.filePath(QLatin1String(SIGNATURE_NAME));
        try {
            replace_file(manifest, c.manifest_bytes);
        } catch (const FileWriteError& e) {
            throw PackageError(QStringLiteral("Cannot write %1: %2.").arg(manifest, e.text()));
        }
        QStringList args { QStringLiteral("-S"), QStringLiteral("-s"), secret_key, QStringLiteral("-m"),
            manifest, QStringLiteral("-x"), sig };
        if (!comment.isEmpty())
            args << QStringLiteral("-t") << comment;
        // minisign asks for the key's password on the terminal, or reads it from standard input.
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.setInputChannelMode(QProcess::ForwardedInputChannel);
        p.start(minisign, args);
        if (!p.waitForStarted())
            throw PackageError(QStringLiteral("Cannot start %1: %2.").arg(minisign, p.errorString()));
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            throw PackageError(
                QStringLiteral("minisign did not sign the manifest (status %1).").arg(p.exitCode()));
        signature = read_bounded_file(sig, MAX_SIGNATURE_FILE_BYTES, QStringLiteral("a signature"));
    }
    const Signature parsed = parse_signature(signature);
    c.signature_bytes = signature;
    write_package(path, c);
    out(QStringLiteral("Signed %1 with key %2\n").arg(path, key_id_text(parsed.key_id)));
    return 0;
}

int verify(const QString& path, const QStringList& keys)
{
    out(QStringLiteral("Package: %1\n").arg(path));
    VerifiedPackage p;
    try {
        p = verify_package(path, load_trusted_keys(keys));
    } catch (const PackageError& e) {
        out(QStringLiteral("Not verified: %1\n").arg(e.text()));
        return EXIT_FAILED;
    } catch (const SignatureError& e) {
        out(QStringLiteral("Not verified: %1\n").arg(e.text()));
        return EXIT_FAILED;
    }
    print_manifest(p.manifest);
    out(QStringLiteral("Images:\n"));
    print_images(p.images);
    out(QStringLiteral("Manifest SHA-256: %1\n").arg(hex(p.manifest_sha256)));
    out(QStringLiteral("Key ID: %1 (%2)\n").arg(p.key_id, shown(p.key_source)));
    out(QStringLiteral("Trusted comment: %1\n").arg(shown(p.comment_line())));
    out(QStringLiteral("Verified: the signature holds and every image matches the manifest.\n"));
    return 0;
}

int list(const QString& path)
{
    const PackageContents c = read_package(path);
    print_manifest(c.manifest);
    out(QStringLiteral("Images:\n"));
    print_images(c.images);
    out(c.signature_bytes.isEmpty() ? QStringLiteral("Signature: none\n")
                                    : QStringLiteral("Signature: by key %1 (not checked; use verify)\n")
                                          .arg(key_id_text(parse_signature(c.signature_bytes).key_id)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CLI::App cli { "quillark-package - make, sign, verify and list release packages (.qpkg)",
        "quillark-package" };
    cli.set_version_flag("--version", std::string("quillark-package ") + QUILLARK_VERSION);
    cli.require_subcommand(1);

    CreateOptions c;
    auto* create_cmd = cli.add_subcommand("create", "Make an unsigned package of the images given");
    create_cmd->add_option("-o,--output", c.output, "Package file to write")->required();
    create_cmd->add_option("--version", c.version, "Release version (2.4.1)")->required();
    create_cmd->add_option("--product", c.product, "Product name");
    create_cmd->add_option("--notes", c.notes, "Release notes");
    create_cmd->add_option("--date", c.date, "Release date, YYYY-MM-DD (default: today)");
    create_cmd->add_option(
        "--module-type", c.module_types, "A module type the release fits (repeatable; default: all)");
    create_cmd->add_option("--min-bootloader", c.min_bootloader, "Lowest bootloader version it fits (0.9.4)");
    create_cmd->add_option("--system", c.system, "System image");
    create_cmd->add_option("--user", c.user, "User application");
    create_cmd->add_option("--netinfo", c.netinfo, "Network information");
    create_cmd->add_option("--system2", c.system2, "System image part 2");
    create_cmd->add_option("--merged", c.merged, "Merged image file");

    std::string sign_file, secret_key, signature_file, comment;
    auto* sign_cmd = cli.add_subcommand(
        "sign", "Sign a package's manifest with minisign, or add a signature made elsewhere");
    sign_cmd->add_option("FILE", sign_file, "Package")->required();
    auto* key_opt = sign_cmd->add_option(
        "-s,--secret-key", secret_key, "minisign secret key (minisign asks its password)");
    auto* sig_opt = sign_cmd->add_option(
        "--signature", signature_file, "A minisign signature of the package's manifest.json");
    sign_cmd->add_option("-t,--trusted-comment", comment, "Trusted comment for minisign -t");
    key_opt->excludes(sig_opt);
    sign_cmd->callback([&] {
        if (secret_key.empty() && signature_file.empty())
            throw CLI::RequiredError("-s,--secret-key or --signature");
    });

    std::string verify_file;
    std::vector<std::string> trusted;
    auto* verify_cmd = cli.add_subcommand("verify", "Check a package's signature and images");
    verify_cmd->add_option("FILE", verify_file, "Package")->required();
    verify_cmd->add_option("--trusted-key", trusted, "A trusted minisign public key (repeatable)");

    std::string list_file;
    auto* list_cmd = cli.add_subcommand("list", "List a package's images");
    list_cmd->add_option("FILE", list_file, "Package")->required();

    if (const auto status = parse_command_line(cli, argc, argv))
        return *status;

    try {
        if (*create_cmd)
            return create(c);
        if (*sign_cmd)
            return sign(
                from_arg(sign_file), from_arg(secret_key), from_arg(signature_file), from_arg(comment));
        if (*verify_cmd) {
            QStringList keys;
            for (const std::string& k : trusted)
                keys << from_arg(k);
            return verify(from_arg(verify_file), keys);
        }
        return list(from_arg(list_file));
    } catch (const PackageError& e) {
        err(QStringLiteral("%1\n").arg(e.text()));
    } catch (const SignatureError& e) {
        err(QStringLiteral("%1\n").arg(e.text()));
    }
    return EXIT_FAILED;
}
