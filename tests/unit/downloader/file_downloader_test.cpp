// FileDownloaderWorker against real HTTP and HTTPS servers on 127.0.0.1.
#include "local_http_server.h"
#include "qt_printers.h"
#include "test_env.h"
#include "test_files.h"
#include "test_images.h"
#include "test_pki.h"
#include "workers/file_downloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillark;
using namespace quillark::testing;

namespace {

// Runs FileDownloaderWorker threads against local servers with canned answers and checks three
// things together: the signals emitted, the requests the servers recorded, and the files left in a
// temporary directory. Most tests set up a server, aim a worker at it and call download(), which
// starts the thread, waits for it and returns the recorded signals as an Outcome. Cancelling tests
// act while the thread runs, through download()'s callback or by driving the worker themselves. A
// held or paused answer stays back until release_held(), and environment overrides are set before
// the worker is constructed.
const auto kHomeEnv = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

// One download, run to its end while the test thread waits.
struct Outcome {
    // Values in the order they were emitted. They can exceed 1.0 when the server gives no length.
    std::vector<double> progress;
    QStringList errors;
    // A count rather than a flag, so comparing it with 1 also catches a signal emitted twice.
    int completed = 0;
};

// The spies are attached before start(), or early signals would be lost. while_running is called
// on the test thread between start and wait; a failed ASSERT inside it leaves only the callback,
// so the worker is still waited for.
Outcome download(FileDownloaderWorker& worker, const std::function<void()>& while_running = {})
{
    QSignalSpy progress(&worker, &FileDownloaderWorker::progress);
    QSignalSpy errors(&worker, &FileDownloaderWorker::raisedError);
    QSignalSpy completed(&worker, &FileDownloaderWorker::completed);
    worker.start();
    if (while_running)
        while_running();
    // The limit turns a hang into a test failure. wait() runs no event loop, which is fine here
    // because QSignalSpy records through direct connections.
    EXPECT_TRUE(worker.wait(60000)) << "download did not end";
    Outcome run;
    for (const auto& args : progress)
        run.progress.push_back(args.at(0).toDouble());
    for (const auto& args : errors)
        run.errors << args.at(0).toString();
    run.completed = int(completed.count());
    return run;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own empty directory
// and no file at dest().
class FileDownloaderTest : public ::testing::Test {
protected:
    // Tests comparing entries() repeat this name as a literal, so the two must change together.
    QString dest() const { return m_dir.filePath("NetworkInfo.bin"); }
    // Every file in the destination's directory, temporary ones included.
    QStringList entries() const
    {
        // Without the Hidden and System flags, entryList() would skip dot files, and a leftover
        // temporary file with such a name would go unnoticed.
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    QTemporaryDir m_dir;
};

TEST_F(FileDownloaderTest, WritesBodyWithProgressAgainstContentLength)
{
    const QByteArray body = pattern(300000); // several chunks
    LocalHttpServer server([&](const RecordedRequest&) { return ok(body); });
    FileDownloaderWorker worker(nullptr, server.base_url() + "/n2/ModuleNetworkConfig", dest());
    const Outcome run = download(worker);

    EXPECT_EQ(read_file(dest()), body);
    EXPECT_EQ(run.completed, 1);
    EXPECT_TRUE(run.errors.isEmpty());
    // Two values at least, so that the loop below has a pair to compare.
    ASSERT_GE(run.progress.size(), 2u);
    EXPECT_DOUBLE_EQ(run.progress.back(), 1.0);
    // Strictly greater: a repeated value fails too, so each report has to stand for newly received
    // bytes.
    for (size_t i = 1; i < run.progress.size(); ++i)
        EXPECT_GT(run.progress[i], run.progress[i - 1]);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/n2/ModuleNetworkConfig");
    // No token was passed, so no Authorization header may be sent.
    EXPECT_TRUE(requests[0].header("Authorization").isNull());
}

TEST_F(FileDownloaderTest, WithoutContentLengthProgressIsRelativeToAssumedLength)
{
    const QByteArray body = pattern(200000);
    // The false leaves out Content-Length, so the worker can't know the total in advance.
    LocalHttpServer server([&](const RecordedRequest&) { return ok(body, false); });
    FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
    const Outcome run = download(worker);

    EXPECT_EQ(read_file(dest()), body);
    EXPECT_EQ(run.completed, 1);
    ASSERT_FALSE(run.progress.empty());
    // The divisor is the assumed length: 200000 / 132914 is about 1.505. The ratio is not capped
    // at 1.0, so whoever displays it has to cope with larger values.
    EXPECT_DOUBLE_EQ(run.progress.back(), 200000.0 / 132914.0);
    EXPECT_GT(run.progress.back(), 1.0);
}

TEST_F(FileDownloaderTest, EmptyBodyWritesEmptyFileWithoutProgress)
{
    {
        // Old content is put there first, so a size of 0 afterwards proves that an empty body
        // replaces the file. The inner scope closes the file, which flushes it before the worker
        // starts.
        QFile old(dest());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("stale content");
    }
    LocalHttpServer server([](const RecordedRequest&) { return ok({}); });
    FileDownloaderWorker worker(nullptr, server.base_url() + "/empty", dest());
    const Outcome run = download(worker);

    EXPECT_TRUE(QFile::exists(dest()));
    EXPECT_EQ(QFileInfo(dest()).size(), 0);
    EXPECT_EQ(run.completed, 1);
    // With no bytes received there is no ratio to report; completed is the only sign of the end.
    EXPECT_TRUE(run.progress.empty());
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST_F(FileDownloaderTest, ErrorStatusesMapToTheirTexts)
{
    // Different statuses share one text per class: 404 and 499 both give the "400" text, 503 gives
    // the "500" text. The number in the message is therefore not always the status received.
    const struct {
        int status;
        const char* text;
    } cases[] = {
        { 400, "400: File does not exist" },
        { 404, "400: File does not exist" },
        { 499, "400: File does not exist" },
        { 500, "500: Server error" },
        { 503, "500: Server error" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        LocalHttpServer server(
            [&](const RecordedRequest&) { return with_status(c.status, "<html>error page</html>"); });
        FileDownloaderWorker worker(nullptr, server.base_url() + "/missing", dest());
        const Outcome run = download(worker);
        EXPECT_EQ(run.errors, QStringList { c.text });
        EXPECT_EQ(run.completed, 0);
        // The error page in the response counts neither as progress nor as file content.
        EXPECT_TRUE(run.progress.empty());
        EXPECT_EQ(entries(), QStringList {}) << "no file under any name";
    }
}

TEST_F(FileDownloaderTest, FailuresLeaveAnExistingDestinationUntouched)
{
    const TestPki& pki = TestPki::shared();
    // Built without its own Content-Length so that the one appended next is the only one. It
    // promises 5000 bytes while 1000 are sent, hence "1000 of 5000" in the expected error.
    CannedResponse cut_short = ok(pattern(1000), false);
    cut_short.headers.append(qMakePair(QByteArray("Content-Length"), QByteArray("5000")));
    const struct {
        const char* what;
        CannedResponse response;
        bool tls;
        const char* error; // start of the error text
    } cases[] = {
        { "404", with_status(404, "not here"), false, "400: File does not exist" },
        { "503", with_status(503, "busy"), false, "500: Server error" },
        { "body cut short", cut_short, false,
            "The downloaded file is incomplete: the transfer ended after 1000 of 5000 bytes (" },
        { "untrusted certificate", ok(pattern(1000)), true, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so a case that damaged the file can't affect the next.
        write_file(dest(), "the image that was here");
        // Passing an identity makes the server speak HTTPS. The test CA is not registered with the
        // worker here, so the certificate case fails before any content arrives.
        LocalHttpServer server([&](const RecordedRequest&) { return c.response; },
            c.tls ? std::optional(pki.server_identity()) : std::nullopt);
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
        const Outcome run = download(worker);
        // Fatal, because the next line reads errors[0].
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].startsWith(c.error)) << run.errors[0].toStdString();
        EXPECT_EQ(run.completed, 0);
        EXPECT_EQ(read_file(dest()), "the image that was here");
        EXPECT_EQ(entries(), QStringList { "NetworkInfo.bin" }) << "no temporary file left";
    }
}

TEST_F(FileDownloaderTest, CancelBeforeTheRequestLeavesNoFileAndSendsNothing)
{
    LocalHttpServer server([](const RecordedRequest&) { return ok("data"); });
    FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
    // Called before start(): the cancel has to be remembered, and starting the thread must not
    // reset it.
    worker.cancel_download();
    const Outcome run = download(worker);

    EXPECT_FALSE(QFile::exists(dest()));
    EXPECT_TRUE(server.requests().empty());
    // A cancel is silent: neither completed nor an error is emitted.
    EXPECT_EQ(run.completed, 0);
    EXPECT_TRUE(run.errors.isEmpty());
}

TEST_F(FileDownloaderTest, CancelDuringTheRequestTakesEffectWithTheFirstChunk)
{
    for (bool content_length : { true, false }) {
        SCOPED_TRACE(content_length);
        // The last argument holds the answer until release_held(), which fixes the order: request
        // received, cancel, then first chunk. Both length variants run because they compute
        // progress differently.
        LocalHttpServer server(
            [&](const RecordedRequest&) { return ok(pattern(100000), content_length, true); });
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
        const Outcome run = download(worker, [&] {
            // Without this wait the cancel could come before the request is sent, which is the
            // case of the previous test.
            ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));
            worker.cancel_download();
            server.release_held();
        });

        EXPECT_FALSE(QFile::exists(dest()));
        EXPECT_EQ(run.completed, 0);
        EXPECT_TRUE(run.errors.isEmpty());
        EXPECT_TRUE(run.progress.empty());
    }
}

TEST_F(FileDownloaderTest, CancelDuringTheBodyLeavesNoPartialFile)
{
    for (const bool existing : { false, true }) {
        SCOPED_TRACE(existing ? "existing destination" : "no destination");
        // Both rounds use the same directory, so each begins from a known state.
        QFile::remove(dest());
        if (existing)
            write_file(dest(), "previous");
        CannedResponse slow = ok(pattern(300000));
        // The server stops after 100000 of 300000 bytes, so the download can't finish before the
        // cancel, and progress can't get past about 0.33.
        slow.pause_body_after = 100000;
        LocalHttpServer server([&](const RecordedRequest&) { return slow; });
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
        // Atomic because the lambda is connected without a context object and so runs on the
        // emitting thread, while the test thread reads the counter.
        std::atomic<int> written { 0 };
        QObject::connect(&worker, &FileDownloaderWorker::progress, [&](double) { ++written; });
        const Outcome run = download(worker, [&] {
            // Waits for the first reported chunk, so the cancel is sure to fall within the body.
            ASSERT_TRUE(QTest::qWaitFor([&] { return written.load() > 0; }, 30000));
            worker.cancel_download();
        });
        EXPECT_EQ(run.completed, 0);
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
        ASSERT_FALSE(run.progress.empty());
        EXPECT_LT(run.progress.back(), 1.0);
        EXPECT_EQ(entries(), existing ? QStringList { "NetworkInfo.bin" } : QStringList {});
        if (existing) {
            EXPECT_EQ(read_file(dest()), "previous");
        }
        // Released only after the checks, so the rest of the body can't arrive while the worker
        // runs.
        server.release_held();
    }
}

TEST_F(FileDownloaderTest, TransportAndFileFailuresCarryTheirText)
{
    {
        // Nothing listens on this port, so the connection is refused at once.
        FileDownloaderWorker worker(
            nullptr, QStringLiteral("http://127.0.0.1:%1/file").arg(closed_local_port()), dest());
        const Outcome run = download(worker);
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].contains("refused", Qt::CaseInsensitive)) << run.errors[0].toStdString();
        EXPECT_EQ(run.completed, 0);
    }
    {
        LocalHttpServer server([](const RecordedRequest&) { return ok("data"); });
        // The parent directory does not exist, so the file can't be created. The empty request
        // list below shows that the destination is opened before anything is sent.
        const QString unwritable = m_dir.filePath("no-such-dir/file.bin");
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", unwritable);
        const Outcome run = download(worker);
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].startsWith("Cannot write " + unwritable)) << run.errors[0].toStdString();
        EXPECT_TRUE(server.requests().empty());
    }
}

// A destination that a rename cannot replace is refused before anything is fetched, and left
// as it was: a device node, a FIFO (without blocking), a file with a second hard link.
TEST_F(FileDownloaderTest, DestinationsThatARenameCannotReplaceAreRefusedUnchanged)
{
    LocalHttpServer server([](const RecordedRequest&) { return ok("data"); });
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath("fifo")).constData(), 0600), 0);
    write_file(m_dir.filePath("linked"), "old");
    ASSERT_EQ(::link(QFile::encodeName(m_dir.filePath("linked")).constData(),
                  QFile::encodeName(m_dir.filePath("second-name")).constData()),
        0);
    const struct {
        QString destination;
        QString reason;
    } cases[] = {
        { "/dev/null", "a device node, not a regular file" },
        { m_dir.filePath("fifo"), "a FIFO, not a regular file" },
        { m_dir.filePath("linked"),
            "it has 2 hard links, and replacing it would part them; it was left as it was" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination.toStdString());
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", c.destination);
        const Outcome run = download(worker);
        EXPECT_EQ(run.errors, QStringList { "Cannot write " + c.destination + ": " + c.reason });
        EXPECT_EQ(run.completed, 0);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read_file(m_dir.filePath("second-name")), "old");
    EXPECT_EQ(entries(), (QStringList { "fifo", "linked", "second-name" }));
}

TEST_F(FileDownloaderTest, HttpsNeedsATrustedCertificate)
{
    const TestPki& pki = TestPki::shared();
    const QByteArray body = pattern(5000);
    LocalHttpServer server([&](const RecordedRequest&) { return ok(body); }, pki.server_identity());

    {
        // The test CA is not among the system's CAs: the server is refused.
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
        const Outcome run = download(worker);
        ASSERT_EQ(run.errors.size(), 1);
        EXPECT_TRUE(run.errors[0].contains("SSL", Qt::CaseInsensitive)) << run.errors[0].toStdString();
        EXPECT_EQ(run.completed, 0);
        // Checked before the second block, which sends a request to this same server.
        EXPECT_TRUE(server.requests().empty());
    }
    {
        // Adds the test CA for this block only; the same server and URL now succeed.
        ScopedEnv ca("QUILLARK_EXTRA_CA_FILE", pki.ca_file().toLocal8Bit());
        FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
        const Outcome run = download(worker);
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join("; ").toStdString();
        EXPECT_EQ(run.completed, 1);
        EXPECT_EQ(read_file(dest()), body);
    }
}

TEST_F(FileDownloaderTest, WithATokenAsksTheReleaseServiceFirst)
{
    const QByteArray body = pattern(1000);
    LocalHttpServer files([&](const RecordedRequest&) { return ok(body); });
    // The release service answers with the download URL as plain body text, here pointing at the
    // second server.
    LocalHttpServer releases(
        [&](const RecordedRequest&) { return ok((files.base_url() + "/signed/file?sig=abc").toUtf8()); });
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", releases.base_url().toUtf8());

    // With a token the location is a release key, not a URL; the worker looks up the URL first.
    FileDownloaderWorker worker(
        nullptr, "n2/ModuleNetworkConfig", dest(), QStringLiteral("eyJ.id-token.sig"));
    const Outcome run = download(worker);
    EXPECT_EQ(run.completed, 1);
    EXPECT_EQ(read_file(dest()), body);

    const auto lookup = releases.requests();
    ASSERT_EQ(lookup.size(), 1u);
    EXPECT_EQ(lookup[0].method, "GET");
    EXPECT_EQ(lookup[0].target, "/v1/release/n2/ModuleNetworkConfig");
    // The token is sent as it is, with no scheme word such as Bearer before it.
    EXPECT_EQ(lookup[0].header("Authorization"), "eyJ.id-token.sig");
    const auto fetch = files.requests();
    ASSERT_EQ(fetch.size(), 1u);
    EXPECT_EQ(fetch[0].target, "/signed/file?sig=abc");
    // The token must stay with the release service and not reach the server that holds the file.
    EXPECT_TRUE(fetch[0].header("Authorization").isNull());
}

TEST_F(FileDownloaderTest, ReleaseLookupErrorsMapAndCreateNoFile)
{
    // Lookup failures use the same texts as failures of the file itself: 403 reads as a missing
    // file, 502 as a server error.
    for (const auto& [status, text] :
        { std::pair { 403, "400: File does not exist" }, { 502, "500: Server error" } }) {
        SCOPED_TRACE(status);
        LocalHttpServer releases([&](const RecordedRequest&) { return with_status(status); });
        ScopedEnv host("QUILLARK_RELEASE_SERVICE", releases.base_url().toUtf8());
        FileDownloaderWorker worker(nullptr, "some/key", dest(), QStringLiteral("token"));
        const Outcome run = download(worker);
        EXPECT_EQ(run.errors, QStringList { text });
        EXPECT_FALSE(QFile::exists(dest()));
    }
}

// A server that accepts the request and never answers.
CannedResponse never_answers()
{
    // The answer is held until release_held(), which the tests using this call at their end.
    return ok("too late", true, /*hold=*/true);
}

// Drives the worker directly, since download() waits up to 60 seconds and a much shorter limit is
// the point here.
TEST_F(FileDownloaderTest, CancelAbortsARequestThatGetsNoAnswer)
{
    LocalHttpServer server([](const RecordedRequest&) { return never_answers(); });
    write_file(dest(), "previous");
    FileDownloaderWorker worker(nullptr, server.base_url() + "/file", dest());
    QSignalSpy errors(&worker, &FileDownloaderWorker::raisedError);
    QSignalSpy completed(&worker, &FileDownloaderWorker::completed);
    worker.start();
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));
    worker.cancel_download();
    // Waits far below the stall limit: only an abort of the request ends the thread this soon.
    EXPECT_TRUE(worker.wait(10000)) << "the cancel waited for an answer";
    EXPECT_EQ(errors.count(), 0);
    EXPECT_EQ(completed.count(), 0);
    EXPECT_EQ(read_file(dest()), "previous");
    EXPECT_EQ(entries(), QStringList { "NetworkInfo.bin" });
    server.release_held();
    // Should the wait above time out, the released answer lets the thread end before the worker is
    // destroyed.
    worker.wait();
}

TEST_F(FileDownloaderTest, DestroyingTheWorkerStopsARunningDownload)
{
    LocalHttpServer server([](const RecordedRequest&) { return never_answers(); });
    {
        // The parent owns the worker, so deleting the parent runs the worker's destructor while
        // its request is still open. No cancel is called: the destructor has to stop the thread
        // itself.
        auto* parent = new QObject;
        auto* worker = new FileDownloaderWorker(parent, server.base_url() + "/file", dest());
        worker->start();
        ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));
        QElapsedTimer clock;
        clock.start();
        delete parent; // as the window does on close; must neither abort the process nor hang
        EXPECT_LT(clock.elapsed(), 10000);
    }
    EXPECT_EQ(entries(), QStringList {});
    server.release_held();
}

TEST_F(FileDownloaderTest, StallLimitEndsASilentServerWithATimeOut)
{
    LocalHttpServer silent([](const RecordedRequest&) { return never_answers(); });
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", silent.base_url().toUtf8());
    // Replaces the default stall limit, so the test ends quickly. 300 ms appears as "0.3 s" in the
    // expected error.
    const FileDownloaderTiming quick { std::chrono::milliseconds(300) };
    // The file itself, and the release lookup that comes before it with a token.
    for (const bool release : { false, true }) {
        SCOPED_TRACE(release);
        FileDownloaderWorker worker(nullptr,
            release ? QStringLiteral("n2/file") : silent.base_url() + "/file", dest(),
            release ? std::optional<QString>("token") : std::nullopt, quick);
        // Nobody cancels or releases the answer here, so only the stall limit can end the run.
        const Outcome run = download(worker);
        EXPECT_EQ(run.errors, QStringList { "Timed out: the server sent nothing for 0.3 s" });
        EXPECT_EQ(run.completed, 0);
        EXPECT_EQ(entries(), QStringList {});
    }
    silent.release_held();
}

TEST_F(FileDownloaderTest, FollowsARedirectToAnAllowedAddress)
{
    LocalHttpServer files([](const RecordedRequest&) { return ok("moved content"); });
    // Both servers are on this computer, so plain HTTP is allowed for the redirect target as well.
    LocalHttpServer redirecting([&](const RecordedRequest&) {
        CannedResponse moved = with_status(302, {}, "Found");
        moved.headers.append(qMakePair(QByteArray("Location"), (files.base_url() + "/new").toUtf8()));
        return moved;
    });
    FileDownloaderWorker worker(nullptr, redirecting.base_url() + "/old", dest());
    const Outcome run = download(worker);
    EXPECT_EQ(run.errors, QStringList {});
    EXPECT_EQ(read_file(dest()), "moved content");
}

TEST_F(FileDownloaderTest, RefusesPlainHttpOffThisComputerAndDotDotKeys)
{
    LocalHttpServer redirecting([](const RecordedRequest& r) {
        CannedResponse moved = with_status(302, {}, "Found");
        moved.headers.append(qMakePair(QByteArray("Location"), "http://files.example.com" + r.target));
        return moved;
    });
    // Lives outside the loop, so its recorded requests cover all cases. The URL it returns has a
    // query, but the expected error stops at /signed: query parameters are kept out of messages.
    LocalHttpServer releases(
        [](const RecordedRequest&) { return ok("http://files.example.com/signed?sig=s3cret"); });
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", releases.base_url().toUtf8());

    // A row with a token gives a release key as location, one without gives a URL. The encoded row
    // shows that %2e%2E counts as dot-dot, while the message quotes the key as it was passed.
    const struct {
        const char* what;
        QString location;
        std::optional<QString> token;
        QString error;
    } cases[] = {
        { "plain http URL", "http://files.example.com/n2/file", std::nullopt,
            "Refused plain http to another computer (https is required): http://files.example.com/n2/file" },
        { "redirect to plain http", redirecting.base_url() + "/n2/file", std::nullopt,
            "Refused a redirect from " + redirecting.base_url()
                + "/n2/file to http://files.example.com/n2/file" },
        { "release location", "n2/file", QString("token"),
            "Refused plain http to another computer (https is required): http://files.example.com/signed" },
        { "dot-dot key", "n2/../admin/users", QString("token"),
            "Invalid release file key: n2/../admin/users" },
        { "encoded dot-dot key", "n2/%2e%2E/admin", QString("token"),
            "Invalid release file key: n2/%2e%2E/admin" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FileDownloaderWorker worker(nullptr, c.location, dest(), c.token);
        const Outcome run = download(worker);
        // The whole list is compared, so a refusal must raise exactly one error with exactly this
        // text.
        EXPECT_EQ(run.errors, QStringList { c.error });
        EXPECT_EQ(run.completed, 0);
        EXPECT_EQ(entries(), QStringList {});
    }
    // The dot-dot keys never reached the release service.
    for (const auto& r : releases.requests())
        EXPECT_EQ(r.target, "/v1/release/n2/file");
}

} // namespace
