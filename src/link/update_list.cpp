/*
 * Turns image options into one ordered programming list and checks a baud rate given as text. The
 * options append to the same list one after another, so the order of the blocks is the order of
 * the entries. System and user images are tried as merged files first and become a single entry
 * when they are not. One entry point lets LinkError through, the other rewraps its text as
 * UpdateListError.
 */
#include "link/update_list.h"

#include "link/link_errors.h"

#include <QRegularExpression>

namespace quillark {

namespace {

// Adds the file's parts when it is merged; false when it is not. Throws LinkError when the file
// cannot be read.
bool add_if_merged(const QString& file, ProgrammingList& list)
{
    if (!is_merged_binary(file))
        return false;
    append_merged_files(file, list);
    return true;
}

} // namespace

ProgrammingList build_update_list_unwrapped(const ImageFileOptions& files)
{
    ProgrammingList list;
    if (!files.system_image.isEmpty() && !add_if_merged(files.system_image, list))
        list.push_back({ IMAGE_COMMAND_SYS_IMG, files.system_image });
    if (!files.user_app.isEmpty() && !add_if_merged(files.user_app, list))
        list.push_back({ IMAGE_COMMAND_USER_APP, files.user_app });
    if (!files.network_info.isEmpty())
        list.push_back({ IMAGE_COMMAND_NETWORK_INFO, files.network_info });
    // There is no command to send a plain file under here, so one that is not merged ends the
    // build instead of becoming a single entry.
    if (!files.merged.isEmpty() && !add_if_merged(files.merged, list))
        throw UpdateListError(QStringLiteral("Failed to extract files\n"));
    for (const auto& [command, file] : files.raw)
        list.push_back({ command, file });
    if (!files.test_image.isEmpty())
        list.push_back({ IMAGE_COMMAND_SYS_IMG, files.test_image });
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
        return qint32(115200);
    // Needed before the conversion, because toLongLong clears ok for malformed text and for
    // overflow alike. After this match a cleared ok means overflow.
    static const QRegularExpression decimal(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!decimal.match(text).hasMatch())
        return QStringLiteral("Failed to set baudrate, \"%1\" is not a decimal number\n").arg(text);
    bool ok = false;
    const qlonglong rate = text.toLongLong(&ok);
    const bool negative = text.startsWith(QLatin1Char('-'));
    // On overflow the sign picks the message: twenty nines are above the maximum, the same digits
    // after a minus are below the minimum.
    if ((ok && rate < 9600) || (!ok && negative))
        return QStringLiteral("Failed to set baudrate, minimum is 9600\n");
    if (!ok || rate > 921600)
        return QStringLiteral("Failed to set baudrate, maximum is 921600\n");
    return qint32(rate);
}

} // namespace quillark
