/*
 * Creates a throwaway certificate authority and a server certificate signed by it with the openssl
 * program, then loads the server's certificate and key for TLS test servers. The constructor's
 * order is fixed: signing needs the authority, the request and the extension file, and loading
 * needs the signed result. All files stay in m_dir. A failing step throws std::runtime_error, so
 * no half-built identity is handed out.
 */
#include "test_pki.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

namespace quillark::testing {

static void openssl(const QString& dir, const QStringList& args)
{
    QProcess proc;
    proc.setWorkingDirectory(dir);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(QStringLiteral("openssl"), args);
    // The output is merged so that the exception can carry openssl's own error text.
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0)
        throw std::runtime_error(
            "openssl " + args.join(' ').toStdString() + " failed: " + proc.readAll().toStdString());
}

static QByteArray read_file(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

TestPki::TestPki()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary directory");
    const QString dir = m_dir.path();
    const QStringList ec_key { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
    openssl(dir,
        QStringList { "req", "-x509" } + ec_key
            + QStringList { "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                "/CN=Quillark Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign" });
    openssl(dir,
        QStringList { "req" } + ec_key
            + QStringList { "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1" });
    {
        QFile ext(m_dir.filePath("server.ext"));
        if (!ext.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write server.ext");
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n");
    }
    openssl(dir,
        { "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
            "server.pem", "-days", "2", "-extfile", "server.ext" });

    m_identity.certificate = QSslCertificate(read_file(m_dir.filePath("server.pem")), QSsl::Pem);
    m_identity.key = QSslKey(read_file(m_dir.filePath("server.key")), QSsl::Ec, QSsl::Pem);
    if (m_identity.certificate.isNull() || m_identity.key.isNull())
        throw std::runtime_error("cannot load the test server certificate or key");
}

const TestPki& TestPki::shared()
{
    // Built on first use and then shared, which spares each test the openssl runs. If construction
    // throws, the next call tries again.
    static const TestPki pki;
    return pki;
}

} // namespace quillark::testing
