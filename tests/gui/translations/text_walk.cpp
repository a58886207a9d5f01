/*
 * Collects the texts of a window's widgets and sorts out those that lack markers or room. visit()
 * reads the texts by widget type and passes them to check_text(), and the widths of labels,
 * buttons and tabs to check_room(). Both ask first_time() before they record a fault, and the set
 * behind it lasts as long as the object, so several visits with one TextWalk share a single
 * report. A fault is therefore listed under the place where it was first met.
 */
#include "text_walk.h"

#include "app/translations.h"

#include <QAbstractAxis>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSysInfo>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>

namespace quillark::testing {

namespace {

// Markup is stripped so that the markers are looked for at the ends of what is seen: in
// "<b>⟦Save⟧</b>" the first character would otherwise be "<".
QString plain(const QString& text)
{
    if (Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

// A name for a widget in a fault report: its object name, or its class and its parent's name.
QString name_of(const QWidget* w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    // Unnamed widgets of one class under the same parent get the same name, such as "QLabel in
    // groupSetup"; only their texts then tell their faults apart.
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (w->parentWidget() && !w->parentWidget()->objectName().isEmpty())
        name += QStringLiteral(" in ") + w->parentWidget()->objectName();
    return name;
}

// Texts that Qt itself puts on a standard button come from Qt's translations, not ours.
bool is_qt_standard_button(const QAbstractButton* button)
{
    // The nearest button box above the button decides. A button added to it with a text of its own
    // yields NoButton and is checked like the others.
    for (const QWidget* p = button->parentWidget(); p; p = p->parentWidget())
        if (const auto* box = qobject_cast<const QDialogButtonBox*>(p))
            return box->standardButton(const_cast<QAbstractButton*>(button)) != QDialogButtonBox::NoButton;
    return false;
}

// Names of languages, each written in itself, are the same in every language.
bool is_language_name(const QString& text)
{
    if (text == QLatin1String("English"))
        return true;
    for (const Language& l : translated_languages())
        if (l.native_name == text)
            return true;
    return false;
}

// The width a tab needs to show its text whole, measured as the tab bar measures it.
int tab_width_wanted(const QTabBar* tabs, int index)
{
    QStyleOptionTab option;
    option.initFrom(tabs);
    option.shape = tabs->shape();
    option.text = tabs->tabText(index);
    const QFontMetrics metrics(tabs->font());
    // TextShowMnemonic leaves the "&" of a shortcut out of the width. With a text of 60 px, a
    // style space of 24 and a 16 px icon, the contents come to 60 + 24 + 16 + 4 = 104 before the
    // style adds its own.
    QSize contents = metrics.size(Qt::TextShowMnemonic, option.text);
    contents.rwidth() += tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, &option, tabs);
    if (!tabs->tabIcon(index).isNull())
        contents.rwidth() += tabs->iconSize().width() + 4;
    return tabs->style()->sizeFromContents(QStyle::CT_TabBarTab, &option, contents, tabs).width();
}

} // namespace

TextWalk::TextWalk(bool want_markers, QStringList names)
    : m_wantMarkers(want_markers)
    , m_names(std::move(names))
{
}

void TextWalk::check_text(const QString& where, const QString& text)
{
    const QString shown = plain(text).trimmed();
    if (shown.isEmpty())
        return;
    // Counted before the exemptions and without regard to repeats, so texts_checked() also grows
    // in a walk that wants no markers.
    ++m_checked;
    if (!m_wantMarkers || is_language_name(shown))
        return;
    // The window title is the product's name and version.
    static const QRegularExpression title(QStringLiteral("^Tarvexa Quillark(  \\(.*\\))?$"));
    if (title.match(shown).hasMatch())
        return;
    // A port's name (a card of the Production window) is the system's, as it is in every language.
    static const QRegularExpression port(QStringLiteral("^(/dev/\\S+|COM\\d+)$"));
    // The whole text has to be a port: "COM3" passes, "COM3 is busy" goes on to the marker check.
    if (port.match(shown).hasMatch())
        return;
    // So is the computer's name (the station name the Production window proposes).
    if (shown == QSysInfo::machineHostName())
        return;
    QString letters = shown;
    // Names are cut out wherever they occur, with case respected. If "RSSI" is a name, "RSSI:
    // -101" keeps no letters and passes, while "RSSI values" keeps " values" and needs markers.
    for (const QString& name : m_names)
        letters.remove(name);
    if (std::none_of(letters.begin(), letters.end(), [](QChar c) { return c.isLetter(); }))
        return;
    // Both ends are tested, so a translated text with an untranslated word joined on after it is
    // still reported.
    if (shown.startsWith(PSEUDO_OPEN) && shown.endsWith(PSEUDO_CLOSE))
        return;
    if (first_time(where, shown))
        m_untranslated << QStringLiteral("%1: \"%2\"").arg(where, shown);
}

// Everything up to the first " / " is dropped: "main window (state 1) / okButton" and "main window
// (state 2) / okButton" give the same key for the same text. A place without " / " gives an empty
// one, so there the text alone decides.
bool TextWalk::first_time(const QString& where, const QString& text)
{
    // The place without the state it was found in: what follows the surface's name.
    const QString key = where.section(QStringLiteral(" / "), 1) + QLatin1Char('\n') + text;
    if (m_seen.contains(key))
        return false;
    // Asking also records, so call this only once the fault is certain; an earlier call would
    // silence the real report.
    m_seen.insert(key);
    return true;
}

void TextWalk::check_file_dialog(const QString& where, const QString& title, const QString& filter)
{
    check_text(where + QStringLiteral(" title"), title);
    for (const QString& part : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        // "Label (*.ext)": the label is ours, the patterns are for Qt.
        const qsizetype open = part.lastIndexOf(QStringLiteral(" ("));
        // "Logs (*.bin);;All files (*)" gives "Logs" and "All files". Searching from the end keeps
        // brackets that belong to the label itself.
        check_text(where + QStringLiteral(" filter"), open < 0 ? part : part.left(open));
    }
}

void TextWalk::check_room(const QString& where, const QString& text, int wanted, int given)
{
    if (wanted <= given)
        return;
    // The suffix gives room faults keys of their own, so a text that is both untranslated and cut
    // appears in both lists.
    if (first_time(where + QStringLiteral(" (room)"), text))
        m_cut << QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                     .arg(where, plain(text))
                     .arg(wanted)
                     .arg(given);
}

// The window must be shown and laid out first, since the widths compared are the current ones.
// Pages behind the current tab count as hidden, so the caller has to switch tabs and visit again
// to reach them.
void TextWalk::visit(QWidget* window, const QString& where)
{
    QList<QWidget*> widgets { window };
    widgets += window->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        const QString at = where + QStringLiteral(" / ") + name_of(w);
        if (w->isWindow())
            check_text(at + QStringLiteral(" title"), w->windowTitle());
        check_text(at + QStringLiteral(" tool tip"), w->toolTip());
        check_text(at + QStringLiteral(" accessible name"), w->accessibleName());
        check_text(at + QStringLiteral(" accessible description"), w->accessibleDescription());
        for (QAction* a : w->actions())
            if (!a->isSeparator())
                check_text(at + QStringLiteral(" action"), a->text());

        // A label that wraps can take another line, so only one-line labels are measured.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            check_text(at, label->text());
            // A label whose width the layout ignores is meant to cut long texts.
            if (!label->wordWrap() && label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored
                && !label->text().isEmpty())
                check_room(at, label->text(), label->sizeHint().width(), label->width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!is_qt_standard_button(button))
                check_text(at, button->text());
            // Qt's standard buttons are measured too, though their texts were passed over above.
            if (!button->text().isEmpty())
                check_room(at, button->text(), button->sizeHint().width(), button->width());
            // The menu is closed during the walk, so its entries are read through the button.
            if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->menu())
                for (QAction* a : tool->menu()->actions())
                    if (!a->isSeparator())
                        check_text(at + QStringLiteral(" menu"), a->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            check_text(at, group->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // The bar knows the texts of tabs whose pages are hidden, so these are covered in one
            // visit.
            for (int i = 0; i < tabs->count(); ++i) {
                check_text(at + QStringLiteral(" tab"), tabs->tabText(i));
                check_text(at + QStringLiteral(" tab tool tip"), tabs->tabToolTip(i));
                check_room(at + QStringLiteral(" tab"), tabs->tabText(i), tab_width_wanted(tabs, i),
                    tabs->tabRect(i).width());
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            check_text(at + QStringLiteral(" placeholder"), combo->placeholderText());
            // Items are read from the box itself because its popup list is closed.
            for (int i = 0; i < combo->count(); ++i)
                check_text(at + QStringLiteral(" item"), combo->itemText(i));
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            // Only the placeholder is checked here and in the two text editors below; the contents
            // are left alone.
            check_text(at + QStringLiteral(" placeholder"), line->placeholderText());
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
            check_text(at + QStringLiteral(" placeholder"), edit->placeholderText());
        } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
            check_text(at + QStringLiteral(" placeholder"), rich->placeholderText());
        } else if (auto* chart = qobject_cast<QChartView*>(w); chart && chart->chart()) {
            check_text(at + QStringLiteral(" chart title"), chart->chart()->title());
            for (QAbstractAxis* axis : chart->chart()->axes())
                check_text(at + QStringLiteral(" axis title"), axis->titleText());
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            // Cells are not checked, only headers. A model that keeps Qt's default headerData()
            // returns 1 for column 0, which has no letters and needs no markers.
            for (int c = 0; c < view->model()->columnCount(); ++c)
                check_text(
                    at + QStringLiteral(" column"), view->model()->headerData(c, Qt::Horizontal).toString());
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            check_text(at + QStringLiteral(" message"), box->text());
            check_text(at + QStringLiteral(" message"), box->informativeText());
        }
    }
}

} // namespace quillark::testing
