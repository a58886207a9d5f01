// Entry of the desktop program: logging, the Qt application with its theme and icon, the main
// window (or with --production the Production window alone), and the event loop until the
// window closes.
#include "app/app_setup.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "app/production/production_window.h"
#include "common/logging.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* const HELP = R"(Usage: quillark [--production] [QT OPTIONS]
Tarvexa Quillark: connect to a Tarvexa module or a Tornsel BLE adapter over USB serial, program
it, boot it, watch its console and read, export and purge its device log.

Options:
  --production               open the Production window (many modules at once) instead of the
                             main window
  -h, --help                 print this help and exit
  --version                  print the version and exit

Options Qt takes (see the Qt documentation for all of them):
  -platform NAME[:OPTIONS]   windowing system: xcb, wayland, offscreen, ... (QT_QPA_PLATFORM)
  -display DISPLAY           the X display to use (xcb)
  -style STYLE               widget style, such as Fusion (QT_STYLE_OVERRIDE)
  -reverse                   right-to-left layout
  -qwindowgeometry GEOMETRY  size and position of the first window, such as 1200x800+0+0
  -qwindowtitle TITLE        title of the first window
  -qwindowicon FILE          icon of the first window
  -platformtheme NAME        platform theme (QT_QPA_PLATFORMTHEME)
)";

// --help and --version need no display: they answer before the application object exists.
// Empty when the window is to open; otherwise the status to end with.
std::optional<int> answer_without_display(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(HELP, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            QCoreApplication core(argc, argv);
            const QString version = quillark::MainWindow::version_text();
            std::printf("Tarvexa Quillark %s\n",
                qPrintable(version.isEmpty() ? QStringLiteral("(unknown version)") : version));
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    quillark::install_log_handler();
    if (const std::optional<int> status = answer_without_display(argc, argv))
        return *status;
    if (const QString why = quillark::missing_display_reason(argc, argv); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }
    std::optional<quillark::StartupGuard> guard(std::in_place);
    QApplication app(argc, argv);
    guard.reset();
    // Lets Wayland desktops match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.tarvexa.Quillark"));
    quillark::register_resources();
    // Before any widget exists, so every text is built in the user's language.
    quillark::install_translations(quillark::language_setting());
    quillark::Theme theme(app);
    quillark::set_application_icon(app);

    if (QCoreApplication::arguments().contains(QStringLiteral("--production"))) {
        quillark::ProductionWindow production;
        production.show();
        return app.exec();
    }
    quillark::MainWindow window;
    window.show();
    return app.exec();
}
