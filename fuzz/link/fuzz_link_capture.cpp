// The module's replies to the capture: capture_bootloader (three "U" with their reply lines,
// then a new port after the reset and "U" until a banner or "Unknown"), or, when the first
// byte is odd, wait_for_bootloader (a tool that cannot reset the board). Whatever the module
// says, the capture ends: captured, "failed to connect to the board", or stopped once the
// script is over. The link sends nothing but "U" meanwhile.
#include "scripted_module.h"

#include <cstdlib>

using namespace quillark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzzing::ScriptedModule module(data + 1, size - 1);
    TarvexaModuleUpdate link = fuzzing::quiet_link(module);
    const QString port = QStringLiteral("scripted");
    try {
        link.open_serial_port(port, 115200);
        if (data[0] & 1)
            link.wait_for_bootloader();
        else
            link.capture_bootloader(port, 115200);
    } catch (const Stopped&) {
        if (!module.stopped())
            std::abort();
    } catch (const LinkError& e) {
        if (e.text() != QLatin1String("failed to connect to the board"))
            std::abort();
    }
    for (const QByteArray& w : module.written()) {
        if (w != COMMAND_AUTOBAUD)
            std::abort();
    }
    return 0;
}
