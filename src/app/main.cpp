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
#include <optional>

int main(int argc, char** argv)
{
    quillark::install_log_handler();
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
