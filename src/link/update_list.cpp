#include "link/update_list.h"

#include "link/image_file.h"
#include "link/serial_port.h"

#include <QRegularExpression>

namespace quillark {

namespace {

// Reads the image once; a merged file adds its parts, anything else one entry over its bytes.
// Throws ImageFileError when the file cannot be programmed.
void add_image(const QString& command, const QString& file, bool may_be_merged, ProgrammingList& list)
{
    const QByteArray bytes = read_image_file(file);
    if (may_be_merged && is_merged_image(bytes))
        append_merged_parts(file, bytes, list);
    else
        list.push_back({ command, file, image_stream(bytes) });
}

} // namespace

ProgrammingList build_update_list_unwrapped(const ImageFileOptions& files)
{
    ProgrammingList list;
    if (!files.system_image.isEmpty())
        add_image(IMAGE_COMMAND_SYS_IMG, files.system_image, true, list);
    if (!files.user_app.isEmpty())
        add_image(IMAGE_COMMAND_USER_APP, files.user_app, true, list);
    if (!files.network_info.isEmpty())
        add_image(IMAGE_COMMAND_NETWORK_INFO, files.network_info, false, list);
    if (!files.merged.isEmpty()) {
        const QByteArray bytes = read_image_file(files.merged);
        if (!is_merged_image(bytes))
            throw UpdateListError(QStringLiteral("Failed to extract files\n"));
        append_merged_parts(files.merged, bytes, list);
    }
    for (const auto& [command, file] : files.raw)
        add_image(command, file, false, list);
    if (!files.test_image.isEmpty())
        add_image(IMAGE_COMMAND_SYS_IMG, files.test_image, false, list);
    return list;
}

ProgrammingList build_update_list(const ImageFileOptions& files)
{
    try {
        return build_update_list_unwrapped(files);
    } catch (const LinkError& e) {
        throw UpdateListError(QLatin1Char('\n') + e.text() + QLatin1Char('\n'));
    }
}

std::variant<qint32, QString> parse_baud_rate(const QString& value)
{
    const QString text = value.trimmed();
    if (text.isEmpty())
        return DEFAULT_BAUD_RATE;
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!decimal.match(text).hasMatch())
        return QStringLiteral("Failed to set baudrate, \"%1\" is not a decimal number\n").arg(text);
    bool ok = false;
    const qlonglong rate = text.toLongLong(&ok);
    const bool negative = text.startsWith(QLatin1Char('-'));
    if ((ok && rate < 9600) || (!ok && negative))
        return QStringLiteral("Failed to set baudrate, minimum is 9600\n");
    if (!ok || rate > 921600)
        return QStringLiteral("Failed to set baudrate, maximum is 921600\n");
    return qint32(rate);
}

} // namespace quillark
