#include "pelcap/cddl/cbor_validation.h"

#include "pelcap/cddl/cddl.h"

#include <QFile>

#include <mutex>
#include <optional>

// Outside any namespace, as Q_INIT_RESOURCE requires. Calling it also keeps the linker
// from dropping the compiled-in schema out of the static library.
static void init_pelcap_cddl_resource()
{
    Q_INIT_RESOURCE(pelcap_cddl);
}

namespace quillark::pelcap {

namespace {

QString read_schema_text()
{
    const QByteArray overridePath = qgetenv("QUILLARK_PELCAP_CDDL");
    QString path;
    if (!overridePath.isEmpty()) {
        path = QFile::decodeName(overridePath);
    } else {
        init_pelcap_cddl_resource();
        path = QStringLiteral(":/quillark/pelcap/pelcap.cddl");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SchemaLoadError(QStringLiteral("Cannot open the schema %1: %2").arg(path, file.errorString()));
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SchemaLoadError(QStringLiteral("Cannot read the schema %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(text);
}

// Compiled at the first use. A failure keeps nothing, so the next call loads again.
CddlSchema pelcap_schema()
{
    static std::mutex mutex;
    static std::optional<CddlSchema> schema;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!schema)
        schema = CddlSchema::compile(read_schema_text());
    return *schema;
}

} // namespace

void validate_cbor(const QByteArray& encoded)
{
    pelcap_schema().validate(encoded);
}

} // namespace quillark::pelcap
