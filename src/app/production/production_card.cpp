#include "app/production/production_card.h"

#include "app/production/production_window.h"
#include "app/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QVBoxLayout>
#include <algorithm>

// The card says the window's words, in the window's translation context.
namespace quillark {

using station::PortState;

namespace {

QString state_text(PortState s)
{
    switch (s) {
    case PortState::Capturing:
        return ProductionWindow::tr("Capturing");
    case PortState::Identifying:
        return ProductionWindow::tr("Identifying");
    case PortState::Programming:
        return ProductionWindow::tr("Programming");
    case PortState::Purging:
        return ProductionWindow::tr("Purging log");
    case PortState::Booting:
        return ProductionWindow::tr("Boot check");
    case PortState::Done:
        return ProductionWindow::tr("Done");
    case PortState::Failed:
        return ProductionWindow::tr("Failed");
    case PortState::Abandoned:
        return ProductionWindow::tr("Abandoned");
    }
    return {};
}

StateColor color_of(PortState s)
{
    switch (s) {
    case PortState::Done:
        return StateColor::Done;
    case PortState::Failed:
        return StateColor::Failed;
    case PortState::Abandoned:
        return StateColor::Abandoned;
    default:
        return StateColor::Working;
    }
}

QString clock_text(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The least width of a card: room for a port name, a state and a two-line failure text.
constexpr int CARD_MIN_WIDTH = 230;

} // namespace

bool port_name_less(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Compare the numbers without converting them: leading zeros skipped, then the
            // longer run is the larger number, then digit by digit.
            qsizetype ia = i;
            qsizetype jb = j;
            while (ia + 1 < ie && a[ia] == QLatin1Char('0'))
                ++ia;
            while (jb + 1 < je && b[jb] == QLatin1Char('0'))
                ++jb;
            if (ie - ia != je - jb)
                return ie - ia < je - jb;
            for (; ia < ie; ++ia, ++jb) {
                if (a[ia] != b[jb])
                    return a[ia] < b[jb];
            }
            if (ie - i != je - j)
                return ie - i < je - j; // 06 after 6, so the order is total
            i = ie;
            j = je;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

ProductionCard::ProductionCard(const QString& port, QWidget* parent)
    : QGroupBox(port, parent)
    , m_port(port)
{
    setObjectName(QStringLiteral("card:") + port);
    QFont title = font();
    title.setBold(true);
    setFont(title); // the port name; the parts below set their own
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);
    m_location = new QLabel(this);
    m_state = new QLabel(this);
    QFont big = m_state->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    m_state->setFont(big);
    auto* idRow = new QHBoxLayout;
    m_id = new QLabel(this);
    m_id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_duplicate = new QLabel(ProductionWindow::tr("DUPLICATE ID"), this);
    // Colours through the palette, not a style sheet: a style sheet on each card would be
    // re-applied to every widget in it whenever it changes, at the cost of milliseconds.
    m_duplicate->setAutoFillBackground(true);
    m_duplicate->setContentsMargins(6, 1, 6, 1);
    m_duplicate->setToolTip(ProductionWindow::tr(
        "This module ID was programmed before in this result log, or is at another port now"));
    m_duplicate->hide();
    idRow->addWidget(m_id);
    idRow->addStretch();
    idRow->addWidget(m_duplicate);
    auto* progressRow = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_elapsed = new QLabel(this);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(m_elapsed);
    m_outcome = new QLabel(this);
    m_outcome->setWordWrap(true);
    m_outcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->hide();
    m_location->setObjectName(QStringLiteral("location"));
    m_state->setObjectName(QStringLiteral("state"));
    m_id->setObjectName(QStringLiteral("moduleId"));
    m_duplicate->setObjectName(QStringLiteral("duplicateMark"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    m_outcome->setObjectName(QStringLiteral("outcome"));
    m_hint->setObjectName(QStringLiteral("hint"));
    QFont plain = font();
    plain.setBold(false);
    for (QWidget* w : std::initializer_list<QWidget*> { m_location, m_id, m_progress, m_elapsed, m_outcome })
        w->setFont(plain);
    QFont italic = plain;
    italic.setItalic(true);
    m_hint->setFont(italic);
    layout->addWidget(m_location);
    layout->addWidget(m_state);
    layout->addLayout(idRow);
    layout->addLayout(progressRow);
    layout->addWidget(m_outcome);
    layout->addWidget(m_hint);
    layout->addStretch();
    // As wide as its content asks (see sizeHint), and as wide as the widest card of its column,
    // so each card's height is taken at the width it gets: a wide window shows more cards, not
    // wider ones (the window's grid of cards keeps to its own size).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    paint_state();
    set_free();
}

QSize ProductionCard::sizeHint() const
{
    // The width at which no line that does not wrap is cut; a long failure text wraps within
    // it rather than widening the card.
    const int width = std::max(CARD_MIN_WIDTH, minimumSizeHint().width());
    return QSize(width, hasHeightForWidth() ? heightForWidth(width) : QGroupBox::sizeHint().height());
}

void ProductionCard::forget_module()
{
    m_moduleId.clear();
    m_dup = false;
    m_duplicate->hide();
    m_id->clear();
    m_progress->setValue(0);
    m_outcome->clear();
    m_hint->clear();
    m_hint->hide();
}

void ProductionCard::started(const std::optional<QString>& location)
{
    forget_module();
    m_active = true;
    m_free = false;
    m_clock.start();
    m_endedMs = -1;
    m_location->setText(location ? ProductionWindow::tr("USB %1").arg(*location)
                                 : ProductionWindow::tr("USB location unknown"));
    m_id->setText(ProductionWindow::tr("Module ID: %1").arg(ProductionWindow::tr("(not read yet)")));
    set_state(PortState::Capturing);
    tick();
}

void ProductionCard::set_state(PortState s)
{
    m_stateValue = s;
    m_state->setText(state_text(s));
    update();
    name_it();
}

void ProductionCard::set_identity(const QString& module_id, bool duplicate)
{
    m_moduleId = module_id;
    m_id->setText(ProductionWindow::tr("Module ID: %1").arg(module_id));
    if (duplicate)
        mark_duplicate();
    name_it();
}

void ProductionCard::mark_duplicate()
{
    m_duplicate->show();
    m_dup = true;
    name_it();
}

void ProductionCard::set_progress(qint64 done, qint64 total)
{
    if (total > 0)
        m_progress->setValue(int(std::clamp<qint64>(done * 100 / total, 0, 100)));
}

void ProductionCard::finished(PortState s, const station::ModuleRecord& rec, const QString& log_error)
{
    m_active = false;
    m_endedMs = m_clock.elapsed();
    // A failed or abandoned card keeps the progress it reached.
    if (s == PortState::Done)
        m_progress->setValue(100);
    set_state(s);
    if (!rec.module_id.isEmpty())
        set_identity(rec.module_id, rec.duplicate);
    else
        m_id->setText(ProductionWindow::tr("Module ID: %1").arg(ProductionWindow::tr("(not read)")));
    if (rec.duplicate)
        mark_duplicate();
    if (s == PortState::Done)
        m_outcome->setText(ProductionWindow::tr("Programmed; the record is in the result log"));
    else
        m_outcome->setText(log_error.isEmpty() ? rec.error.trimmed() : log_error);
    m_hint->setText(rec.hint);
    m_hint->setVisible(!rec.hint.isEmpty());
    tick();
    name_it();
}

void ProductionCard::set_free()
{
    forget_module();
    m_active = false;
    m_free = true;
    m_stateValue.reset();
    m_state->setText(ProductionWindow::tr("Waiting for a module"));
    m_location->clear();
    m_elapsed->clear();
    update();
    name_it();
}

void ProductionCard::tick()
{
    if (m_free)
        return;
    const qint64 ms = m_endedMs >= 0 ? m_endedMs : m_clock.elapsed();
    const QString text = clock_text(ms);
    if (m_elapsed->text() != text) {
        m_elapsed->setText(text);
        m_elapsed->setAccessibleName(ProductionWindow::tr("Time at %1: %2").arg(m_port, text));
    }
}

void ProductionCard::paint_state()
{
    // The duplicate mark: white on the failure colour.
    QPalette alarm = m_duplicate->palette();
    alarm.setColor(QPalette::Window, state_color(StateColor::Failed, palette()));
    alarm.setColor(QPalette::WindowText, Qt::white);
    m_duplicate->setPalette(alarm);
    update();
}

void ProductionCard::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paint_state();
}

void ProductionCard::paintEvent(QPaintEvent* event)
{
    QGroupBox::paintEvent(event);
    if (!m_stateValue)
        return; // no edge while the port waits
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect frame = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const QRect title = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
    const int top = std::max(frame.top(), title.bottom() + 1); // below the port name
    QPainter painter(this);
    painter.fillRect(QRect(frame.left(), top, 6, frame.bottom() - top + 1),
        state_color(color_of(*m_stateValue), palette()));
}

// What a screen reader says for the card and its parts: the port and its state, and the module
// ID once the module at the port now has said it.
void ProductionCard::name_it()
{
    const QString state = m_state->text();
    setAccessibleName(m_dup ? ProductionWindow::tr("%1: %2, duplicate module ID").arg(m_port, state)
                            : ProductionWindow::tr("%1: %2").arg(m_port, state));
    setAccessibleDescription(
        m_moduleId.isEmpty() ? QString() : ProductionWindow::tr("Module ID %1").arg(m_moduleId));
    m_state->setAccessibleName(ProductionWindow::tr("State at %1: %2").arg(m_port, state));
    m_progress->setAccessibleName(ProductionWindow::tr("Progress at %1").arg(m_port));
    m_duplicate->setAccessibleName(ProductionWindow::tr("Duplicate module ID at %1").arg(m_port));
}

} // namespace quillark
