// The Update tab with a signed release package: opened through the file chooser, verified with
// the trusted keys, its images shown read-only and programmed byte for byte from the verified
// bytes; a package of an unknown key, and a release the module does not fit, refused with their
// sentence before any image reaches the module.
#include "link/tarvexa_module_update.h"
#include "release_packages.h"
#include "test_images.h"
#include "window_on_sim.h"

#include <QLabel>
#include <QLineEdit>
#include <QSettings>

using namespace quillark;
using namespace quillark::testing;
using namespace std::chrono_literals;

namespace {

class ReleasePackage : public WindowOnSim {
protected:
    void SetUp() override
    {
        WindowOnSim::SetUp();
        if (!m_kit.available())
            GTEST_SKIP() << "minisign is not installed (scripts/install-deps installs it)";
        // No key of the user's or of the machine's takes part: only the one in the settings.
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", path("config").toLocal8Bit());
        QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark"))
            .setValue(QStringLiteral("trusted_keys"), QStringList { m_kit.make_key("release") });
        write_file(path("system.bin"), m_system);
        write_file(path("user.bin"), m_user);
        write_file(path("net.bin"), m_netinfo);
    }
    void TearDown() override
    {
        WindowOnSim::TearDown();
        qputenv("XDG_CONFIG_HOME", m_configHome);
    }

    QString package(const QStringList& fit = {}, const QString& key = QStringLiteral("release"))
    {
        return m_kit.make("r.qpkg", "2.4.1",
            QStringList { "--product", "Tarvexa T2", "--system", path("system.bin"), "--user",
                path("user.bin"), "--netinfo", path("net.bin") }
                + fit,
            key);
    }
    void open_package(const QString& pkg)
    {
        answers.file_answers.push_back(pkg);
        ui().btnOpenPackage->click();
    }
    QStringList images_programmed() const
    {
        QStringList out;
        for (const QJsonObject& o : read_json_lines(path("trace.jsonl")))
            if (o.value("event").toString() == "image")
                out << o.value("command").toString();
        return out;
    }

    ReleasePackages m_kit { m_dir.path() };
    QByteArray m_configHome;
    const QByteArray m_system = pattern(5000, 1);
    const QByteArray m_user = pattern(2100, 2);
    const QByteArray m_netinfo = pattern(700, 3);
};

TEST_F(ReleasePackage, FillsTheFieldsReadOnlyAndProgramsTheVerifiedBytes)
{
    start_sim("module", { "--bootloader-version", "Tarvexa Bootloader v0.9.4" });
    open_window();
    ui().lineEditSystemImage->setText(path("loose-system.bin"));
    ui().lineEditUserApp->setText(path("loose-user.bin"));
    const QString pkg = package({ "--module-type", "Tarvexa Module", "--min-bootloader", "0.9.4" });
    open_package(pkg);
    ASSERT_NE(m_window->releasePackage(), nullptr) << answers.errors().join('|').toStdString();
    EXPECT_EQ(answers.file_requests.back().filter, "Release Packages (*.qpkg);;All Files (*.*)");

    EXPECT_EQ(ui().lineEditSystemImage->text(), "system.bin");
    EXPECT_EQ(ui().lineEditUserApp->text(), "user.bin");
    EXPECT_EQ(ui().lineEditNetworkUpdate->text(), "net.bin");
    EXPECT_EQ(ui().networkInfoModeComboBox->currentIndex(), int(MANUAL));
    for (QLineEdit* field : { ui().lineEditSystemImage, ui().lineEditUserApp, ui().lineEditNetworkUpdate })
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
    for (QWidget* w : std::initializer_list<QWidget*> {
             ui().btnSystemImage, ui().btnUserApp, ui().btnNetworkUpdate, ui().networkInfoModeComboBox })
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    const QString release = ui().lblReleasePackage->text();
    EXPECT_TRUE(
        release.startsWith("Release Tarvexa T2 2.4.1, signed by key " + m_window->releasePackage()->key_id))
        << release.toStdString();
    EXPECT_TRUE(release.contains("file:manifest.json")) << release.toStdString();
    EXPECT_TRUE(ui().btnClosePackage->isVisibleTo(m_window.get()));

    // The package file may change now: what is programmed is what was verified.
    write_file(pkg, "replaced");
    connect_to_sim();
    ui().btnUpdate->click();
    ASSERT_TRUE(wait_for([&] {
        return m_window->ui_state() == UiState::CONNECTED && images_programmed().size() == 3;
    })) << answers.errors().join('|').toStdString();
    EXPECT_EQ(answers.errors(), QStringList());
    EXPECT_EQ(images_programmed(), (QStringList { "a4000", "s", "o" }));
    EXPECT_EQ(read_file(path("out/a4000.bin")), padded(m_system));
    EXPECT_EQ(read_file(path("out/s.bin")), padded(m_user));
    EXPECT_EQ(read_file(path("out/o.bin")), padded(m_netinfo));
    EXPECT_EQ(ui().progressBarUserApp->value(), ui().progressBarUserApp->maximum());
    EXPECT_TRUE(ui().progressBarUserApp->isVisible());

    // Back to the user's own files, which the settings kept meanwhile.
    m_window->write_settings();
    ui().btnClosePackage->click();
    EXPECT_EQ(m_window->releasePackage(), nullptr);
    EXPECT_EQ(ui().lineEditSystemImage->text(), path("loose-system.bin"));
    EXPECT_EQ(ui().lineEditUserApp->text(), path("loose-user.bin"));
    EXPECT_FALSE(ui().lineEditSystemImage->isReadOnly());
    EXPECT_TRUE(ui().btnSystemImage->isEnabled());
    EXPECT_FALSE(ui().btnClosePackage->isVisibleTo(m_window.get()));
    EXPECT_EQ(
        QSettings(QStringLiteral("Tarvexa"), QStringLiteral("Quillark")).value("path_sys_img").toString(),
        path("loose-system.bin"));
}

TEST_F(ReleasePackage, AnUnknownKeyIsRefusedWithItsSentence)
{
    m_kit.make_key("stranger");
    open_window();
    ui().lineEditSystemImage->setText(path("loose-system.bin"));
    open_package(package({}, "stranger"));
    EXPECT_EQ(m_window->releasePackage(), nullptr);
    ASSERT_EQ(answers.errors().size(), 1);
    const QString text = answers.errors().front();
    EXPECT_TRUE(text.startsWith("The package is signed by key ")) << text.toStdString();
    EXPECT_EQ(text.count('.'), 1) << "one sentence: " << text.toStdString();
    EXPECT_EQ(ui().lineEditSystemImage->text(), path("loose-system.bin"));
    EXPECT_FALSE(ui().lineEditSystemImage->isReadOnly());
}

// Checked with the module's identity after the connection, before the first image.
TEST_F(ReleasePackage, AReleaseThatDoesNotFitTheModuleIsRefusedBeforeAnyImage)
{
    start_sim("module", { "--bootloader-version", "Tarvexa Bootloader v0.9.4" });
    connect_to_sim();
    const struct {
        QStringList fit;
        QString refusal;
    } cases[] = {
        { { "--module-type", "Tarvexa T9" },
            "Release 2.4.1 is for module types Tarvexa T9; this module is Tarvexa Module." },
        { { "--min-bootloader", "0.10" },
            "Release 2.4.1 needs bootloader 0.10 or later; this module has Tarvexa Bootloader v0.9.4." },
    };
    for (const auto& c : cases) {
        answers.messages.clear();
        open_package(package(c.fit));
        ASSERT_NE(m_window->releasePackage(), nullptr) << answers.errors().join('|').toStdString();
        ui().btnUpdate->click();
        ASSERT_TRUE(wait_for([&] { return !answers.errors().isEmpty(); }, 30s));
        EXPECT_EQ(answers.errors(), QStringList { c.refusal });
        EXPECT_EQ(m_window->ui_state(), UiState::CONNECTED);
    }
    EXPECT_EQ(images_programmed(), QStringList());
    // The bootloader is still held: the fitting release goes through on the same connection.
    open_package(package());
    ui().btnUpdate->click();
    ASSERT_TRUE(wait_for([&] { return images_programmed().size() == 3; }));
    EXPECT_EQ(read_file(path("out/s.bin")), padded(m_user));
}

} // namespace
