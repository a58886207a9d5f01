#pragma once
// Run-time binding to the FTDI D2XX library, used only to pulse the reset of "G2" boards.
// The library is optional: when it cannot be loaded the caller asks the user to reset by hand.
// Only the four entry points we use are declared here, from their documented C signatures.
#include <QString>
#include <cstdint>
#include <memory>

namespace quillark {

class D2xxLibrary {
public:
    using Handle = void*;
    using Status = std::uint32_t; // FT_STATUS; FT_OK is 0
    static constexpr Status OK = 0;

    // $QUILLARK_D2XX_LIBRARY when set, else the platform's usual name of the library.
    static QString default_path();
    // Loads the library and resolves the four functions; nullptr when any of that fails.
    static std::unique_ptr<D2xxLibrary> load(const QString& path);

    ~D2xxLibrary();

    Status open(int index, Handle* handle) const;
    // Description string of an open device (up to its first NUL), and its serial number when
    // `serial` is given.
    Status description(Handle handle, QByteArray* description, QByteArray* serial = nullptr) const;
    Status set_bit_mode(Handle handle, std::uint8_t mask, std::uint8_t mode) const;
    Status close(Handle handle) const;

private:
    struct Impl;
    explicit D2xxLibrary(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillark
