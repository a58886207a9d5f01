// The theme: the palette chosen for each portal value and override, and a colour-scheme change
// while the program runs, from a settings portal of our own on a private session bus.
#include "app/theme.h"

#include <QApplication>
#include <QColor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

using namespace quillark;

namespace {

// Dark means a window background in the lower half of the lightness scale, which runs from 0 to
// 255.
bool is_dark(const QPalette& p)
{
    return p.color(QPalette::Window).lightness() < 128;
}

// The settings portal's Read method and change signal, as a desktop provides them.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // Starts at 1, the value that maps to Dark, so a successful first read can be told from the
    // Light used when no portal answers. It is atomic because Read runs on the portal's own
    // thread.
    std::atomic<uint> scheme { 1 };

public slots:
    QDBusVariant Read(const QString& name_space, const QString& key)
    {
        // The reply is a variant inside a variant: the return type is the outer one and its
        // content is a second QDBusVariant holding the uint. A reader has to unwrap twice to reach
        // the number.
        if (name_space == APPEARANCE_NAMESPACE && key == COLOR_SCHEME_KEY)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
        return QDBusVariant(QVariant(uint(0)));
    }
};

} // namespace

TEST(Theme, PortalValuesAndOverride)
{
    // Of the values tried here, 1 alone gives Dark. A missing value, 0, 2 and the unknown 7 all
    // fall back to Light.
    EXPECT_EQ(scheme_for_portal_value(std::nullopt), ColorScheme::Light); // no portal
    EXPECT_EQ(scheme_for_portal_value(0u), ColorScheme::Light); // no preference
    EXPECT_EQ(scheme_for_portal_value(1u), ColorScheme::Dark);
    EXPECT_EQ(scheme_for_portal_value(2u), ColorScheme::Light);
    EXPECT_EQ(scheme_for_portal_value(7u), ColorScheme::Light);
    // Case and surrounding white space do not matter in the override. A word that names no scheme,
    // such as "auto", gives nullopt, which leaves the choice to the portal.
    EXPECT_EQ(scheme_override(" Dark\n"), ColorScheme::Dark);
    EXPECT_EQ(scheme_override("light"), ColorScheme::Light);
    EXPECT_EQ(scheme_override("auto"), std::nullopt);
    EXPECT_EQ(scheme_override(""), std::nullopt);
    EXPECT_TRUE(is_dark(palette_for(ColorScheme::Dark)));
    EXPECT_FALSE(is_dark(palette_for(ColorScheme::Light)));
    // Text stays readable on its background in both.
    for (auto s : { ColorScheme::Light, ColorScheme::Dark }) {
        const QPalette p = palette_for(s);
        EXPECT_GT(std::abs(p.color(QPalette::Text).lightness() - p.color(QPalette::Base).lightness()), 120);
        EXPECT_GT(
            std::abs(p.color(QPalette::WindowText).lightness() - p.color(QPalette::Window).lightness()), 120);
    }
}

// The bus address names a socket that does not exist, so no portal can be read. Dark in the first
// half can then come from the environment alone, and Light in the second is the fallback.
TEST(Theme, OverrideWinsAndNoBusMeansLight)
{
    auto& app = *qApp;
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("quillark-theme-test-none"));
    qputenv("QUILLARK_THEME", "dark");
    {
        Theme theme(app, none);
        EXPECT_FALSE(theme.follows_portal());
        EXPECT_EQ(theme.scheme(), ColorScheme::Dark);
        EXPECT_TRUE(is_dark(QApplication::palette()));
        EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    }
    // The first Theme has already left its scope, so the two never manage the application's
    // palette at the same time.
    qunsetenv("QUILLARK_THEME");
    Theme theme(app, none);
    // True although no bus is reachable: it tells that no override is in force, not that a portal
    // answered.
    EXPECT_TRUE(theme.follows_portal());
    EXPECT_EQ(theme.scheme(), ColorScheme::Light);
    EXPECT_FALSE(is_dark(QApplication::palette()));
}

TEST(Theme, FollowsThePortalWhileRunning)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess bus;
    bus.start(
        daemon, { "--session", "--nofork", "--print-address", "--address=unix:path=" + dir.filePath("bus") });
    ASSERT_TRUE(bus.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000));
    // The daemon prints its address followed by a newline, which must go before the address can be
    // used to connect.
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();

    // The portal answers from a thread of its own, since the theme's first read blocks.
    QThread portalThread;
    portalThread.start();
    FakePortal portal;
    // Done before the object is registered, so that calls to Read are delivered on the portal's
    // thread and never on the one blocked in the Theme constructor.
    portal.moveToThread(&portalThread);
    QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("quillark-theme-portal"));
    ASSERT_TRUE(server.isConnected());
    // The object is exported before the service name is claimed, so whoever finds the name also
    // finds the object.
    ASSERT_TRUE(server.registerObject(PORTAL_PATH, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(PORTAL_SERVICE));

    qunsetenv("QUILLARK_THEME");
    QDBusConnection client = QDBusConnection::connectToBus(address, QStringLiteral("quillark-theme-client"));
    Theme theme(*qApp, client);
    EXPECT_EQ(theme.scheme(), ColorScheme::Dark);
    EXPECT_TRUE(is_dark(QApplication::palette()));

    // The signal carries its value in a single variant, unlike the double one of Read. The
    // portal's own scheme stays at 1, so the switch to Light after change(2) must come from the
    // signal's argument and not from a second read.
    auto change = [&](uint value) {
        QDBusMessage signal
            = QDBusMessage::createSignal(PORTAL_PATH, PORTAL_SETTINGS_INTERFACE, "SettingChanged");
        signal << APPEARANCE_NAMESPACE << COLOR_SCHEME_KEY << QVariant::fromValue(QDBusVariant(value));
        server.send(signal);
    };
    change(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.scheme() == ColorScheme::Light; }, 10000));
    EXPECT_FALSE(is_dark(QApplication::palette()));
    change(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return theme.scheme() == ColorScheme::Dark; }, 10000));

    server.unregisterService(PORTAL_SERVICE);
    // An object can be moved to another thread only from the thread it lives in, so the move runs
    // there. The blocking call makes sure it is finished before the thread's event loop is told to
    // quit.
    QMetaObject::invokeMethod(
        &portal, [&] { portal.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    portalThread.quit();
    // A QThread must have finished before it is destroyed, or the program aborts.
    portalThread.wait();
    QDBusConnection::disconnectFromBus(QStringLiteral("quillark-theme-portal"));
    QDBusConnection::disconnectFromBus(QStringLiteral("quillark-theme-client"));
    bus.terminate();
    bus.waitForFinished();
}

#include "theme_test.moc"

namespace {

double relative_luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Text in the alarm colour (a refused set-up, the duplicates counter) reads as well as ordinary
// text should (4.5:1) on the window of either palette; the state colours differ from one another.
TEST(Theme, StateColoursReadOnBothPalettes)
{
    for (const ColorScheme scheme : { ColorScheme::Light, ColorScheme::Dark }) {
        SCOPED_TRACE(scheme == ColorScheme::Light ? "light" : "dark");
        const QPalette p = palette_for(scheme);
        EXPECT_GE(contrast(state_color(StateColor::Alarm, p), p.color(QPalette::Window)), 4.5);
        const std::vector<QColor> states { state_color(StateColor::Working, p), state_color(StateColor::Done, p),
            state_color(StateColor::Failed, p), state_color(StateColor::Abandoned, p) };
        for (std::size_t i = 0; i < states.size(); ++i)
            for (std::size_t j = i + 1; j < states.size(); ++j)
                EXPECT_NE(states[i], states[j]);
    }
}
