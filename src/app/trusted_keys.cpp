#include "app/trusted_keys.h"

#include "package/release_package.h"

#include <QSettings>

namespace quillark {

QStringList trusted_key_files()
{
    return QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
        .value(QLatin1String(TRUSTED_KEYS_SETTING))
        .toStringList();
}

std::vector<package::PublicKey> trusted_keys()
{
    return package::load_trusted_keys(trusted_key_files());
}

} // namespace quillark
