/*
 * Prepares a Qt program for its first window: it registers the embedded resources, sets the icon
 * and turns a missing or unreachable display into one readable sentence. missing_display_reason
 * judges by the settings alone, while StartupGuard covers the actual start by diverting Qt's
 * messages into a global list. A fatal message ends the process with that sentence; otherwise the
 * guard's destructor passes the held messages on to the previous handler.
 */
#include "app/app_setup.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Resources compiled into the static library must be registered by name from the global
// namespace.
static void init_icon_resources()
{
    Q_INIT_RESOURCE(icons);
}

namespace quillark {

void register_resources()
{
    // The static initialiser runs the registration on the first call only, so repeated calls are
    // harmless.
    static const bool once = [] {
        init_icon_resources();
        return true;
    }();
    (void)once;
}

// The icon paths are resource paths, so register_resources has to run first when the icons come
// from the static library.
void set_application_icon(QApplication& app)
{
#ifdef Q_OS_MACOS
    app.setWindowIcon(QIcon(QStringLiteral(":/res/Tarvexa.icns")));
#else
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 256 })
        icon.addFile(QStringLiteral(":/res/Tarvexa%1.png").arg(size), QSize(size, size));
    app.setWindowIcon(icon);
#endif
}

namespace {

QString no_display_sentence(const QString& why)
{
    return QStringLiteral(
        "quillark: no display to open a window on (%1); to try it without a screen, run it "
        "under a virtual X server (xvfb-run -a quillark) or with QT_QPA_PLATFORM=offscreen.")
        .arg(why);
}

// The platform plugin asked for: -platform NAME, else QT_QPA_PLATFORM, without its options.
QString requested_platform(int argc, char** argv)
{
    // The environment gives the default and the last -platform on the command line overrides it. A
    // trailing -platform without a value is ignored.
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    return platform.section(QLatin1Char(':'), 0, 0).trimmed();
}

// Owns copies of the context strings, because the raw pointers Qt passes need not outlive the
// handler call.
struct HeldMessage {
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};

QtMessageHandler g_previous_handler = nullptr;
std::vector<HeldMessage> g_held_messages;

void hold_startup_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // Qt gives up on the window system; what it would print says nothing more to a user.
        std::fprintf(stderr, "%s\n", qPrintable(unreachable_display_reason()));
        // _Exit skips the flushing and cleanup of a normal exit, so the sentence is flushed by
        // hand. Exiting here also keeps Qt from aborting once the handler returns.
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_held_messages.push_back({ type, context.file, context.function, context.category, context.line, text });
}

} // namespace

QString missing_display_reason(int argc, char** argv)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const QString name = requested_platform(argc, argv);
    // An empty name leaves the choice to Qt and counts as needing a display; a platform such as
    // offscreen does not. Either variable being set is enough to pass.
    const bool windowSystem
        = name.isEmpty() || name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    if (windowSystem && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return no_display_sentence(QStringLiteral("DISPLAY and WAYLAND_DISPLAY are not set"));
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
    return {};
}

QString unreachable_display_reason()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QStringList named;
    if (!display.isEmpty())
        named << QStringLiteral("DISPLAY=%1").arg(display);
    if (!wayland.isEmpty())
        named << QStringLiteral("WAYLAND_DISPLAY=%1").arg(wayland);
    if (named.isEmpty())
        return no_display_sentence(QStringLiteral("the window system could not be started"));
    return no_display_sentence(QStringLiteral("%1 does not answer").arg(named.join(QStringLiteral(" and "))));
}

// Guards must not overlap, since they share one message list and one saved handler.
StartupGuard::StartupGuard()
{
    g_held_messages.clear();
    g_previous_handler = qInstallMessageHandler(hold_startup_message);
}

StartupGuard::~StartupGuard()
{
    // The old handler is restored before the replay, so replayed messages are not caught and held
    // again.
    qInstallMessageHandler(g_previous_handler);
    std::vector<HeldMessage> held;
    held.swap(g_held_messages);
    for (const HeldMessage& m : held) {
        const QMessageLogContext context(m.file.isNull() ? nullptr : m.file.constData(), m.line,
            m.function.isNull() ? nullptr : m.function.constData(),
            m.category.isNull() ? nullptr : m.category.constData());
        if (g_previous_handler)
            g_previous_handler(m.type, context, m.text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(m.text));
    }
}

} // namespace quillark
