#include "package/manifest.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace quillark::package {

namespace {

struct RoleWord {
    ImageRole role;
    const char* word;
    const char* name;
};
constexpr RoleWord ROLES[] = {
    { ImageRole::System, "system", "system image" },
    { ImageRole::User, "user", "user application" },
    { ImageRole::NetworkInfo, "netinfo", "network information" },
    { ImageRole::System2, "system2", "system image part 2" },
    { ImageRole::Merged, "merged", "merged file" },
};

// Images larger than any module's flash are not firmware; this also keeps a forged manifest from
// announcing sizes that would make a reader allocate without bound.
constexpr qint64 MAX_IMAGE_BYTES = 64LL * 1024 * 1024;

[[noreturn]] void refuse(const QString& what)
{
    throw PackageError(QStringLiteral("The package's manifest is not valid: %1.").arg(what));
}

QString text_member(const nlohmann::json& j, const char* name, bool required)
{
    const auto it = j.find(name);
    if (it == j.end()) {
        if (required)
            refuse(QStringLiteral("\"%1\" is missing").arg(QLatin1String(name)));
        return {};
    }
    if (!it->is_string())
        refuse(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

QString role_word(ImageRole role)
{
    for (const RoleWord& r : ROLES) {
        if (r.role == role)
            return QLatin1String(r.word);
    }
    return {};
}

std::optional<ImageRole> role_from_word(const QString& word)
{
    for (const RoleWord& r : ROLES) {
        if (word == QLatin1String(r.word))
            return r.role;
    }
    return std::nullopt;
}

QString role_name(ImageRole role)
{
    for (const RoleWord& r : ROLES) {
        if (r.role == role)
            return QLatin1String(r.name);
    }
    return {};
}

bool is_plain_entry_name(const QString& name)
{
    if (name.isEmpty() || name.toUtf8().size() > 255 || name.startsWith(u'.'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

Manifest parse_manifest(const QByteArray& bytes)
{
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception&) {
        refuse(QStringLiteral("it is not JSON"));
    }
    if (!j.is_object())
        refuse(QStringLiteral("it is not a JSON object"));
    const auto format = j.find("format");
    if (format == j.end() || !format->is_number_integer() || format->get<int>() != Manifest::FORMAT)
        refuse(QStringLiteral("its \"format\" is not %1").arg(Manifest::FORMAT));

    Manifest m;
    m.product = text_member(j, "product", false);
    m.version = text_member(j, "version", true);
    if (m.version.isEmpty())
        refuse(QStringLiteral("\"version\" is empty"));
    m.date = text_member(j, "date", false);
    m.notes = text_member(j, "notes", false);
    m.min_bootloader = text_member(j, "min_bootloader", false);
    if (const auto types = j.find("module_types"); types != j.end()) {
        if (!types->is_array())
            refuse(QStringLiteral("\"module_types\" is not a list"));
        for (const auto& t : *types) {
            if (!t.is_string() || t.get<std::string>().empty())
                refuse(QStringLiteral("\"module_types\" holds something that is not a module type"));
            m.module_types << QString::fromStdString(t.get<std::string>());
        }
    }

    const auto images = j.find("images");
    if (images == j.end() || !images->is_array() || images->empty())
        refuse(QStringLiteral("it names no images"));
    static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
    for (const auto& i : *images) {
        if (!i.is_object())
            refuse(QStringLiteral("an image is not a JSON object"));
        ManifestImage image;
        const QString word = text_member(i, "role", true);
        const auto role = role_from_word(word);
        if (!role)
            refuse(QStringLiteral("\"%1\" is not an image role").arg(word));
        image.role = *role;
        image.file = text_member(i, "file", true);
        if (!is_plain_entry_name(image.file) || image.file.startsWith(QLatin1String("manifest.json")))
            refuse(QStringLiteral("\"%1\" is not a plain file name").arg(image.file));
        const auto size = i.find("size");
        if (size == i.end() || !size->is_number_integer() || size->get<qint64>() <= 0
            || size->get<qint64>() > MAX_IMAGE_BYTES)
            refuse(QStringLiteral("the size of %1 is missing, 0 or beyond %2 MiB")
                       .arg(image.file)
                       .arg(MAX_IMAGE_BYTES / (1024 * 1024)));
        image.size = size->get<qint64>();
        const QString digest = text_member(i, "sha256", true);
        if (!hex64.match(digest).hasMatch())
            refuse(QStringLiteral("the SHA-256 of %1 is not 64 lower-case hex digits").arg(image.file));
        image.sha256 = QByteArray::fromHex(digest.toLatin1());
        for (const ManifestImage& other : m.images) {
            if (other.role == image.role)
                refuse(QStringLiteral("it names two images for the %1").arg(role_name(image.role)));
            if (other.file == image.file)
                refuse(QStringLiteral("it names %1 twice").arg(image.file));
        }
        m.images.push_back(image);
    }
    return m;
}

QByteArray manifest_json(const Manifest& m)
{
    nlohmann::ordered_json j;
    j["format"] = Manifest::FORMAT;
    j["product"] = m.product.toStdString();
    j["version"] = m.version.toStdString();
    j["date"] = m.date.toStdString();
    j["notes"] = m.notes.toStdString();
    if (!m.module_types.isEmpty()) {
        auto types = nlohmann::ordered_json::array();
        for (const QString& t : m.module_types)
            types.push_back(t.toStdString());
        j["module_types"] = types;
    }
    if (!m.min_bootloader.isEmpty())
        j["min_bootloader"] = m.min_bootloader.toStdString();
    auto images = nlohmann::ordered_json::array();
    for (const ManifestImage& i : m.images) {
        nlohmann::ordered_json e;
        e["role"] = role_word(i.role).toStdString();
        e["file"] = i.file.toStdString();
        e["size"] = i.size;
        e["sha256"] = i.sha256.toHex().toStdString();
        images.push_back(e);
    }
    j["images"] = images;
    return QByteArray::fromStdString(j.dump(2)) + '\n';
}

bool version_at_least(const QString& version, const QString& minimum)
{
    // The bootloader answers "V" with a line such as "Tarvexa Bootloader v0.9.4": its version is
    // the first dotted number in it.
    static const QRegularExpression dotted(QStringLiteral("\\d+(\\.\\d+)*"));
    static const QRegularExpression whole(QStringLiteral("^\\d+(\\.\\d+)*$"));
    const QRegularExpressionMatch found = dotted.match(version);
    if (!found.hasMatch() || !whole.match(minimum).hasMatch())
        return false;
    const QStringList a = found.captured(0).split(u'.');
    const QStringList b = minimum.split(u'.');
    for (qsizetype k = 0; k < std::max(a.size(), b.size()); ++k) {
        const qulonglong x = k < a.size() ? a[k].toULongLong() : 0;
        const qulonglong y = k < b.size() ? b[k].toULongLong() : 0;
        if (x != y)
            return x > y;
    }
    return true;
}

} // namespace quillark::package
