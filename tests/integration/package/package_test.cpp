// Release packages against the real minisign: keys and signatures are made with it, packages
// made by quillark-package verify with `minisign -V`, and every way a package can be wrong is
// refused with its own sentence, by the library and by `quillark-package verify`.
#include "child_process.h"
#include "test_files.h"
#include "test_images.h"

#include "package/package_images.h"
#include "package/release_package.h"

#include <QCryptographicHash>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillark::package;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Outcome run(
    const QString& program, const QStringList& args, const QByteArray& input = {}, const QString& home = {})
{
    ChildProcess p;
    if (!home.isEmpty())
        p.environment().insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    p.start(program, args);
    if (!input.isEmpty())
        p.write_stdin(input);
    p.close_stdin();
    if (!p.wait(30s)) {
        ADD_FAILURE() << program.toStdString() << " did not end";
        return {};
    }
    return { p.crashed() ? -1 : p.exit_code(), p.all_stdout(), p.all_stderr() };
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
        if (m_minisign.isEmpty())
            GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(m_dir.isValid());
        make_key(QStringLiteral("k"));
        m_system = QByteArray(70000, '\0');
        for (int i = 0; i < m_system.size(); ++i)
            m_system[i] = char((i * 131 + 7) & 0xff);
        m_netinfo = QByteArray("network information, version 7\n").repeated(40);
        write_file(path("system.bin"), m_system);
        write_file(path("net.bin"), m_netinfo);
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void make_key(const QString& name)
    {
        const Outcome r
            = run(m_minisign, { "-G", "-W", "-f", "-p", path(name + ".pub"), "-s", path(name + ".key") });
        ASSERT_EQ(r.status, 0) << r.err.constData();
    }
    QString tool() const { return bin_path(QStringLiteral("quillark-package")); }
    // A signed package of both images, made and signed with quillark-package.
    QString good_package(const QString& name = QStringLiteral("r.qpkg"))
    {
        const QString pkg = path(name);
        Outcome r = run(tool(),
            { "create", "-o", pkg, "--version", "2.4.1", "--product", "Tarvexa T2", "--module-type",
                "Tarvexa Module", "--min-bootloader", "0.9.4", "--system", path("system.bin"), "--netinfo",
                path("net.bin") });
        EXPECT_EQ(r.status, 0) << r.err.constData();
        r = run(tool(), { "sign", pkg, "-s", path("k.key") });
        EXPECT_EQ(r.status, 0) << r.err.constData();
        return pkg;
    }
    std::vector<PublicKey> keys() { return load_trusted_keys({ path("k.pub") }); }
    // The package's refusal, from the library and from the tool (which must agree).
    QString refusal(const QString& pkg)
    {
        QString library;
        try {
            verify_package(pkg, keys());
            library = QStringLiteral("<verified>");
        } catch (const PackageError& e) {
            library = e.text();
        } catch (const SignatureError& e) {
            library = e.text();
        }
        const Outcome r = run(tool(), { "verify", pkg, "--trusted-key", path("k.pub") }, {}, path("home"));
        EXPECT_EQ(r.status, library == "<verified>" ? 0 : 1) << r.out.constData() << r.err.constData();
        if (library != "<verified>") {
            EXPECT_TRUE(r.out.contains(("Not verified: " + library).toUtf8())) << r.out.constData();
        }
        return library;
    }

    QTemporaryDir m_dir;
    QString m_minisign;
    QByteArray m_system;
    QByteArray m_netinfo;
};

TEST_F(PackageTest, AGoodPackageVerifiesHereAndWithMinisignAndHoldsTheImagesExactly)
{
    const QString pkg = good_package();
    const VerifiedPackage p = verify_package(pkg, keys());
    EXPECT_EQ(p.manifest.version, "2.4.1");
    EXPECT_EQ(p.manifest.product, "Tarvexa T2");
    ASSERT_EQ(p.images.size(), 2u);
    ASSERT_NE(p.image(ImageRole::System), nullptr);
    EXPECT_EQ(p.image(ImageRole::System)->bytes, m_system);
    EXPECT_EQ(p.image(ImageRole::NetworkInfo)->bytes, m_netinfo);
    EXPECT_TRUE(p.trusted_comment.contains("file:manifest.json")) << p.trusted_comment.toStdString();
    const PackageContents c = read_package(pkg);
    EXPECT_EQ(p.manifest_sha256, QCryptographicHash::hash(c.manifest_bytes, QCryptographicHash::Sha256));

    // minisign itself accepts what quillark-package signed.
    write_file(path("manifest.json"), c.manifest_bytes);
    write_file(path("manifest.json.minisig"), c.signature_bytes);
    const Outcome v = run(m_minisign, { "-V", "-p", path("k.pub"), "-m", path("manifest.json") });
    EXPECT_EQ(v.status, 0) << v.err.constData();

    // The key's ID is the one minisign names in the public key's comment line, which drops
    // leading zeros (one key in sixteen has one): the same number.
    const QByteArray pub = read_file(path("k.pub"));
    const QByteArray comment = pub.left(pub.indexOf('\n'));
    const QByteArray named = comment.mid(comment.lastIndexOf(' ') + 1);
    bool ok = false;
    EXPECT_EQ(named.toULongLong(&ok, 16), p.key_id.toULongLong(nullptr, 16))
        << pub.constData() << " " << p.key_id.toStdString();
    EXPECT_TRUE(ok) << comment.constData();
    EXPECT_EQ(p.key_id.size(), 16);

    const Outcome r = run(tool(), { "verify", pkg, "--trusted-key", path("k.pub") });
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("Version: 2.4.1\n"));
    EXPECT_TRUE(r.out.contains(("Key ID: " + p.key_id).toLatin1()));
    EXPECT_TRUE(r.out.contains("Verified: the signature holds and every image matches the manifest.\n"));

    // A key in the user's configuration directory is trusted without --trusted-key.
    write_file(path("home/quillark/trusted-keys/line.pub"), pub);
    EXPECT_EQ(run(tool(), { "verify", pkg }, {}, path("home")).status, 0);
}

TEST_F(PackageTest, AKeyWithAPasswordSignsWithThePasswordOnStandardInput)
{
    const Outcome g
        = run(m_minisign, { "-G", "-f", "-p", path("pw.pub"), "-s", path("pw.key") }, "s3cret\ns3cret\n");
    ASSERT_EQ(g.status, 0) << g.err.constData();
    const QString pkg = path("pw.qpkg");
    ASSERT_EQ(
        run(tool(), { "create", "-o", pkg, "--version", "1.0", "--system", path("system.bin") }).status, 0);
    EXPECT_NE(run(tool(), { "sign", pkg, "-s", path("pw.key") }, "wrong\n").status, 0);
    EXPECT_EQ(read_package(pkg).signature_bytes, QByteArray())
        << "a failed signing leaves the package unsigned";
    const Outcome s = run(tool(), { "sign", pkg, "-s", path("pw.key") }, "s3cret\n");
    ASSERT_EQ(s.status, 0) << s.err.constData();
    EXPECT_NO_THROW(verify_package(pkg, load_trusted_keys({ path("pw.pub") })));
}

// Rewrites a good package's contents and returns the new package's path.
QString altered(const QString& dir, const PackageContents& c, const QString& name)
{
    const QString p = dir + "/" + name;
    write_file(p, package_bytes(c));
    return p;
}

TEST_F(PackageTest, EveryWayAPackageIsWrongIsRefusedWithItsOwnSentence)
{
    const PackageContents good = read_package(good_package());
    // A legacy (not pre-hashed) signature made by minisign -l, added with --signature.
    write_file(path("manifest.json"), good.manifest_bytes);
    ASSERT_EQ(
        run(m_minisign,
            { "-S", "-l", "-s", path("k.key"), "-m", path("manifest.json"), "-x", path("legacy.minisig") })
            .status,
        0);
    make_key(QStringLiteral("other"));
    write_file(path("manifest.json"), good.manifest_bytes);
    ASSERT_EQ(run(m_minisign,
                  { "-S", "-s", path("other.key"), "-m", path("manifest.json"), "-x", path("other.minisig") })
                  .status,
        0);

    struct Case {
        const char* what;
        std::function<void(PackageContents&)> change;
        QString expected; // empty: verifies
    };
    const QString system_changed
        = "system.bin does not match the manifest: it was changed after the package was signed.";
    const std::vector<Case> cases = {
        { "unchanged", [](PackageContents&) {}, {} },
        { "legacy signature",
            [&](PackageContents& c) { c.signature_bytes = read_file(path("legacy.minisig")); }, {} },
        { "unsigned", [](PackageContents& c) { c.signature_bytes.clear(); },
            "The package is not signed: it holds no manifest.json.minisig." },
        { "unknown key", [&](PackageContents& c) { c.signature_bytes = read_file(path("other.minisig")); },
            QString("The package is signed by key %1, which is not a trusted key.")
                .arg(key_id_text(parse_signature(read_file(path("other.minisig"))).key_id)) },
        { "one byte of the manifest", [](PackageContents& c) { c.manifest_bytes.replace("2.4.1", "2.4.2"); },
            "The signature does not match: the manifest was changed after it was signed." },
        { "one byte of an image",
            [](PackageContents& c) { c.images[0].bytes[100] = char(c.images[0].bytes[100] ^ 1); },
            system_changed },
        { "one byte of the signature",
            [](PackageContents& c) {
                QList<QByteArray> lines = c.signature_bytes.split('\n');
                QByteArray sig = QByteArray::fromBase64(lines[1]);
                sig[20] = char(sig[20] ^ 0x40);
                lines[1] = sig.toBase64();
                c.signature_bytes = lines.join('\n');
            },
            "The signature does not match: the manifest was changed after it was signed." },
        { "the trusted comment",
            [](PackageContents& c) { c.signature_bytes.replace("file:manifest.json", "file:other.json"); },
            "The signature's trusted comment was changed after it was signed." },
        { "a damaged signature file",
            [](PackageContents& c) { c.signature_bytes = "untrusted comment: x\nnot base64\n"; },
            "The signature file is damaged: it is not a minisign signature." },
        { "an image missing", [](PackageContents& c) { c.images.pop_back(); },
            "The package lacks net.bin, which its manifest names." },
        { "an extra file",
            [](PackageContents& c) {
                c.images.push_back({ ManifestImage { ImageRole::User, "extra.bin", 3, {} }, "abc" });
            },
            "The package holds extra.bin, which its manifest does not name." },
        { "a name that climbs out",
            [](PackageContents& c) {
                c.images.push_back({ ManifestImage { ImageRole::User, "../x", 3, {} }, "abc" });
            },
            "The package holds an entry named ../x, which is not a plain file name." },
        { "an image larger than the manifest says (a zip bomb)",
            [](PackageContents& c) { c.images[0].bytes = QByteArray(64 * 1024 * 1024, '\0'); },
            QString("system.bin in the package is %1 bytes, but its manifest says 70000: it was changed "
                    "after the "
                    "package was made.")
                .arg(64 * 1024 * 1024) },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackageContents changed = good;
        c.change(changed);
        const QString pkg = altered(m_dir.path(), changed, QString("case%1.qpkg").arg(n++));
        EXPECT_EQ(refusal(pkg), c.expected.isEmpty() ? QStringLiteral("<verified>") : c.expected);
    }

    // Not a package at all.
    write_file(path("notes.txt"), "just text\n");
    EXPECT_EQ(refusal(path("notes.txt")),
        QString("%1 is not a release package (not a zip archive).").arg(path("notes.txt")));
    // No trusted key anywhere.
    EXPECT_THROW(verify_package(path("case0.qpkg"), {}), SignatureError);
}

TEST_F(PackageTest, TheVerifiedImagesAreProgrammedInTheBootloadersOrderFromTheCheckedBytes)
{
    write_file(path("user.bin"), "user application");
    write_file(path("part2.bin"), "part two");
    const QString pkg = path("all.qpkg");
    ASSERT_EQ(run(tool(),
                  { "create", "-o", pkg, "--version", "3", "--netinfo", path("net.bin"), "--user",
                      path("user.bin"), "--system2", path("part2.bin"), "--system", path("system.bin") })
                  .status,
        0);
    ASSERT_EQ(run(tool(), { "sign", pkg, "-s", path("k.key") }).status, 0);
    const VerifiedPackage p = verify_package(pkg, keys());
    // The file changes on disk after the check: what is programmed is what was checked.
    write_file(pkg, "changed");
    const quillark::ProgrammingList list = package_update_list(p);
    ASSERT_EQ(list.size(), 4u);
    const std::pair<QString, QByteArray> expected[]
        = { { "a4000", m_system }, { "S", "part two" }, { "s", "user application" }, { "o", m_netinfo } };
    for (size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k].command, expected[k].first);
        ASSERT_TRUE(list[k].stream);
        EXPECT_EQ(list[k].stream->readAll(), expected[k].second) << list[k].command.toStdString();
    }
    // A merged file that is not one is refused when the package is made.
    const Outcome r
        = run(tool(), { "create", "-o", path("m.qpkg"), "--version", "3", "--merged", path("user.bin") });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (path("user.bin") + " is not a merged image file.\n").toUtf8());
}

// updater --package against the virtual module: a good package is programmed byte for byte; a
// package that does not verify, or a release the module does not fit, touches no image.
TEST_F(PackageTest, TheUpdaterProgramsAVerifiedPackageAndNothingElse)
{
    const QString good = good_package();
    const QString registry = path("ports");
    ChildProcess module;
    QDir().mkpath(path("module"));
    const QString pty = start_virtual_device(module,
        { "module", "--out-dir", path("module"), "--bootloader-version", "Tarvexa Bootloader v0.9.4" },
        registry);
    ASSERT_FALSE(pty.isEmpty()) << module.all_stderr().toStdString();
    const auto updater = [&](const QStringList& args) {
        ChildProcess c;
        c.environment().insert("QUILLARK_VIRTUAL_PORTS_DIR", registry);
        c.environment().insert("XDG_CONFIG_HOME", path("home"));
        c.start(bin_path("updater"), QStringList { "-p", pty } + args);
        Outcome r;
        if (!c.wait(60s)) {
            ADD_FAILURE() << "updater did not end";
            return r;
        }
        return Outcome { c.exit_code(), c.all_stdout(), c.all_stderr() };
    };
    const auto programmed = [&] { return QDir(path("module")).entryList(QDir::Files); };

    // Not verified: refused before the port is opened.
    make_key(QStringLiteral("stranger"));
    Outcome r = updater({ "--package", good, "--trusted-key", path("stranger.pub") });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("Release package refused: The package is signed by key "))
        << r.err.constData();
    EXPECT_FALSE(r.out.contains("Using serial port")) << r.out.constData();
    // A release for other modules, or for a newer bootloader: refused after the identity.
    struct Fit {
        QStringList create;
        QByteArray refusal;
    };
    const Fit fits[] = {
        { { "--module-type", "Tarvexa T9" },
            "Release 9 is for module types Tarvexa T9; this module is Tarvexa Module.\n" },
        { { "--min-bootloader", "0.10" },
            "Release 9 needs bootloader 0.10 or later; this module has Tarvexa Bootloader v0.9.4.\n" },
    };
    for (const Fit& f : fits) {
        const QString pkg = path("fit.qpkg");
        ASSERT_EQ(run(tool(),
                      QStringList { "create", "-o", pkg, "--version", "9", "--system", path("system.bin") }
                          + f.create)
                      .status,
            0);
        ASSERT_EQ(run(tool(), { "sign", pkg, "-s", path("k.key") }).status, 0);
        r = updater({ "--package", pkg, "--trusted-key", path("k.pub") });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.refusal);
    }
    EXPECT_EQ(programmed(), QStringList()) << "no image reached the module";

    // With the images named as well, the command line is wrong.
    EXPECT_EQ(updater({ "--package", good, "-f", path("system.bin") }).status, 2);

    r = updater({ "--package", good, "--trusted-key", path("k.pub") });
    ASSERT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(r.out.startsWith(("Release package " + good + ": Tarvexa T2 2.4.1, signed by key ").toUtf8()))
        << r.out.constData();
    EXPECT_EQ(read_file(path("module/a4000.bin")), padded(m_system));
    EXPECT_EQ(read_file(path("module/o.bin")), padded(m_netinfo));
}

TEST(PackageFit, ModuleTypeAndBootloaderVersion)
{
    Manifest m;
    m.version = "2.4.1";
    m.module_types = QStringList { "Tarvexa T2", "Tarvexa T3" };
    m.min_bootloader = "0.9.4";
    struct Case {
        QString type, bootloader, expected;
    };
    const Case cases[] = {
        { "Tarvexa T2", "0.9.4", "" },
        { "Tarvexa T3", "0.10.0", "" },
        { "Tarvexa T3", "1", "" },
        { "Tarvexa T1", "0.9.4",
            "Release 2.4.1 is for module types Tarvexa T2, Tarvexa T3; this module is Tarvexa T1." },
        { "Tarvexa T2", "0.9.3", "Release 2.4.1 needs bootloader 0.9.4 or later; this module has 0.9.3." },
        { "Tarvexa T2", "",
            "Release 2.4.1 needs bootloader 0.9.4 or later; this module has an unknown version." },
        { "Tarvexa T2", "Tarvexa Bootloader v0.9.5", "" },
        { "Tarvexa T2", "Tarvexa Bootloader v0.9.3\r\n",
            "Release 2.4.1 needs bootloader 0.9.4 or later; this module has Tarvexa Bootloader v0.9.3." },
        { "Tarvexa T2", "Unknown command",
            "Release 2.4.1 needs bootloader 0.9.4 or later; this module has Unknown command." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_refusal(m, c.type, c.bootloader), c.expected)
            << c.type.toStdString() << " " << c.bootloader.toStdString();
    EXPECT_EQ(fit_refusal(Manifest {}, "anything", ""), "");
}

TEST(PackageManifest, RefusesWhatIsNotAManifest)
{
    const QByteArray sha(64, 'a');
    struct Case {
        QByteArray json;
        QString expected;
    };
    const Case cases[] = {
        { "[]", "The package's manifest is not valid: it is not a JSON object." },
        { "{\"format\":2,\"version\":\"1\"}",
            "The package's manifest is not valid: its \"format\" is not 1." },
        { "{\"format\":1,\"version\":\"1\",\"images\":[]}",
            "The package's manifest is not valid: it names no images." },
        { "{\"format\":1,\"version\":\"1\",\"images\":[{\"role\":\"boot\",\"file\":\"a\",\"size\":1,"
          "\"sha256\":\""
                + sha + "\"}]}",
            "The package's manifest is not valid: \"boot\" is not an image role." },
        { "{\"format\":1,\"version\":\"1\",\"images\":[{\"role\":\"system\",\"file\":\"a\",\"size\":0,"
          "\"sha256\":\""
                + sha + "\"}]}",
            "The package's manifest is not valid: the size of a is missing, 0 or beyond 64 MiB." },
        { "{\"format\":1,\"version\":\"1\",\"images\":[{\"role\":\"system\",\"file\":\"a\",\"size\":1,"
          "\"sha256\":\""
                + sha + "\"},{\"role\":\"system\",\"file\":\"b\",\"size\":1,\"sha256\":\"" + sha + "\"}]}",
            "The package's manifest is not valid: it names two images for the system image." },
    };
    for (const Case& c : cases) {
        try {
            parse_manifest(c.json);
            ADD_FAILURE() << "accepted " << c.json.constData();
        } catch (const PackageError& e) {
            EXPECT_EQ(e.text(), c.expected);
        }
    }
}

} // namespace
