// Servers that misbehave on purpose: one that accepts the connection and never answers, and
// ones whose answer is far larger than any answer of its kind (announced, or sent without end).
// Every request ends at its stall limit or its size limit, with a clear error, in the library
// and in quillark-login; and the identity provider's texts reach the terminal escaped.
#include "child_memory.h"
#include "child_process.h"
#include "cloud/http_client.h"
#include "cloud/service_settings.h"
#include "cloud/tarvexa_auth.h"
#include "cloud/tarvexa_download.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

enum class Behaviour {
    Silent, // reads the request, then sends nothing
    Endless, // a 200 answer without a length whose body never ends
    HugeLength, // a 200 answer announcing a terabyte, then nothing
    Fixed, // the given bytes, then closes
};

// Lives on the server's thread.
class RawCore : public QTcpServer {
public:
    RawCore(Behaviour behaviour, QByteArray fixed, std::atomic<qint64>& sent, std::atomic<int>& closed)
        : m_behaviour(behaviour)
        , m_fixed(std::move(fixed))
        , m_sent(sent)
        , m_closed(closed)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { on_data(socket); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 n) {
            m_sent += n;
            if (m_behaviour == Behaviour::Endless)
                top_up(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closed; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void on_data(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0 || m_answered.contains(socket))
            return;
        const qsizetype at = request.toLower().indexOf("content-length:");
        const qsizetype length
            = at < 0 ? 0 : request.mid(at + 15, request.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (request.size() < end + 4 + length)
            return;
        m_answered.insert(socket);
        switch (m_behaviour) {
        case Behaviour::Silent:
            break;
        case Behaviour::Endless:
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/x-amz-json-1.1\r\nConnection: close\r\n\r\n{");
            top_up(socket);
            break;
        case Behaviour::HugeLength:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/x-amz-json-1.1\r\n"
                          "Content-Length: 1099511627776\r\n\r\n{\"a\":\"");
            break;
        case Behaviour::Fixed:
            socket->write(m_fixed);
            socket->disconnectFromHost();
            break;
        }
    }

    // Keeps a little queued, as a fast server on a fast link does, without ever ending.
    static void top_up(QTcpSocket* socket)
    {
        static const QByteArray piece(64 * 1024, 'x');
        while (
            socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * piece.size())
            socket->write(piece);
    }

    Behaviour m_behaviour;
    QByteArray m_fixed;
    std::atomic<qint64>& m_sent;
    std::atomic<int>& m_closed;
    QHash<QTcpSocket*, QByteArray> m_requests;
    QSet<QTcpSocket*> m_answered;
};

// An HTTP server on 127.0.0.1 with one behaviour, on a thread of its own so that the blocking
// client (or a child process) can talk to it.
class RawHttpServer {
public:
    explicit RawHttpServer(Behaviour behaviour, QByteArray fixed = {})
    {
        m_thread.start();
        m_core = new RawCore(behaviour, std::move(fixed), m_sent, m_closed);
        m_core->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_core,
            [this] {
                m_core->listen(QHostAddress::LocalHost);
                m_port = m_core->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~RawHttpServer()
    {
        QMetaObject::invokeMethod(
            m_core, [this] { delete m_core; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    qint64 bytes_sent() const { return m_sent.load(); }
    // Connections the other side has closed.
    int connections_closed() const { return m_closed.load(); }
    // Waits until `n` connections have been closed by the other side; false after `timeout`.
    bool wait_closed(int n, std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_closed.load() < n) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    QThread m_thread;
    RawCore* m_core = nullptr;
    quint16 m_port = 0;
    std::atomic<qint64> m_sent { 0 };
    std::atomic<int> m_closed { 0 };
};

template <typename Error, typename F> QString error_of(F&& request)
{
    try {
        request();
    } catch (const Error& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("another error: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("no error");
}

TEST(HttpLimits, ASilentServerEndsTheRequestAtItsStallLimit)
{
    RawHttpServer silent(Behaviour::Silent);
    const QUrl url(silent.base_url() + "/x");
    cloud::RequestControl control;
    control.stall_limit = 200ms;
    EXPECT_EQ(error_of<cloud::StallError>([&] { cloud::http_get(url, {}, control); }),
        "Timed out: the server sent nothing for 0.2 s");
    EXPECT_EQ(error_of<cloud::StallError>([&] { cloud::http_post(url, {}, "{}", control); }),
        "Timed out: the server sent nothing for 0.2 s");
    EXPECT_EQ(error_of<cloud::StallError>([&] { cloud::http_get_stream(url, {}, {}, control); }),
        "Timed out: the server sent nothing for 0.2 s");

    // A request that sets no limit has the configured one.
    const ScopedEnv configured(cloud::REQUEST_STALL_LIMIT_KEY.env, "300");
    EXPECT_EQ(error_of<cloud::StallError>([&] { cloud::http_get(url); }),
        "Timed out: the server sent nothing for 0.3 s");
}

// A stop from another thread ends a request the server holds, long before its stall limit, and
// a request whose stop came first is not sent.
TEST(HttpLimits, AStopEndsTheRequestItIsGiven)
{
    RawHttpServer silent(Behaviour::Silent);
    const QUrl url(silent.base_url() + "/x");
    StopSource stop;
    cloud::RequestControl control;
    control.stall_limit = 30s;
    control.stop = stop.token();
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        stop.request_stop();
    });
    EXPECT_THROW(cloud::http_get_stream(url, {}, {}, control), Stopped);
    stopper.join();

    // A server that would answer at once.
    RawHttpServer answering(Behaviour::Fixed, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const QUrl answered(answering.base_url() + "/x");
    EXPECT_EQ(cloud::http_get(answered, {}, {}).body, "ok");
    EXPECT_THROW(cloud::http_get(answered, {}, control), Stopped);
    EXPECT_THROW(cloud::http_post(answered, {}, "{}", control), Stopped);
}

TEST(HttpLimits, EveryRequestHasAStallLimitByDefault)
{
    EXPECT_EQ(cloud::load_service_settings().request_stall_limit, 30s);
    // Nothing a setting says can take the limit away.
    for (const QByteArray value : { "0", "-5", "soon", "" }) {
        const ScopedEnv configured(cloud::REQUEST_STALL_LIMIT_KEY.env, value);
        EXPECT_EQ(cloud::load_service_settings().request_stall_limit, 30s) << value.constData();
    }
}

// The limit holds whether the server announces the size or just keeps sending; the client takes
// no more than the limit and stops the server soon after.
TEST(HttpLimits, AnAnswerLargerThanItsKindIsRefused)
{
    constexpr qint64 LIMIT = 256 * 1024;
    for (const Behaviour behaviour : { Behaviour::Endless, Behaviour::HugeLength }) {
        SCOPED_TRACE(int(behaviour));
        RawHttpServer server(behaviour);
        const QUrl url(server.base_url() + "/answer");
        const QString refused = "The answer from " + server.base_url()
            + "/answer is larger than 256 KiB, "
              "more than this request takes";
        cloud::RequestControl control;
        control.max_body_bytes = LIMIT;
        EXPECT_EQ(
            error_of<cloud::AnswerTooLarge>([&] { cloud::http_post(url, {}, "{}", control); }), refused);

        qint64 handed_on = 0;
        cloud::StreamCallbacks callbacks;
        callbacks.on_chunk = [&](const QByteArray& chunk) { handed_on += chunk.size(); };
        EXPECT_EQ(
            error_of<cloud::AnswerTooLarge>([&] { cloud::http_get_stream(url, {}, callbacks, control); }),
            refused);
        EXPECT_LE(handed_on, LIMIT);
        // The client hangs up on both answers rather than draining them: the endless one would
        // otherwise never end. (How much a local server pushes before that depends on the
        // scheduler, so it is not counted here; the memory a refusing program holds is bounded
        // in the quillark-login case below.)
        EXPECT_TRUE(server.wait_closed(2, 20s))
            << server.connections_closed() << " of 2 closed, " << server.bytes_sent() << " bytes sent";
    }
    // Without a limit of its own, an answer held in memory has the general one.
    RawHttpServer endless(Behaviour::Endless);
    EXPECT_TRUE(error_of<cloud::AnswerTooLarge>([&] {
        cloud::http_get(QUrl(endless.base_url()));
    }).contains("larger than 1 MiB"));
}

// Downloads stream to a file with a bound of their own; the release lookup, an address, has a
// small one whatever the caller allows. A refused download leaves the file as it was.
TEST(HttpLimits, DownloadsAndLookupsHaveTheirOwnBounds)
{
    RawHttpServer endless(Behaviour::Endless);
    QTemporaryDir dir;
    const QString output = dir.filePath("release.bin");
    write_file(output, "the previous release");
    EXPECT_TRUE(error_of<cloud::AnswerTooLarge>([&] {
        tarvexa_download::download_file(endless.base_url() + "/file", output);
    }).contains("larger than 64 MiB"));
    EXPECT_EQ(read_file(output), "the previous release");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { "release.bin" });

    const ScopedEnv service(cloud::RELEASE_SERVICE_KEY.env, endless.base_url().toUtf8());
    cloud::RequestControl generous;
    generous.max_body_bytes = 1024 * 1024 * 1024;
    EXPECT_TRUE(error_of<cloud::AnswerTooLarge>([&] {
        tarvexa_download::get_download_url("id", "fw/1.bin", generous);
    }).contains("larger than 64 KiB"));
}

class LoginAgainstServer : public ::testing::Test {
protected:
    struct Outcome {
        BoundedRun run;
        int exit_code = -1;
        QByteArray err;
    };
    static Outcome login(const QString& endpoint, const QByteArray& stall_ms = {})
    {
        ChildProcess child;
        child.environment().insert("QUILLARK_IDENTITY_ENDPOINT", endpoint);
        if (!stall_ms.isEmpty())
            child.environment().insert(cloud::REQUEST_STALL_LIMIT_KEY.env, QString::fromLatin1(stall_ms));
        child.start(qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR") ? QStringLiteral(QUILLARK_LOGIN_PROGRAM)
                                                                    : bin_path("quillark-login"),
            {});
        child.write_stdin("ada\ncorrect horse\n");
        child.close_stdin();
        Outcome o;
        o.run = wait_within_memory(child, 256 * 1024 * SANITIZER_MEMORY_FACTOR, 30s);
        o.exit_code = child.exit_code();
        o.err = child.all_stderr();
        return o;
    }
    void SetUp() override { tarvexa_auth::clear_cached_token(); }
};

TEST_F(LoginAgainstServer, EndsWithAClearErrorWhenTheProviderStallsOrFloods)
{
    RawHttpServer silent(Behaviour::Silent);
    Outcome o = login(silent.base_url(), "300");
    ASSERT_TRUE(o.run.ended);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(o.err.endsWith("Password: Timed out: the server sent nothing for 0.3 s\n"))
        << o.err.constData();

    RawHttpServer endless(Behaviour::Endless);
    o = login(endless.base_url());
    ASSERT_TRUE(o.run.ended) << "peak " << o.run.peak_kib << " KiB";
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_TRUE(o.err.contains("is larger than 256 KiB")) << o.err.constData();
    EXPECT_FALSE(tarvexa_auth::exists_cached_token());
}

// The provider's message is data: an escape sequence in it (here one that sets the terminal's
// title and one that clears the screen) is shown, not obeyed.
TEST_F(LoginAgainstServer, TheProvidersErrorTextIsShownEscaped)
{
    const QByteArray body
        = R"({"__type":"NotAuthorizedException","message":"\u001b]0;owned\u0007\u001b[2JIncorrect username or password."})";
    RawHttpServer provider(Behaviour::Fixed,
        "HTTP/1.1 400 Bad Request\r\nContent-Type: application/x-amz-json-1.1\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    const Outcome o = login(provider.base_url());
    ASSERT_TRUE(o.run.ended);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_FALSE(o.err.contains('\x1b')) << o.err.toHex().constData();
    EXPECT_FALSE(o.err.contains('\x07'));
    EXPECT_TRUE(o.err.endsWith(
        "NotAuthorizedException; 400; \\x1b]0;owned\\x07\\x1b[2JIncorrect username or password.\n"))
        << o.err.constData();
}

} // namespace
