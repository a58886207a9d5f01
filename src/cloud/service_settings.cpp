#include "cloud/service_settings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

namespace quillark::cloud {

// An empty variable or stored value counts as unset, so neither can blank out a default.
static QString read_value(const QSettings& store, const ServiceSettingKey& key, const QString& fallback)
{
    const QString env = qEnvironmentVariable(key.env);
    if (!env.isEmpty())
        return env;
    const QString stored = store.value(QLatin1String(key.key)).toString();
    if (!stored.isEmpty())
        return stored;
    return fallback;
}

ServiceSettings load_service_settings()
{
    const QSettings store(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"));
    ServiceSettings s;
    s.static_file_host = read_value(store, STATIC_FILE_HOST_KEY, QLatin1String(DEFAULT_STATIC_FILE_HOST));
    s.release_service = read_value(store, RELEASE_SERVICE_KEY, QLatin1String(DEFAULT_RELEASE_SERVICE));
    s.web_portal = read_value(store, WEB_PORTAL_KEY, QLatin1String(DEFAULT_WEB_PORTAL));
    s.identity_endpoint = read_value(store, IDENTITY_ENDPOINT_KEY, QString());
    s.region = read_value(store, REGION_KEY, QLatin1String(DEFAULT_REGION));
    s.app_client_id = read_value(store, APP_CLIENT_ID_KEY, QLatin1String(DEFAULT_APP_CLIENT_ID));
    s.extra_ca_file = read_value(store, EXTRA_CA_FILE_KEY, QString());
    // A value that is not a positive number of milliseconds leaves the default: no setting can
    // take the limit away.
    bool ok = false;
    const qint64 stall_ms = read_value(store, REQUEST_STALL_LIMIT_KEY, QString()).toLongLong(&ok);
    if (ok && stall_ms > 0)
        s.request_stall_limit = std::chrono::milliseconds(stall_ms);
    return s;
}

bool is_loopback_host(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Text that is not an address literal gives a null address and is refused without a name
    // lookup: "::1" passes, a machine name does not.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl checked_base_url(const QString& what, const QString& value)
{
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "https" && scheme != "http") || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty())
        throw SettingsError(QStringLiteral("Invalid %1 address: %2").arg(what, value).toStdString());
    if (scheme == "http" && !is_loopback_host(url.host()))
        throw SettingsError(
            QStringLiteral("The %1 address must use https: %2").arg(what, value).toStdString());
    QUrl base = url;
    QString path = base.path();
    // Every trailing slash goes, so "/api//" becomes "/api" and "/" becomes empty; with_path
    // relies on this to avoid a double slash.
    while (path.endsWith('/'))
        path.chop(1);
    base.setPath(path);
    return base;
}

// Joins by plain concatenation, so the path must start with "/": base "/api" and "/binaries" give
// "/api/binaries".
static QUrl with_path(QUrl base, const QString& path)
{
    base.setPath(base.path() + path);
    return base;
}

QUrl static_file_url(const QString& path)
{
    return with_path(
        checked_base_url(QStringLiteral("static file host"), load_service_settings().static_file_host), path);
}

QUrl web_portal_url(const QString& path)
{
    return with_path(
        checked_base_url(QStringLiteral("web portal"), load_service_settings().web_portal), path);
}

QUrl identity_endpoint_url(const ServiceSettings& settings, const QString& region)
{
    // A configured endpoint wins, and the region is then neither used nor checked.
    if (!settings.identity_endpoint.isEmpty())
        return checked_base_url(QStringLiteral("identity provider"), settings.identity_endpoint);
    // The region becomes part of a host name: letters, digits and dashes only.
    static const QRegularExpression valid(QStringLiteral("^[a-z]{2}(-[a-z0-9]+)+$"));
    // "us-east-1" matches as "us", "-east" and "-1"; "us" alone or "US-east-1" is refused.
    if (!valid.match(region).hasMatch())
        throw SettingsError(QStringLiteral("Invalid identity provider region: %1").arg(region).toStdString());
    return QUrl(QStringLiteral("https://cognito-idp.%1.amazonaws.com").arg(region));
}

} // namespace quillark::cloud
