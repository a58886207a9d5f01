// Release download client and service settings against local HTTP and HTTPS servers.
#include "cloud/http_client.h"
#include "cloud/service_settings.h"
#include "cloud/tarvexa_download.h"
#include "local_http_server.h"
#include "test_env.h"
#include "test_files.h"
#include "test_pki.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillark;
using namespace quillark::testing;

namespace {

// Each layer overrides the one before: built-in defaults, then the settings store, then the
// environment. The first part relies on the temporary HOME having no stored services.
TEST(ServiceSettings, DefaultsThenSettingsStoreThenEnvironment)
{
    cloud::ServiceSettings s = cloud::load_service_settings();
    EXPECT_EQ(s.static_file_host, "https://static.tarvexa.com");
    EXPECT_EQ(s.release_service, "https://releases.tarvexa.com");
    EXPECT_EQ(s.web_portal, "https://portal.tarvexa.com");
    EXPECT_EQ(s.identity_endpoint, "");
    EXPECT_EQ(s.region, "us-east-1");
    EXPECT_EQ(s.app_client_id, "7rwpt3kdy9vbn2hqzx5cmfa8ue");
    EXPECT_EQ(s.extra_ca_file, "");

    {
        // The block ends the life of the store object, which writes its values out, before the
        // settings are loaded again.
        QSettings store("Tarvexa", "Quillark");
        store.setValue("services/release_service", "https://staging-releases.example");
        store.setValue("services/identity_region", "eu-west-1");
    }
    s = cloud::load_service_settings();
    EXPECT_EQ(s.release_service, "https://staging-releases.example");
    EXPECT_EQ(s.region, "eu-west-1");
    {
        // The store still holds the staging address at this point, so the result shows that the
        // environment wins over it.
        ScopedEnv env("QUILLARK_RELEASE_SERVICE", "https://127.0.0.1:8443");
        EXPECT_EQ(cloud::load_service_settings().release_service, "https://127.0.0.1:8443");
    }
    // The store outlives this test, so its entries are removed for the sake of the tests that
    // expect defaults.
    QSettings("Tarvexa", "Quillark").remove("services");
    EXPECT_EQ(cloud::load_service_settings().release_service, "https://releases.tarvexa.com");
}

TEST(ServiceSettings, BaseUrlsMustBeHttpsExceptOnLoopback)
{
    const struct {
        const char* value;
        const char* base; // nullptr: refused
    } cases[] = {
        { "https://releases.example.com", "https://releases.example.com" },
        { "https://releases.example.com/api/", "https://releases.example.com/api" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://localhost:9000", "http://localhost:9000" },
        { "http://[::1]:9000", "http://[::1]:9000" },
        { "http://releases.example.com", nullptr },
        { "http://10.0.0.1", nullptr },
        { "ftp://releases.example.com", nullptr },
        { "https://releases.example.com/?key=1", nullptr },
        { "https://user:pw@releases.example.com", nullptr },
        { "releases.example.com", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.base)
            EXPECT_EQ(cloud::checked_base_url("test", c.value).toString(), c.base);
        else
            EXPECT_THROW(cloud::checked_base_url("test", c.value), cloud::SettingsError);
    }
}

TEST(ServiceSettings, FixedPathsOnTheConfiguredHosts)
{
    EXPECT_EQ(cloud::static_file_url("/n2/ModuleNetworkConfig").toString(),
        "https://static.tarvexa.com/n2/ModuleNetworkConfig");
    EXPECT_EQ(cloud::web_portal_url("/binaries").toString(), "https://portal.tarvexa.com/binaries");
    // The base ends in a slash and the path begins with one, yet the result has a single slash:
    // "/mirror/" and "/access_nodes/..." give "/mirror/access_nodes/...".
    ScopedEnv files("QUILLARK_STATIC_FILE_HOST", "http://127.0.0.1:8080/mirror/");
    EXPECT_EQ(cloud::static_file_url("/access_nodes/r10/DefaultNetworkInfo").toString(),
        "http://127.0.0.1:8080/mirror/access_nodes/r10/DefaultNetworkInfo");
    ScopedEnv portal("QUILLARK_WEB_PORTAL", "http://portal.example");
    EXPECT_THROW(cloud::web_portal_url("/binaries"), cloud::SettingsError);
}

class ReleaseClientTest : public ::testing::Test {
protected:
    const TestPki& pki = TestPki::shared();
    // Must stay below pki, which its initializer uses, as members are initialized in order of
    // declaration. Each test thus trusts the test authority, and the old value returns when the
    // fixture goes.
    ScopedEnv ca { "QUILLARK_EXTRA_CA_FILE", pki.ca_file().toLocal8Bit() };
    QTemporaryDir dir;
};

TEST_F(ReleaseClientTest, LookupSendsTheTokenAsIsAndReturnsTheBodyUnchanged)
{
    // The escaped plus sign and the trailing space and newline would reveal any decoding or
    // trimming of the answer, which could spoil a signed address.
    const QByteArray location = "https://files.example/abc?X-Sig=1%2B2 \n";
    LocalHttpServer server([&](const RecordedRequest&) { return ok(location); }, pki.server_identity());
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", server.base_url().toUtf8());

    EXPECT_EQ(tarvexa_download::get_download_url("eyJraWQ.payload.signature", "n2/ModuleNetworkConfig"),
        QString::fromUtf8(location));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/release/n2/ModuleNetworkConfig");
    EXPECT_EQ(requests[0].header("Authorization"), "eyJraWQ.payload.signature");
}

TEST_F(ReleaseClientTest, LookupErrorsCarryTheStatusButNotTheToken)
{
    // Both client and server errors, up to the edges at 400, 499 and 500. Every round has its own
    // server and points the service variable at it.
    for (int status : { 400, 401, 404, 499, 500, 503 }) {
        SCOPED_TRACE(status);
        LocalHttpServer server(
            [&](const RecordedRequest&) { return with_status(status, "denied"); }, pki.server_identity());
        ScopedEnv host("QUILLARK_RELEASE_SERVICE", server.base_url().toUtf8());
        try {
            tarvexa_download::get_download_url("secret-id-token", "key");
            // Reached only when the call returns normally. A try block is used because the
            // exception's contents are examined; one of another type escapes and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const cloud::HttpError& e) {
            EXPECT_EQ(e.status(), status);
            EXPECT_FALSE(QString(e.what()).contains("secret-id-token"));
        }
    }
}

TEST_F(ReleaseClientTest, UntrustedServerIsRefusedBeforeTheTokenIsSent)
{
    LocalHttpServer server(
        [](const RecordedRequest&) { return ok("https://files.example/x"); }, pki.server_identity());
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", server.base_url().toUtf8());
    // Hides the fixture's authority, so the server's certificate has no known issuer and the
    // handshake fails. The token travels in the HTTP request that would follow, hence no request
    // may be recorded.
    ScopedEnv no_ca("QUILLARK_EXTRA_CA_FILE", "");
    EXPECT_THROW(tarvexa_download::get_download_url("secret-id-token", "key"), cloud::TransportError);
    EXPECT_TRUE(server.requests().empty());

    // A plain-http service elsewhere than on loopback is refused without any traffic.
    ScopedEnv remote("QUILLARK_RELEASE_SERVICE", "http://releases.example.com");
    EXPECT_THROW(tarvexa_download::get_download_url("secret-id-token", "key"), cloud::SettingsError);

    // Points back to a valid address, so that the missing authority file is the only cause left
    // for the error. Such a file must stop the call, not be passed over. Overrides of one variable
    // stack and are undone in reverse order.
    ScopedEnv back("QUILLARK_RELEASE_SERVICE", server.base_url().toUtf8());
    ScopedEnv missing_ca("QUILLARK_EXTRA_CA_FILE", dir.filePath("missing.pem").toLocal8Bit());
    EXPECT_THROW(tarvexa_download::get_download_url("secret-id-token", "key"), cloud::SettingsError);
}

TEST_F(ReleaseClientTest, DownloadFileReplacesTheOutputOnlyOnSuccess)
{
    const QString out = dir.filePath("image.bin");
    {
        QFile old(out);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("previous image");
    }
    // At most 16384 bytes fit in a TLS record, so 150000 bytes need at least ten and can't arrive
    // in one. The leading zero byte catches code that treats the body as a C string.
    QByteArray body(150000, 'x');
    body[0] = '\0';
    LocalHttpServer server(
        [&](const RecordedRequest& r) {
            // The good answer has no Content-Length, so the client must take the closing of the
            // connection as the end of the body.
            return r.target == "/image.bin" ? ok(body, false) : with_status(404, "no");
        },
        pki.server_identity());

    try {
        tarvexa_download::download_file(server.base_url() + "/missing.bin", out);
        ADD_FAILURE() << "no error";
    } catch (const cloud::HttpError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    EXPECT_EQ(read_file(out), "previous image");

    tarvexa_download::download_file(server.base_url() + "/image.bin", out);
    EXPECT_EQ(read_file(out), body);
    // Null means that the header is absent, not merely empty: file hosts get no token.
    EXPECT_TRUE(server.requests().back().header("Authorization").isNull());

    EXPECT_THROW(tarvexa_download::download_file(
                     QStringLiteral("http://127.0.0.1:%1/x").arg(closed_local_port()), out),
        cloud::TransportError);
    // From here on the file holds the downloaded image, and the later failures must leave that in
    // place just as the 404 left the old one.
    EXPECT_EQ(read_file(out), body);

    // A location handed out by the release service may not be plain http to another computer.
    EXPECT_THROW(
        tarvexa_download::download_file("http://files.example.com/image.bin", out), cloud::TransportError);
    EXPECT_EQ(read_file(out), body);
}

TEST_F(ReleaseClientTest, TheTokenDoesNotFollowARedirectToAnotherOrigin)
{
    // Neither server has a TLS identity, which loopback permits. They share an address but not a
    // port, and that alone makes them different origins.
    LocalHttpServer elsewhere([](const RecordedRequest&) { return ok("https://files.example/x"); });
    LocalHttpServer service([&](const RecordedRequest&) {
        // A 307 asks the client to repeat the same request at the new address, so a client that
        // followed it carelessly would take the Authorization header along.
        CannedResponse moved = with_status(307, {}, "Temporary Redirect");
        moved.headers.append(
            qMakePair(QByteArray("Location"), (elsewhere.base_url() + "/v1/release/key").toUtf8()));
        return moved;
    });
    ScopedEnv host("QUILLARK_RELEASE_SERVICE", service.base_url().toUtf8());
    EXPECT_THROW(tarvexa_download::get_download_url("secret-id-token", "key"), cloud::TransportError);
    EXPECT_EQ(service.requests().size(), 1u);
    // The decisive check: the second server would have answered with a usable location, but it was
    // never asked.
    EXPECT_TRUE(elsewhere.requests().empty());
}

} // namespace
