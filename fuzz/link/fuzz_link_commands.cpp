// The module's replies to the single-letter commands: a reply read by execute_cmd_read, the
// identity queries (get_id, get_regcode, get_version), the device log dump (read_log) and its
// purge (purge_log, counted or without limit); the first byte chooses. An identity handed out
// matches its pattern at its start, a purge ends with one of its outcomes, and the link sends
// nothing but the command.
#include "scripted_module.h"

#include <QRegularExpression>
#include <cstdlib>

using namespace quillark;

namespace {

void expect_match(const QString& pattern, const QString& reply)
{
    const QRegularExpression re(
        QStringLiteral("\\A(?:%1)").arg(pattern), QRegularExpression::UseUnicodePropertiesOption);
    if (!re.match(reply).hasMatch())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzing::ScriptedModule module(data + 1, size - 1);
    TarvexaModuleUpdate link = fuzzing::quiet_link(module);
    link.open_serial_port(QStringLiteral("scripted"), 115200);
    QByteArray command;
    try {
        switch (data[0] % 7) {
        case 0:
            command = "i\r\n";
            if (link.execute_cmd_read(command, 2).isEmpty())
                std::abort(); // a reply with nothing but line ends is a time-out
            break;
        case 1:
            command = COMMAND_ID;
            expect_match(RE_PATTERN_MODULE_ID, link.get_id());
            break;
        case 2:
            command = COMMAND_REGCODE;
            expect_match(RE_PATTERN_REGCODE, link.get_regcode());
            break;
        case 3:
            command = COMMAND_VERSION;
            link.get_version();
            break;
        case 4:
            command = COMMAND_LOG_DUMP;
            link.read_log(2);
            break;
        case 5:
            command = COMMAND_LOG_PURGE;
            link.purge_log(3);
            break;
        default:
            command = COMMAND_LOG_PURGE;
            if (link.purge_log(std::nullopt) == PurgeOutcome::NoAnswer)
                std::abort(); // without limit it asks until answered
            break;
        }
    } catch (const Stopped&) {
        if (!module.stopped())
            std::abort();
    } catch (const CommandTimeout&) {
        if (command != "i\r\n")
            std::abort();
    } catch (const LinkError&) {
        // "Failed to read ID", "Failed to read regcode", a dump that is not hexadecimal text
    }
    for (const QByteArray& w : module.written()) {
        if (w != command)
            std::abort();
    }
    return 0;
}
