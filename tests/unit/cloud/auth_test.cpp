// Login requests, flows, token cache and renewal against a local identity provider.
#include "cloud/service_settings.h"
#include "cloud/tarvexa_auth.h"
#include "fake_identity_provider.h"
#include "test_env.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillark;
using namespace quillark::testing;
namespace auth = quillark::tarvexa_auth;
using nlohmann::ordered_json;

namespace {

// The mask keeps the permission, setuid, setgid and sticky bits and drops the file type, so the
// result can be compared with 0600 directly. A failed stat is recorded as a test failure, but the
// function still returns, which is why st starts zeroed.
mode_t file_mode(const QString& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

// The token cache is one file under the home directory, shared by all tests here. Clearing it on
// both sides keeps a token from an earlier test or an aborted run out of the next one.
class AuthTest : public ::testing::Test {
protected:
    void SetUp() override { auth::clear_cached_token(); }
    void TearDown() override { auth::clear_cached_token(); }

    FakeIdentityProvider idp;
    // Must stay below idp: members are built in declaration order, and this one asks idp for its
    // URL. The port is chosen when the server starts, so the URL is known only then.
    ScopedEnv endpoint { "QUILLARK_IDENTITY_ENDPOINT", idp.endpoint().toUtf8() };
};

// The body is compared as a string, so a changed member order fails as much as a changed value.
// The result is the inner AuthenticationResult object alone; the ChallengeParameters next to it in
// the answer are dropped.
TEST_F(AuthTest, PasswordLoginSendsTheExactRequestAndReturnsTheResultUnchanged)
{
    const ordered_json result = auth::auth_user_pass("ada", "correct horse");

    const auto requests = idp.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-amz-json-1.1");
    EXPECT_EQ(requests[0].header("X-Amz-Target"), "AWSCognitoIdentityProviderService.InitiateAuth");
    EXPECT_EQ(requests[0].body,
        R"({"AuthFlow":"USER_PASSWORD_AUTH","ClientId":"7rwpt3kdy9vbn2hqzx5cmfa8ue",)"
        R"("AuthParameters":{"USERNAME":"ada","PASSWORD":"correct horse"}})");
    // Members and their order as the provider sent them.
    EXPECT_EQ(result.dump(),
        R"({"AccessToken":"access-1","ExpiresIn":3600,"TokenType":"Bearer","RefreshToken":"refresh-1","IdToken":"id-1"})");
}

// The second argument of auth_token goes out as the ClientId, in place of the one the password
// login sends.
TEST_F(AuthTest, RefreshSendsTheExactRequestAndLeavesTheCacheAlone)
{
    idp.accept_refresh("stored-token");
    const ordered_json result = auth::auth_token("stored-token", "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(result["IdToken"], "id-1");
    // The fake leaves RefreshToken out of refresh answers, and auth_token does not put the old one
    // back in. Code that wants to keep the refresh token must hold on to it itself.
    EXPECT_FALSE(result.contains("RefreshToken"));
    EXPECT_FALSE(auth::exists_cached_token());
    const auto requests = idp.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body,
        R"({"AuthFlow":"REFRESH_TOKEN_AUTH","ClientId":"abcdefghijklmnopqrstuvwxyz",)"
        R"("AuthParameters":{"REFRESH_TOKEN":"stored-token"}})");
}

// The ValueError comes from the provider's refusal, not from a check before sending: the one
// recorded request proves that the empty password went out.
TEST_F(AuthTest, EmptyPasswordIsStillSent)
{
    EXPECT_THROW(auth::auth_user_pass("ada", ""), auth::ValueError);
    const auto requests = idp.server().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.endsWith(R"("AuthParameters":{"USERNAME":"ada","PASSWORD":""}})"));
}

// The text is the error's __type, the HTTP status and its message, joined by "; ". Comparing the
// whole string also shows that neither the password nor the refresh token got into it.
TEST_F(AuthTest, ErrorAnswersBecomeValueErrorsWithoutSecrets)
{
    try {
        auth::auth_user_pass("ada", "hunter2-wrong");
        FAIL() << "no error";
    } catch (const auth::ValueError& e) {
        EXPECT_STREQ(e.what(), "NotAuthorizedException; 400; Incorrect username or password.");
    }
    try {
        auth::auth_token("refresh-secret-value");
        FAIL() << "no error";
    } catch (const auth::ValueError& e) {
        EXPECT_STREQ(e.what(), "NotAuthorizedException; 400; Invalid Refresh Token");
    }
}

// Status 200 shows that an unreadable body is an error even when HTTP reports success; 502 is the
// usual gateway failure. Each round points the endpoint variable at its own server, over the
// fixture's value.
TEST_F(AuthTest, NonJsonAnswerIsAValueError)
{
    for (int status : { 200, 502 }) {
        LocalHttpServer html(
            [&](const RecordedRequest&) { return with_status(status, "<html>gateway</html>"); });
        ScopedEnv other("QUILLARK_IDENTITY_ENDPOINT", html.base_url().toUtf8());
        EXPECT_THROW(auth::post("InitiateAuth", ordered_json::object()), auth::ValueError) << status;
    }
}

// The password is right, so the fake answers 200 with a ChallengeName and no AuthenticationResult.
// NEW_PASSWORD_REQUIRED has a text of its own, while the other case carries the challenge's name
// in the message.
TEST_F(AuthTest, ChallengesFailTheLogin)
{
    const struct {
        const char* challenge;
        const char* text;
    } cases[] = {
        { "NEW_PASSWORD_REQUIRED", "Please change your password before authenticating." },
        { "SOFTWARE_TOKEN_MFA", "The SOFTWARE_TOKEN_MFA challenge is not supported" },
    };
    for (const auto& c : cases) {
        FakeIdentityProvider::Account account;
        account.challenge = c.challenge;
        FakeIdentityProvider challenging(account);
        ScopedEnv other("QUILLARK_IDENTITY_ENDPOINT", challenging.endpoint().toUtf8());
        try {
            auth::auth_user_pass("ada", "correct horse");
            // ADD_FAILURE lets the loop go on to the next challenge, where FAIL would return from
            // the test.
            ADD_FAILURE() << "no error for " << c.challenge;
        } catch (const auth::ChallengeError& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST_F(AuthTest, UnreachableProviderIsReportedNotFatal)
{
    // Nothing listens on this port any more, so the connection is refused at once and the test
    // does not have to wait for a timeout.
    ScopedEnv other("QUILLARK_IDENTITY_ENDPOINT",
        QStringLiteral("http://127.0.0.1:%1").arg(closed_local_port()).toUtf8());
    try {
        auth::auth_user_pass("ada", "correct horse");
        FAIL() << "no error";
    } catch (const auth::ProviderUnreachable& e) {
        EXPECT_TRUE(QString(e.what()).contains("refused", Qt::CaseInsensitive)) << e.what();
    }
}

TEST_F(AuthTest, DefaultEndpointIsDerivedFromTheRegion)
{
    // The fixture has set this variable, and the address built from the region is wanted here.
    qunsetenv("QUILLARK_IDENTITY_ENDPOINT");
    cloud::ServiceSettings s;
    EXPECT_EQ(cloud::identity_endpoint_url(s, "eu-central-1").toString(),
        "https://cognito-idp.eu-central-1.amazonaws.com");
    // The region becomes part of the host name. A slash in it would end the host early and push
    // the fixed domain into the path, so such a value must throw before a URL is built. Empty,
    // spaced and upper-case regions are refused as well.
    for (const char* bad : { "", "us-east-1.evil.example/", "us east 1", "US-EAST-1" })
        EXPECT_THROW(cloud::identity_endpoint_url(s, bad), cloud::SettingsError) << bad;
}

TEST_F(AuthTest, TokenCacheIsOwnerOnlyAndHoldsOnlyTheRefreshToken)
{
    const QString path = auth::token_cache_path();
    EXPECT_EQ(path, QDir::homePath() + "/.cache/tarvexa/token");
    EXPECT_FALSE(auth::exists_cached_token());

    const mode_t old_umask = ::umask(0); // even a permissive umask must not widen the file
    // The IdToken is passed along to show that it is not stored: the file holds the bare refresh
    // token, without JSON around it or a line end.
    auth::write_cached_token(ordered_json { { "IdToken", "id" }, { "RefreshToken", "refresh-abc" } });
    ::umask(old_umask);
    EXPECT_TRUE(auth::exists_cached_token());
    EXPECT_EQ(read_file(path), "refresh-abc");
    EXPECT_EQ(file_mode(path), mode_t(0600));

    // An older, world-readable cache is replaced by an owner-only one.
    ::chmod(QFile::encodeName(path).constData(), 0644);
    auth::write_cached_token(ordered_json { { "RefreshToken", "refresh-def" } });
    EXPECT_EQ(read_file(path), "refresh-def");
    EXPECT_EQ(file_mode(path), mode_t(0600));
    // Listing hidden files too shows that replacing the cache leaves no temporary or backup file
    // beside it.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList { "token" });

    // Reading strips white space at both ends, including CR LF, so a hand-edited file still gives
    // the exact token.
    for (const QByteArray content : { "tok-1\n", "  tok-1 \r\n", "\ttok-1" }) {
        write_file(path, content);
        EXPECT_EQ(auth::get_cached_token(), "tok-1");
    }

    // Clearing twice is fine, but reading without a file throws, and so does writing a result that
    // has no RefreshToken.
    auth::clear_cached_token();
    EXPECT_FALSE(auth::exists_cached_token());
    EXPECT_NO_THROW(auth::clear_cached_token());
    EXPECT_THROW(auth::get_cached_token(), auth::TokenCacheError);
    EXPECT_THROW(auth::write_cached_token(ordered_json { { "IdToken", "id" } }), auth::TokenCacheError);
}

// The cache's directories are made owner-only whatever the umask, and the cache is read only
// as a regular file at its own name: a link there is never followed (its target would be sent
// as the token), and a FIFO does not block.
TEST_F(AuthTest, TokenCacheDirectoriesArePrivateAndOnlyARegularFileIsRead)
{
    const QString cache = QDir::homePath() + "/.cache";
    QDir(cache).removeRecursively();
    const mode_t old_umask = ::umask(0);
    auth::write_cached_token(ordered_json { { "RefreshToken", "refresh-abc" } });
    ::umask(old_umask);
    EXPECT_EQ(file_mode(cache), mode_t(0700));
    EXPECT_EQ(file_mode(cache + "/tarvexa"), mode_t(0700));

    const QString path = auth::token_cache_path();
    const QString other = QDir::homePath() + "/other-secret";
    write_file(other, "not-a-token");
    const struct {
        const char* name;
        std::function<void()> make;
        QString reason;
    } cases[] = {
        { "link to a regular file", [&] { QFile::link(other, path); },
            "a symbolic link, which is not followed for the token cache" },
        { "FIFO", [&] { ::mkfifo(QFile::encodeName(path).constData(), 0600); }, "not a regular file" },
        { "directory", [&] { QDir().mkpath(path); }, "not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        c.make();
        try {
            auth::get_cached_token();
            ADD_FAILURE() << "read";
        } catch (const auth::TokenCacheError& e) {
            EXPECT_EQ(QString(e.what()), "Cannot read the token cache " + path + ": " + c.reason);
        }
        EXPECT_FALSE(auth::auth_no_terminal().has_value());
        EXPECT_TRUE(idp.server().requests().empty()); // nothing was sent
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
    EXPECT_EQ(read_file(other), "not-a-token");
}

TEST_F(AuthTest, UnwritableCacheFailsAfterTheLogin)
{
    // A directory where the cache file belongs cannot be replaced, whatever our privileges.
    const QString path = auth::token_cache_path();
    // The inner directory makes the path non-empty, so neither a rename over it nor a plain
    // removal can succeed.
    ASSERT_TRUE(QDir().mkpath(path + "/occupied"));
    // The login itself succeeds and its result stays usable; only the separate write fails. The
    // refresh token in it, "refresh-1", must not show up in the error.
    const ordered_json result = auth::auth_user_pass("ada", "correct horse");
    try {
        auth::write_cached_token(result);
        ADD_FAILURE() << "no error";
    } catch (const auth::TokenCacheError& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Cannot write the token cache " + path)) << e.what();
        EXPECT_FALSE(QString(e.what()).contains("refresh-1"));
    }
    // No temporary file is left behind.
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { "token" });
    // Later tests need a plain file at this path.
    QDir(path).removeRecursively();
}

TEST_F(AuthTest, NoTerminalFlowUsesOnlyTheCache)
{
    // No cache: no request at all.
    EXPECT_FALSE(auth::auth_no_terminal().has_value());
    EXPECT_TRUE(idp.server().requests().empty());

    // A refused refresh token.
    write_file(auth::token_cache_path(), "revoked\n");
    // A refusal gives an empty optional, not an exception, just like a missing cache. The request
    // count tells the two apart: here one request was sent.
    EXPECT_FALSE(auth::auth_no_terminal().has_value());
    ASSERT_EQ(idp.server().requests().size(), 1u);

    // An accepted one, cached with a line end.
    idp.accept_refresh("good");
    write_file(auth::token_cache_path(), "good\n");
    const auto result = auth::auth_no_terminal();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ((*result)["IdToken"], "id-1");
    // The line end is stripped before sending, yet the file keeps it: a refresh brings no new
    // refresh token, so the cache is not rewritten.
    EXPECT_TRUE(idp.server().requests().back().body.contains(R"("REFRESH_TOKEN":"good")"));
    EXPECT_EQ(read_file(auth::token_cache_path()), "good\n");
}

// The interval is the smaller of 0.9 * ExpiresIn and the cap. 3600 s gives 3240 s; 7200 s would
// give 6480 s and is cut to 3600 s; 4000 s lands exactly on the cap.
TEST(RenewalInterval, NinetyPercentOfTheLifetimeCappedAtTheRealDefault)
{
    using std::chrono::milliseconds;
    EXPECT_EQ(auth::DEFAULT_RENEWAL_CAP, std::chrono::seconds(3600));
    EXPECT_EQ(auth::renewal_interval(3600, auth::DEFAULT_RENEWAL_CAP), milliseconds(3240000));
    EXPECT_EQ(auth::renewal_interval(7200, auth::DEFAULT_RENEWAL_CAP), milliseconds(3600000));
    EXPECT_EQ(auth::renewal_interval(4000, auth::DEFAULT_RENEWAL_CAP), milliseconds(3600000));
    EXPECT_EQ(auth::renewal_interval(300, auth::DEFAULT_RENEWAL_CAP), milliseconds(270000));
    EXPECT_EQ(auth::renewal_interval(3600, std::chrono::seconds(60)), milliseconds(60000));
    // The provider's answer decides ExpiresIn: nothing or less means renewing at once.
    EXPECT_EQ(auth::renewal_interval(0, auth::DEFAULT_RENEWAL_CAP), milliseconds(0));
    EXPECT_EQ(auth::renewal_interval(-5, auth::DEFAULT_RENEWAL_CAP), milliseconds(0));
    // No integer type holds this value, so it must be clamped to zero before it is turned into
    // milliseconds.
    EXPECT_EQ(auth::renewal_interval(-1e300, auth::DEFAULT_RENEWAL_CAP), milliseconds(0));
}

// Time moves only when a test assigns now, so hours pass without sleeping. The clock captures the
// fixture, so copies of it also see the current now, and a Provider using it must not outlive the
// test.
class AutoAuthTest : public AuthTest {
protected:
    std::chrono::steady_clock::time_point now { std::chrono::hours(1000) };
    auth::Clock clock = [this] { return now; };
};

TEST_F(AutoAuthTest, RenewsOnlyWhenStrictlyPastTheExpiry)
{
    const struct {
        int expires_in;
        std::chrono::milliseconds keep;
    } cases[]
        = { { 3600, std::chrono::milliseconds(3240000) }, { 7200, std::chrono::milliseconds(3600000) } };
    // Each round has its own fake, so the token numbers restart at 1, while now keeps growing from
    // round to round. That is why start is read afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires_in);
        FakeIdentityProvider::Account account;
        account.expires_in = c.expires_in;
        FakeIdentityProvider provider_idp(account);
        ScopedEnv other("QUILLARK_IDENTITY_ENDPOINT", provider_idp.endpoint().toUtf8());
        provider_idp.accept_refresh("cached");
        // With an accepted token in the cache, auto_auth can log in without asking anyone.
        write_file(auth::token_cache_path(), "cached");

        const auto start = now;
        auth::Provider provider = auth::auto_auth(auth::DEFAULT_RENEWAL_CAP, clock);
        // The first token is fetched by auto_auth itself, before the provider is called, so its
        // lifetime counts from start.
        EXPECT_EQ(provider_idp.id_tokens_issued(), 1);
        EXPECT_EQ(provider()["IdToken"], "id-1");

        now = start + c.keep; // exactly at the expiry: kept
        EXPECT_EQ(provider()["IdToken"], "id-1");
        EXPECT_EQ(provider_idp.id_tokens_issued(), 1);

        // One millisecond past the limit, 3240.001 s in the first round, is enough to trigger the
        // renewal.
        now = start + c.keep + std::chrono::milliseconds(1);
        EXPECT_EQ(provider()["IdToken"], "id-2");
        EXPECT_EQ(provider_idp.id_tokens_issued(), 2);

        // The new expiry counts from the renewal.
        const auto renewed = now;
        // A renewal that still counted from start would renew again here and return "id-3" too
        // early.
        now = renewed + c.keep;
        EXPECT_EQ(provider()["IdToken"], "id-2");
        now = renewed + c.keep + std::chrono::milliseconds(1);
        EXPECT_EQ(provider()["IdToken"], "id-3");
    }
}

} // namespace
