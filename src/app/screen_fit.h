#pragma once
// Keeps windows and dialogs reachable on the screen they open on. A geometry that fits the
// screen's available area (without panels and docks) is kept as it is; one that does not is
// moved into it, and shrunk where it is larger, so that every control can be reached on a small
// screen and a window remembered on a monitor that has since been unplugged comes back.
#include <QMargins>
#include <QRect>

class QScreen;
class QWidget;

namespace quillark {

// The frame rectangle (decorations included) that fits `wanted` into `available`: `wanted`
// itself when it lies inside; else the same size moved in, shrunk to `available` where it is
// larger. An empty `available` (no screen) changes nothing.
QRect fit_rect_into(const QRect& wanted, const QRect& available);

// Decorations a window manager adds around a top-level window: those of a window already on
// the screen, else a typical title bar and border (a window's own frame is not known before
// it is first shown).
QMargins expected_frame_margins();

// The screen a window at `frame_position` opens on: the one that holds the point, else the
// primary screen.
QScreen* screen_for(const QPoint& frame_position);

// Moves and resizes the top-level `window` so that its frame at `position` (the top left of
// its frame) with client size `size` fits the available area of its screen.
void place_window(QWidget& window, const QPoint& position, const QSize& size);

// Shrinks a dialog that is larger than the available area of its parent's screen (the primary
// screen without a parent); where it appears is left to Qt, which centres it over the parent
// and keeps it on the screen.
void fit_dialog_to_screen(QWidget& dialog);

} // namespace quillark
