#pragma once
// Start-up steps of the program that the tests and benchmarks repeat: compiled resources,
// application icon, and the check for a display before Qt would abort without one.
#include "app/theme.h"

#include <QString>

class QApplication;

namespace quillark {

// Registers the compiled icon resources (":/res/..."); once per process is enough, more is
// harmless.
void register_resources();

// One icon of five sizes (the ICNS file on macOS).
void set_application_icon(QApplication& app);

// Empty when the program can open a window; otherwise one sentence saying there is no display
// and how to try the program without one. Looks at -platform in the arguments,
// QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY.
QString missing_display_reason(int argc, char** argv);

// Holds back Qt's messages while the application object starts. A window system that is named
// but cannot be reached (DISPLAY pointing at a server that does not answer) makes Qt print
// several lines and abort; while a guard lives, that ends the program with the one sentence of
// missing_display_reason, saying the display does not answer, and status 1. Messages of a
// start that succeeds are passed on when the guard ends.
class StartupGuard {
public:
    StartupGuard();
    ~StartupGuard();
    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;
};

// The sentence for a window system that was named but did not answer.
QString unreachable_display_reason();

} // namespace quillark
