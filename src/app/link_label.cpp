#include "app/link_label.h"

#include <QFocusEvent>

namespace quillark {

LinkLabel::LinkLabel(QWidget* parent)
    : QLabel(parent)
{
}

void LinkLabel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    const bool forward = event->reason() == Qt::TabFocusReason;
    if (!forward && event->reason() != Qt::BacktabFocusReason)
        return;
    // QLabel's own step puts the keyboard focus on the first link (or, backward, the last); it
    // moves the focus on only when the text has no link, which leaves nothing to stop at here.
    QLabel::focusNextPrevChild(forward);
}

bool LinkLabel::focusNextPrevChild(bool next)
{
    // Past QLabel's walk through the links: straight to the next control.
    return QWidget::focusNextPrevChild(next);
}

} // namespace quillark
