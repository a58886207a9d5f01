#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1, made with the
// openssl program in a private temporary directory.
#include "local_http_server.h"

#include <QString>
#include <QTemporaryDir>

namespace quillark::testing {

class TestPki {
public:
    TestPki(); // throws when openssl fails
    QString ca_file() const { return m_dir.filePath("ca.pem"); }
    TlsIdentity server_identity() const { return m_identity; }
    // The same process, once per test program.
    static const TestPki& shared();

private:
    QTemporaryDir m_dir;
    TlsIdentity m_identity;
};

} // namespace quillark::testing
