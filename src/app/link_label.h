#pragma once
// A label that shows one link and opens it, reached from the keyboard like any other control.
//
// A QLabel with text-browser interaction walks the links of its text with Tab before it lets
// the focus go: forward it stops twice (first on the label, then on the link), and backward it
// never lets go, because from the first link it finds that same link again. Here each label
// is one stop in either direction: the focus arriving by Tab or Shift+Tab lands on the link
// itself, so Enter opens it at once, and the next Tab or Shift+Tab moves on. The mouse works
// as with any QLabel.
#include <QLabel>

namespace quillark {

class LinkLabel : public QLabel {
    Q_OBJECT

public:
    explicit LinkLabel(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};

} // namespace quillark
