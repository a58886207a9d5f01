// Windows: Qt writes (an overlapped WriteFile on its own handle, which a second writer must
// not race), and FlushFileBuffers waits until the driver has sent its queue, as tcdrain does.
// Written against the documented Win32 API and compiled with MinGW-w64; not run here, see
// docs/porting.md.
#include "link/serial_port.h"

#include <QSerialPort>
#include <windows.h>

namespace quillark {

bool SerialPort::write_direct(const QByteArray& bytes)
{
    Q_UNUSED(bytes);
    return false;
}

void SerialPort::drain()
{
    FlushFileBuffers(m_port->handle());
}

} // namespace quillark
