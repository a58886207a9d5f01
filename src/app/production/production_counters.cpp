#include "app/production/production_counters.h"

#include "app/production/production_window.h"
#include "app/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextDocument>
#include <cmath>

// The counters say the window's words, in the window's translation context.
namespace quillark {

namespace {

// A counter: its name and value on one line where the row has room for all of them, the value
// below its name where a language's longer names leave too little.
class CounterLabel : public QLabel {
public:
    explicit CounterLabel(QWidget* parent)
        : QLabel(parent)
    {
        setWordWrap(true);
    }
    QSize sizeHint() const override
    {
        // A label that wraps asks for less than its one line; this one asks for the whole line.
        QTextDocument line;
        line.setDefaultFont(font());
        line.setDocumentMargin(0);
        line.setHtml(text());
        const QMargins m = contentsMargins();
        const int width = int(std::ceil(line.idealWidth())) + m.left() + m.right() + 2 * margin();
        return QLabel::sizeHint().expandedTo(QSize(width, heightForWidth(width)));
    }
};

} // namespace

ProductionCounters::ProductionCounters(QWidget* parent)
    : QGroupBox(ProductionWindow::tr("Counters"), parent)
{
    setObjectName(QStringLiteral("groupCounters"));
    auto* row = new QHBoxLayout(this);
    const auto counter = [&](const QString& object) {
        auto* l = new CounterLabel(this);
        l->setObjectName(object);
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 1.25);
        l->setFont(f);
        l->setTextFormat(Qt::RichText);
        row->addWidget(l);
        row->addSpacing(18);
        return l;
    };
    m_programmed = counter(QStringLiteral("labelProgrammed"));
    m_failed = counter(QStringLiteral("labelFailed"));
    m_duplicates = counter(QStringLiteral("labelDuplicates"));
    m_yield = counter(QStringLiteral("labelYield"));
    m_rate = counter(QStringLiteral("labelRate"));
    row->addStretch();
    show_counts({}, {});
}

void ProductionCounters::show_counts(const ProductionCounts& n, std::chrono::milliseconds run_time)
{
    const auto show = [](QLabel* label, const QString& name, const QString& value) {
        //: A counter: its name (%1) and its value in bold (%2).
        const QString text
            = ProductionWindow::tr("%1 <b>%2</b>").arg(name.toHtmlEscaped(), value.toHtmlEscaped());
        if (label->text() == text)
            return;
        label->setText(text);
        label->setAccessibleName(ProductionWindow::tr("%1: %2").arg(name, value));
    };
    show(m_programmed, ProductionWindow::tr("Programmed"), QString::number(n.programmed));
    show(m_failed, ProductionWindow::tr("Failed"), QString::number(n.failed));
    show(m_duplicates, ProductionWindow::tr("Duplicates"), QString::number(n.duplicates));
    const int attempts = n.programmed + n.failed;
    show(m_yield, ProductionWindow::tr("Yield"),
        attempts > 0 ? ProductionWindow::tr("%1 %").arg(100.0 * n.programmed / attempts, 0, 'f', 1)
                     : ProductionWindow::tr("n/a"));
    const qint64 ms = run_time.count();
    show(m_rate, ProductionWindow::tr("Modules per hour"),
        n.programmed > 0 && ms > 0 ? QString::number(qRound64(n.programmed * 3600000.0 / double(ms)))
                                   : ProductionWindow::tr("n/a"));
    if ((n.duplicates > 0) != m_alarm) {
        m_alarm = n.duplicates > 0;
        paint_alarm();
    }
}

void ProductionCounters::paint_alarm()
{
    QPalette p = palette();
    if (m_alarm)
        p.setColor(QPalette::WindowText, state_color(StateColor::Alarm, palette()));
    m_duplicates->setPalette(p);
}

void ProductionCounters::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paint_alarm();
}

} // namespace quillark
