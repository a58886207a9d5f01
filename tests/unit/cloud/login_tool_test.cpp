// quillark-login as a child process: prompts on standard error, input on standard input (or a
// terminal), against a local identity provider, with the temporary HOME of this test program.
#include "child_process.h"
#include "cloud/tarvexa_auth.h"
#include "fake_identity_provider.h"
#include "pty_pair.h"
#include "test_files.h"
#include "test_pki.h"
#include "wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using namespace quillark;
using namespace quillark::testing;
namespace auth = quillark::tarvexa_auth;
using namespace std::chrono_literals;

namespace {

// What a finished child left behind. run() fills it by position in braces, so the order of the
// fields matters.
struct Result {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

class LoginToolTest : public ::testing::Test {
protected:
    // The token cache lies in the HOME that all tests of this program share, so a token left by
    // one test would let the next sign in without a prompt.
    void SetUp() override { auth::clear_cached_token(); }
    void TearDown() override { auth::clear_cached_token(); }

    // Variables must be in place before the process starts, so a test that needs more of them, or
    // a terminal as standard input, sets these on the child first and calls this last.
    void start(ChildProcess& child, const QStringList& args, const QString& endpoint)
    {
        child.environment().insert("QUILLARK_IDENTITY_ENDPOINT", endpoint);
        child.start(program(), args);
    }

    static QString program()
    {
        // CTest normally names the program directory; the build's own is the fallback.
        if (!qEnvironmentVariableIsEmpty("QUILLARK_BIN_DIR"))
            return bin_path("quillark-login");
        return QStringLiteral(QUILLARK_LOGIN_PROGRAM);
    }

    // Standard input is a pipe here. All answers are written up front and the pipe is then closed,
    // so a tool that asks for more than it was given meets end of input instead of waiting until
    // the timeout.
    Result run(const QStringList& args, const QByteArray& input, const QString& endpoint)
    {
        ChildProcess child;
        start(child, args, endpoint);
        child.write_stdin(input);
        child.close_stdin();
        EXPECT_TRUE(child.wait(60s)) << "quillark-login did not end";
        return { child.exit_code(), child.all_stdout(), child.all_stderr() };
    }

    Result run(const QStringList& args, const QByteArray& input = {})
    {
        return run(args, input, idp.endpoint());
    }

    // The values are matched as substrings, so "access-" catches any token that starts that way,
    // whatever follows it. Both streams are checked, since either may end up in a log.
    static void expect_no_secrets(const Result& r)
    {
        for (const QByteArray secret :
            { "correct horse", "refresh-1", "revoked", "access-", "id-1", "id-2" }) {
            EXPECT_FALSE(r.out.contains(secret)) << secret.constData() << " in " << r.out.constData();
            EXPECT_FALSE(r.err.contains(secret)) << secret.constData() << " in " << r.err.constData();
        }
    }

    // The AuthFlow of each request in order of arrival, which shows both how often the tool went
    // to the provider and by which route. A body that isn't JSON throws and so fails the test.
    std::vector<QByteArray> flows()
    {
        std::vector<QByteArray> out;
        for (const auto& r : idp.server().requests()) {
            const auto body = nlohmann::ordered_json::parse(r.body.toStdString());
            out.push_back(QByteArray::fromStdString(body["AuthFlow"].get<std::string>()));
        }
        return out;
    }

    // Built anew for each test, so the recorded requests are those of the current test alone.
    FakeIdentityProvider idp;
};

TEST_F(LoginToolTest, PromptsWithoutACacheAndStoresTheRefreshToken)
{
    const Result r = run({}, "ada\ncorrect horse\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.constData();
    // A pipe echoes nothing, so the two prompts stand side by side with no line break. Comparing
    // for equality also proves that nothing else went to standard error.
    EXPECT_EQ(r.err, "Valdrune username: Password: ");
    EXPECT_TRUE(r.out.startsWith("Signed in")) << r.out.constData();
    expect_no_secrets(r);

    ASSERT_EQ(idp.server().requests().size(), 1u);
    // Compared as raw bytes, so the order of the JSON members and the absence of spaces count too.
    EXPECT_EQ(idp.server().requests()[0].body,
        R"({"AuthFlow":"USER_PASSWORD_AUTH","ClientId":"7rwpt3kdy9vbn2hqzx5cmfa8ue",)"
        R"("AuthParameters":{"USERNAME":"ada","PASSWORD":"correct horse"}})");
    EXPECT_EQ(read_file(auth::token_cache_path()), "refresh-1");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(auth::token_cache_path()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoginToolTest, CachedTokenSignsInWithoutPrompting)
{
    idp.accept_refresh("refresh-1");
    // The tool stores a token without a line break, as the previous test shows, so the newline
    // here marks the file: it would be gone if a refresh had written the same token again.
    write_file(auth::token_cache_path(), "refresh-1\n");
    const Result r = run({});
    EXPECT_EQ(r.exit_code, 0) << r.err.constData();
    EXPECT_FALSE(r.err.contains("username"));
    EXPECT_EQ(flows(), std::vector<QByteArray> { "REFRESH_TOKEN_AUTH" });
    EXPECT_EQ(read_file(auth::token_cache_path()), "refresh-1\n"); // a refresh does not rewrite it
}

TEST_F(LoginToolTest, RefusedRefreshFallsBackToThePrompt)
{
    // This token is never passed to accept_refresh(), so the provider turns it down. The exact
    // match on standard error below means that the refusal itself isn't reported when the prompt
    // can still take over.
    write_file(auth::token_cache_path(), "revoked");
    const Result r = run({}, "ada\ncorrect horse\n");
    EXPECT_EQ(r.exit_code, 0) << r.err.constData();
    EXPECT_EQ(r.err, "Valdrune username: Password: ");
    EXPECT_EQ(flows(), (std::vector<QByteArray> { "REFRESH_TOKEN_AUTH", "USER_PASSWORD_AUTH" }));
    EXPECT_EQ(read_file(auth::token_cache_path()), "refresh-1");
    expect_no_secrets(r);
}

TEST_F(LoginToolTest, FailuresExitWithStatusOneAndTheirText)
{
    const struct {
        const char* what;
        QStringList args;
        QByteArray input;
        QByteArray text; // last line of standard error
    } cases[] = {
        { "wrong password", {}, "ada\nhunter2\n",
            "NotAuthorizedException; 400; Incorrect username or password." },
        { "end of input", {}, "", "No user name given: end of input" },
        { "no terminal, no cache", { "--no-terminal" }, "", "Not signed in: no usable cached login." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = run(c.args, c.input);
        EXPECT_EQ(r.exit_code, 1);
        // Only the end is compared, as prompts may come before the message: the wrong password
        // case has both of them in front of it.
        EXPECT_TRUE(r.err.endsWith(c.text + "\n")) << r.err.constData();
        EXPECT_FALSE(r.err.contains("hunter2"));
        // The cases share one cache, and the last one expects to find no login there, so a failed
        // attempt must not leave a token behind.
        EXPECT_FALSE(auth::exists_cached_token());
    }

    FakeAccount account;
    // The password is right this time, but the provider answers with a challenge instead of
    // tokens. The tool can't meet it and must report it as a failure.
    account.challenge = "NEW_PASSWORD_REQUIRED";
    FakeIdentityProvider challenging(account);
    Result r = run({}, "ada\ncorrect horse\n", challenging.endpoint());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.endsWith("Please change your password before authenticating.\n")) << r.err.constData();

    // An unreachable provider: the library reports it, the program prints it and exits 1.
    r = run({}, "ada\ncorrect horse\n", QStringLiteral("http://127.0.0.1:%1").arg(closed_local_port()));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.contains("refused")) << r.err.constData();

    // A bad command line has a status of its own, 2, so that callers can tell it from a failed
    // sign-in, which gives 1.
    r = run({ "--no-such-option" });
    EXPECT_EQ(r.exit_code, 2);
}

TEST_F(LoginToolTest, PasswordIsNotEchoedOnATerminal)
{
    PtyPair pty;
    const int slave = ::open(pty.slave_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios t {};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    t.c_lflag |= ICANON | ECHO;
    t.c_iflag |= ICRNL;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);

    ChildProcess child;
    child.process().setStandardInputFile(pty.slave_path());
    start(child, {}, idp.endpoint());
    pty.write("ada\n");

    QByteArray err;
    (void)quillark::testing::wait_for(
        [&] {
            child.process().waitForReadyRead(100);
            err += child.process().readAllStandardError();
            return err.contains("Password: ");
        },
        std::chrono::milliseconds(30000), std::chrono::milliseconds(0));
    ASSERT_TRUE(err.contains("Password: ")) << err.constData();
    pty.write("correct horse\n");
    ASSERT_TRUE(child.wait(60s));
    EXPECT_EQ(child.exit_code(), 0) << child.all_stderr().constData();

    const QByteArray echoed = pty.read_until_quiet(500ms);
    EXPECT_TRUE(echoed.contains("ada")) << "the terminal echoes normally";
    EXPECT_FALSE(echoed.contains("correct horse"));
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ECHO) << "echo restored";
    ::close(slave);
    EXPECT_EQ(read_file(auth::token_cache_path()), "refresh-1");
}

TEST_F(LoginToolTest, EveryWayOutOfThePasswordPromptRestoresTheTerminal)
{
    const struct {
        const char* what;
        QByteArray typed; // after the user name, on the terminal
        int signal; // sent to the program after typing; 0: none
        bool by_signal; // the program ends by the signal rather than by an exit
    } cases[] = {
        { "Ctrl-C", "corr\x03", 0, true },
        { "terminated", "corr", SIGTERM, true },
        { "Ctrl-D: end of input", "\x04", 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PtyPair pty;
        const int slave = ::open(pty.slave_path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave, 0);
        termios t {};
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        t.c_lflag |= ICANON | ECHO | ISIG;
        t.c_iflag |= ICRNL;
        t.c_cc[VINTR] = 0x03;
        t.c_cc[VEOF] = 0x04;
        ASSERT_EQ(::tcsetattr(slave, TCSANOW, &t), 0);
        const tcflag_t before = t.c_lflag;

        // The terminal becomes the child's controlling terminal, so Ctrl-C typed on it sends
        // SIGINT to the program as in an interactive shell.
        ChildProcess child;
        child.process().setStandardInputFile(pty.slave_path());
        child.process().setChildProcessModifier([] {
            ::setsid();
            ::ioctl(STDIN_FILENO, TIOCSCTTY, 0);
        });
        start(child, {}, idp.endpoint());
        pty.write("ada\n");

        QByteArray err;
        (void)quillark::testing::wait_for(
            [&] {
                child.process().waitForReadyRead(100);
                err += child.process().readAllStandardError();
                return err.contains("Password: ");
            },
            std::chrono::milliseconds(30000), std::chrono::milliseconds(0));
        ASSERT_TRUE(err.contains("Password: ")) << err.constData();
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_FALSE(t.c_lflag & ECHO) << "echo is off while the password is typed";

        pty.write(c.typed);
        if (c.signal) {
            pty.read_until_quiet(200ms); // the typed bytes have reached the terminal
            ASSERT_TRUE(child.signal(c.signal));
        }
        ASSERT_TRUE(child.wait(30s)) << "the program did not end";
        EXPECT_EQ(child.crashed(), c.by_signal);
        if (!c.by_signal) {
            EXPECT_EQ(child.exit_code(), 1);
        }
        ASSERT_EQ(::tcgetattr(slave, &t), 0);
        EXPECT_EQ(t.c_lflag, before) << "terminal mode restored";
        ::close(slave);
        EXPECT_FALSE(auth::exists_cached_token());
        EXPECT_TRUE(idp.server().requests().empty());
    }
}

TEST_F(LoginToolTest, DownloadsAReleasedFileWithTheIdentityToken)
{
    const TestPki& pki = TestPki::shared();
    QTemporaryDir dir;
    // Declared before the release server, whose handler holds a reference to it and asks for its
    // address on each request; it is therefore also destroyed after it.
    LocalHttpServer files(
        [](const RecordedRequest&) { return ok("network info bytes"); }, pki.server_identity());
    LocalHttpServer releases(
        [&](const RecordedRequest&) { return ok((files.base_url() + "/signed").toUtf8()); },
        pki.server_identity());
    idp.accept_refresh("refresh-1");
    write_file(auth::token_cache_path(), "refresh-1");

    ChildProcess child;
    // The child doesn't get these from start(). Both servers use certificates of the test
    // authority, so without its file the TLS connections would fail.
    child.environment().insert("QUILLARK_RELEASE_SERVICE", releases.base_url());
    child.environment().insert("QUILLARK_EXTRA_CA_FILE", pki.ca_file());
    start(child,
        { "--no-terminal", "--release-file", "n2/ModuleNetworkConfig", "-o", dir.filePath("net.bin") },
        idp.endpoint());
    child.close_stdin();
    ASSERT_TRUE(child.wait(60s));
    EXPECT_EQ(child.exit_code(), 0) << child.all_stderr().constData();
    EXPECT_EQ(read_file(dir.filePath("net.bin")), "network info bytes");
    ASSERT_EQ(releases.requests().size(), 1u);
    EXPECT_EQ(releases.requests()[0].target, "/v1/release/n2/ModuleNetworkConfig");
    // The header holds the bare identity token, with no scheme such as "Bearer" before it.
    EXPECT_EQ(releases.requests()[0].header("Authorization"), "id-1");
}

} // namespace
