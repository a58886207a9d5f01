/*
 * Computes window geometry in frame coordinates, decorations included, and converts back to client
 * size before resizing. place_window() picks the screen, adds the expected margins, fits the frame
 * rectangle and applies it. fit_dialog_to_screen() uses the same margins but changes only the
 * size.
 */
#include "app/screen_fit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quillark {

namespace {

// Qt's own guess for a title bar and border when none is known yet.
constexpr QMargins TYPICAL_FRAME(10, 40, 10, 10);

QSize frame_extra(const QMargins& m)
{
    // Margins of 10, 40, 10 and 10 add 20 to the width and 50 to the height.
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

} // namespace

QRect fit_rect_into(const QRect& wanted, const QRect& available)
{
    if (available.isEmpty() || available.contains(wanted))
        return wanted;
    const int w = std::min(wanted.width(), available.width());
    const int h = std::min(wanted.height(), available.height());
    // With 0 to 1920 available, a 400 wide window wanted at x 1800 moves to 1520. Limiting w first
    // keeps the upper bound from falling below the lower one, which std::clamp requires.
    const int x = std::clamp(wanted.x(), available.left(), available.left() + available.width() - w);
    const int y = std::clamp(wanted.y(), available.top(), available.top() + available.height() - h);
    return QRect(x, y, w, h);
}

QMargins expected_frame_margins()
{
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        const QRect frame = w->frameGeometry();
        const QRect client = w->geometry();
        const QMargins m(client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom());
        // A top margin of zero means no title bar is known for this window, so the search goes on.
        if (m.top() > 0)
            return m;
    }
    return TYPICAL_FRAME;
}

QScreen* screen_for(const QPoint& frame_position)
{
    if (QScreen* s = QGuiApplication::screenAt(frame_position))
        return s;
    return QGuiApplication::primaryScreen();
}

void place_window(QWidget& window, const QPoint& position, const QSize& size)
{
    QScreen* screen = screen_for(position);
    const QMargins frame = expected_frame_margins();
    const QSize extra = frame_extra(frame);
    const QRect wanted(position, size + extra);
    const QRect fitted = screen ? fit_rect_into(wanted, screen->availableGeometry()) : wanted;
    // The window cannot be made smaller than its layout allows.
    const QSize client = (fitted.size() - extra).expandedTo(window.minimumSize());
    window.resize(client);
    // move() takes the corner of the frame while resize() takes the client size, so the margins
    // are subtracted only for the latter.
    window.move(fitted.topLeft());
}

void fit_dialog_to_screen(QWidget& dialog)
{
    const QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    QScreen* screen = parent ? screen_for(parent->geometry().center()) : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize extra = frame_extra(expected_frame_margins());
    const QSize room = screen->availableGeometry().size() - extra;
    if (room.isEmpty())
        return;
    const QSize size = dialog.size();
    if (size.width() <= room.width() && size.height() <= room.height())
        return;
    // The minimum size is applied last and wins, so a dialog with a large minimum can remain
    // bigger than the room.
    dialog.resize(size.boundedTo(room).expandedTo(dialog.minimumSize()));
}

} // namespace quillark
