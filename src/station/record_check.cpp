#include "station/record_check.h"

#include "station/result_log.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace quillark::station {

namespace {

constexpr std::size_t LISTED_LINES = 20; // a longer list says nothing more to a person

bool is_utc_time(const QJsonValue& v)
{
    if (!v.isString())
        return false;
    const QString t = v.toString();
    return t.endsWith(QLatin1Char('Z')) && QDateTime::fromString(t, Qt::ISODateWithMs).isValid();
}

bool is_sha256(const QString& s)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(s).hasMatch();
}

std::optional<QString> image_problem(const QJsonValue& v)
{
    if (!v.isObject())
        return QStringLiteral("an image is not an object");
    const QJsonObject i = v.toObject();
    if (!i.value(QLatin1String("command")).isString() || !i.value(QLatin1String("file")).isString())
        return QStringLiteral("an image has no \"command\" or \"file\"");
    const QJsonValue size = i.value(QLatin1String("size"));
    const double n = size.toDouble(-1);
    if (!size.isDouble() || n < 0 || n != std::floor(n))
        return QStringLiteral("an image's \"size\" is not a byte count");
    if (!is_sha256(i.value(QLatin1String("sha256")).toString()))
        return QStringLiteral("an image's \"sha256\" is not a SHA-256");
    return std::nullopt;
}

std::optional<QString> package_problem(const QJsonValue& v)
{
    if (!v.isObject())
        return QStringLiteral("\"package\" is not an object");
    const QJsonObject p = v.toObject();
    for (const char* k : { "product", "version", "key_id" }) {
        if (!p.value(QLatin1String(k)).isString())
            return QStringLiteral("the package's \"%1\" is not a text").arg(QLatin1String(k));
    }
    if (p.value(QLatin1String("version")).toString().isEmpty())
        return QStringLiteral("the package has no \"version\"");
    if (!is_sha256(p.value(QLatin1String("manifest_sha256")).toString()))
        return QStringLiteral("the package's \"manifest_sha256\" is not a SHA-256");
    return std::nullopt;
}

} // namespace

bool is_record_id(const QString& id)
{
    return is_sha256(id);
}

std::optional<QString> record_problem(const QJsonObject& o)
{
    const auto has = [&](const char* k) { return o.contains(QLatin1String(k)); };
    const auto value = [&](const char* k) { return o.value(QLatin1String(k)); };
    for (const char* k : { "started", "ended" }) {
        if (!is_utc_time(value(k)))
            return QStringLiteral("no UTC time in \"%1\"").arg(QLatin1String(k));
    }
    if (!value("port").isString() || value("port").toString().isEmpty())
        return QStringLiteral("no \"port\"");
    const QString outcome = value("outcome").toString();
    if (outcome != OUTCOME_OK && outcome != OUTCOME_FAILED && outcome != OUTCOME_ABANDONED)
        return QStringLiteral("no outcome (\"ok\", \"failed\" or \"abandoned\") in \"outcome\"");
    if (!value("module_id").isString())
        return QStringLiteral("no \"module_id\"");
    if (outcome == OUTCOME_OK && value("module_id").toString().isEmpty())
        return QStringLiteral("a success without a module ID");
    for (const char* k : { "registration_code", "bootloader_version", "error", "hint", "station" }) {
        if (has(k) && !value(k).isString())
            return QStringLiteral("\"%1\" is not a text").arg(QLatin1String(k));
    }
    for (const char* k : { "usb_location", "boot_expect" }) {
        if (has(k) && !value(k).isString() && !value(k).isNull())
            return QStringLiteral("\"%1\" is not a text").arg(QLatin1String(k));
    }
    for (const char* k : { "purged", "boot_seen" }) {
        if (has(k) && !value(k).isBool() && !value(k).isNull())
            return QStringLiteral("\"%1\" is not true, false or null").arg(QLatin1String(k));
    }
    if (has("duplicate") && !value("duplicate").isBool())
        return QStringLiteral("\"duplicate\" is not true or false");
    if (has("line_check") && value("line_check").toString() != LINE_CHECKED
        && value("line_check").toString() != LINE_NOT_CHECKED)
        return QStringLiteral("\"line_check\" is not one of its values");
    if (has("package")) {
        if (auto why = package_problem(value("package")))
            return why;
    }
    if (has("images")) {
        if (!value("images").isArray())
            return QStringLiteral("\"images\" is not a list");
        for (const QJsonValue& i : value("images").toArray()) {
            if (auto why = image_problem(i))
                return why;
        }
    }
    return std::nullopt;
}

QString not_records_text(const QString& file, const std::vector<qint64>& lines)
{
    QStringList numbers;
    for (std::size_t i = 0; i < lines.size() && i < LISTED_LINES; ++i)
        numbers << QString::number(lines[i]);
    if (lines.size() > LISTED_LINES)
        numbers << QStringLiteral("...");
    if (lines.size() == 1)
        return QStringLiteral("1 line of %1 is not a record: %2")
            .arg(file, numbers.join(QStringLiteral(", ")));
    return QStringLiteral("%1 lines of %2 are not records: %3")
        .arg(lines.size())
        .arg(file, numbers.join(QStringLiteral(", ")));
}

} // namespace quillark::station
