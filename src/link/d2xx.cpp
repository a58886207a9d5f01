/*
 * Loads the FTDI library at run time and forwards each call through a function pointer resolved by
 * name. load() hands out an object only when all four pointers are set, so the other methods call
 * them unchecked. A caller opens a device by index, passes the handle to the description and
 * bit-mode calls, and closes it itself, since nothing here tracks open handles.
 */
#include "link/d2xx.h"

#include <QByteArray>
#include <QLibrary>
#include <cstring>

namespace quillark {

namespace {
// FT_Open(int, FT_HANDLE*), FT_GetDeviceInfo(FT_HANDLE, FT_DEVICE*, DWORD*, char* serial,
// char* description, void*), FT_SetBitMode(FT_HANDLE, UCHAR mask, UCHAR mode), FT_Close(FT_HANDLE).
// The numeric out-parameters are given 8 bytes of room, enough for either width the library
// may use on a platform.
#if defined(_WIN32) && !defined(_WIN64)
#define QUILLARK_D2XX_CALL __stdcall
#else
#define QUILLARK_D2XX_CALL
#endif
using OpenFn = unsigned long(QUILLARK_D2XX_CALL*)(int, void**);
using InfoFn = unsigned long(QUILLARK_D2XX_CALL*)(void*, void*, void*, char*, char*, void*);
using BitModeFn = unsigned long(QUILLARK_D2XX_CALL*)(void*, unsigned char, unsigned char);
using CloseFn = unsigned long(QUILLARK_D2XX_CALL*)(void*);
} // namespace

struct D2xxLibrary::Impl {
    QLibrary lib;
    OpenFn open = nullptr;
    InfoFn info = nullptr;
    BitModeFn bitMode = nullptr;
    CloseFn close = nullptr;
};

QString D2xxLibrary::default_path()
{
    const QString configured = qEnvironmentVariable("QUILLARK_D2XX_LIBRARY");
    // A variable set to an empty string counts as unset.
    if (!configured.isEmpty())
        return configured;
#if defined(Q_OS_WIN)
    return QStringLiteral("ftd2xx");
#else
    return QStringLiteral("libftd2xx");
#endif
}

std::unique_ptr<D2xxLibrary> D2xxLibrary::load(const QString& path)
{
    auto impl = std::make_unique<Impl>();
    impl->lib.setFileName(path);
    // QLibrary tries the platform's prefixes and suffixes, so the bare name ftd2xx finds
    // ftd2xx.dll on Windows.
    if (!impl->lib.load())
        return nullptr;
    impl->open = reinterpret_cast<OpenFn>(impl->lib.resolve("FT_Open"));
    impl->info = reinterpret_cast<InfoFn>(impl->lib.resolve("FT_GetDeviceInfo"));
    impl->bitMode = reinterpret_cast<BitModeFn>(impl->lib.resolve("FT_SetBitMode"));
    impl->close = reinterpret_cast<CloseFn>(impl->lib.resolve("FT_Close"));
    if (!impl->open || !impl->info || !impl->bitMode || !impl->close)
        return nullptr;
    // The constructor is private, so make_unique can't reach it.
    return std::unique_ptr<D2xxLibrary>(new D2xxLibrary(std::move(impl)));
}

D2xxLibrary::D2xxLibrary(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

// Defined here because unique_ptr needs the complete Impl to delete it.
D2xxLibrary::~D2xxLibrary() = default;

// Only the low 32 bits carry the status, whatever width the library returns.
static D2xxLibrary::Status status_of(unsigned long s)
{
    return D2xxLibrary::Status(s & 0xFFFFFFFFu);
}

D2xxLibrary::Status D2xxLibrary::open(int index, Handle* handle) const
{
    *handle = nullptr;
    return status_of(m_impl->open(index, handle));
}

// Both strings are written whatever the status, so check it before using them. The buffers start
// zeroed and yield empty strings if the library writes nothing.
D2xxLibrary::Status D2xxLibrary::description(
    Handle handle, QByteArray* description, QByteArray* serial_number) const
{
    std::uint64_t type = 0;
    std::uint64_t id = 0;
    char serial[64] = {};
    char desc[128] = {};
    const Status s = status_of(m_impl->info(handle, &type, &id, serial, desc, nullptr));
    // Makes strlen stop inside the buffer even if the library filled all 128 bytes.
    desc[sizeof desc - 1] = '\0';
    *description = QByteArray(desc, qsizetype(std::strlen(desc)));
    if (serial_number) {
        serial[sizeof serial - 1] = '\0';
        *serial_number = QByteArray(serial, qsizetype(std::strlen(serial)));
    }
    return s;
}

D2xxLibrary::Status D2xxLibrary::set_bit_mode(Handle handle, std::uint8_t mask, std::uint8_t mode) const
{
    return status_of(m_impl->bitMode(handle, mask, mode));
}

D2xxLibrary::Status D2xxLibrary::close(Handle handle) const
{
    return status_of(m_impl->close(handle));
}

} // namespace quillark
