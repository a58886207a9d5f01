#include "app_setup.h"

#include <QApplication>
#include <QIcon>

// Resources compiled into the static library must be registered by name from the global
// namespace.
static void init_icon_resources()
{
    Q_INIT_RESOURCE(icons);
}

namespace quillark {

void register_resources()
{
    static const bool once = [] {
        init_icon_resources();
        return true;
    }();
    (void)once;
}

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

QString missing_display_reason(int argc, char** argv)
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "-platform") == 0)
            platform = QString::fromLocal8Bit(argv[i + 1]);
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    const bool windowSystem
        = name.isEmpty() || name == QLatin1String("xcb") || name.startsWith(QLatin1String("wayland"));
    if (windowSystem && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return QStringLiteral(
            "quillark: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set); "
            "to try it without a screen, run it under a virtual X server (xvfb-run -a quillark) "
            "or with QT_QPA_PLATFORM=offscreen.");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
    return {};
}

} // namespace quillark
