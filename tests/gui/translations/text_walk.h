#pragma once
// Walks every widget of a window that a person can see and checks its texts: with the
// pseudo-language, that each text carries the markers the pseudo-language puts around every
// translation (a text without them escaped translation); in any language, that no label,
// button or tab is narrower than its text (the text would be cut).
#include <QSet>
#include <QString>
#include <QStringList>

class QWidget;

namespace quillark::testing {

inline const QChar PSEUDO_OPEN(0x27E6);
inline const QChar PSEUDO_CLOSE(0x27E7);

class TextWalk {
public:
    // `want_markers`: check that texts are translated into the pseudo-language. `names`: words
    // that are never translated (a text of nothing but these needs no markers).
    TextWalk(bool want_markers, QStringList names);

    // Every visible widget of `window` (and the window itself): its texts and their room.
    void visit(QWidget* window, const QString& where);
    // One text shown to the user, found at `where`.
    void check_text(const QString& where, const QString& text);
    // A file dialog's title and filter (the dialog itself is Qt's).
    void check_file_dialog(const QString& where, const QString& title, const QString& filter);

    // A text that needs `wanted` pixels of width where it has `given`.
    void check_room(const QString& where, const QString& text, int wanted, int given);

    // Faults found so far, one line each.
    const QStringList& untranslated() const { return m_untranslated; }
    const QStringList& cut() const { return m_cut; }
    int texts_checked() const { return m_checked; }

private:
    // Each fault once: the same widget and text in another state of the window is no news.
    bool first_time(const QString& where, const QString& text);

    bool m_wantMarkers;
    QStringList m_names;
    QStringList m_untranslated;
    QStringList m_cut;
    QSet<QString> m_seen;
    int m_checked = 0;
};

} // namespace quillark::testing
