#include "app/log_charts.h"

#include "app/log_table_model.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QCursor>
#include <QDateTime>
#include <QEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPalette>
#include <QStackedBarSeries>
#include <QStringList>
#include <QTimeZone>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <functional>

namespace quillark {
namespace {

bool is_dark(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so the middle splits light windows from dark ones.
    return palette.color(QPalette::Window).lightness() < 128;
}

// Colours told apart by people with the common colour vision deficiencies (Okabe and Ito),
// each in a lighter tone for the dark background.
QColor series_color(int index, bool dark)
{
    static const QColor light[] = { QColor(0x00, 0x72, 0xB2), QColor(0xE6, 0x9F, 0x00),
        QColor(0x00, 0x9E, 0x73), QColor(0xD5, 0x5E, 0x00), QColor(0xCC, 0x79, 0xA7),
        QColor(0x56, 0xB4, 0xE9), QColor(0x6A, 0x3D, 0x9A), QColor(0x7F, 0x7F, 0x7F) };
    static const QColor on_dark[] = { QColor(0x56, 0xB4, 0xE9), QColor(0xE6, 0x9F, 0x00),
        QColor(0x2C, 0xC9, 0x9A), QColor(0xF0, 0x8A, 0x3C), QColor(0xE0, 0x9C, 0xC4),
        QColor(0x9F, 0xD6, 0xF5), QColor(0xC9, 0xA3, 0xE6), QColor(0xB0, 0xB0, 0xB0) };
    const int n = int(std::size(light));
    // Indexes past the palette wrap round: with eight colours, index 8 gets the first one again.
    return (dark ? on_dark : light)[index % n];
}

QDateTime utc(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
}

QString key_label(const LogActivity::Series& series)
{
    // Tested before the key, so the collected rest is never labelled as an entry without a code.
    if (series.others)
        return QApplication::translate("LogActivityChart", "Other codes");
    if (series.key.isEmpty())
        return QApplication::translate("LogActivityChart", "(no code)");
    return QString::fromUtf8(series.key);
}

} // namespace

std::vector<RssiBin> rssi_histogram(const QList<int>& values)
{
    std::vector<RssiBin> bins;
    // The width does not divide the range evenly: from -150 to -30 there are 121 values, so the
    // 25th bin starts at -30 and is cut to that single value.
    for (int low = RSSI_MIN; low <= RSSI_MAX; low += RSSI_BIN_WIDTH)
        bins.push_back({ low, std::min(low + RSSI_BIN_WIDTH - 1, RSSI_MAX), 0 });
    // The range test keeps the index inside the vector. A value of -72 gives (-72 + 150) / 5 = 15,
    // the bin from -75 to -71.
    for (const int v : values)
        if (v >= RSSI_MIN && v <= RSSI_MAX)
            ++bins[std::size_t((v - RSSI_MIN) / RSSI_BIN_WIDTH)].count;
    return bins;
}

QList<QPointF> rssi_line_points(const QList<int>& values, int max_points)
{
    QList<QPointF> points;
    const qsizetype n = values.size();
    if (n <= max_points) {
        points.reserve(n);
        for (qsizetype i = 0; i < n; ++i)
            points.append(QPointF(qreal(i), qreal(values[i])));
        return points;
    }
    // Each run can give two points, hence the half; the lower bound of one keeps the divisions
    // below valid for a tiny max_points.
    const qsizetype runs = std::max(1, max_points / 2);
    points.reserve(2 * runs);
    for (qsizetype r = 0; r < runs; ++r) {
        // Multiplying before dividing spreads the remainder over the runs and leaves no gaps: 10
        // values in 3 runs give 0-2, 3-5 and 6-9.
        const qsizetype begin = r * n / runs;
        const qsizetype end = (r + 1) * n / runs;
        if (begin == end)
            continue;
        // minmax_element returns the first lowest and the last highest value, so a flat run still
        // gives its two ends.
        const auto [lo, hi] = std::minmax_element(values.begin() + begin, values.begin() + end);
        const qsizetype ilo = lo - values.begin();
        const qsizetype ihi = hi - values.begin();
        // In the order they come, so the line runs forward.
        points.append(QPointF(qreal(std::min(ilo, ihi)), qreal(values[std::min(ilo, ihi)])));
        // The positions are equal only in a run of one value, which must not be drawn twice.
        if (ilo != ihi)
            points.append(QPointF(qreal(std::max(ilo, ihi)), qreal(values[std::max(ilo, ihi)])));
    }
    return points;
}

QString activity_chart_title(const LogActivity& activity)
{
    if (activity.bin_count == 0)
        return QApplication::translate("LogActivityChart", "Entries over time (none with a time)");
    switch (activity.unit) {
    case LogActivity::Unit::HOUR:
        return QApplication::translate("LogActivityChart", "Entries per hour by log code (UTC)");
    case LogActivity::Unit::DAY:
        return QApplication::translate("LogActivityChart", "Entries per day by log code (UTC)");
    case LogActivity::Unit::WEEK:
        return QApplication::translate("LogActivityChart", "Entries per week by log code (UTC)");
    case LogActivity::Unit::MONTH:
        return QApplication::translate("LogActivityChart", "Entries per month by log code (UTC)");
    case LogActivity::Unit::YEAR:
        return QApplication::translate("LogActivityChart", "Entries per year by log code (UTC)");
    }
    return {};
}

QString activity_bin_label(const LogActivity& activity, std::size_t bin)
{
    const QDateTime start = utc(activity.bin_start(bin));
    switch (activity.unit) {
    case LogActivity::Unit::HOUR:
        return start.toString(QStringLiteral("yyyy-MM-dd HH:00"));
    case LogActivity::Unit::DAY:
        return start.toString(QStringLiteral("yyyy-MM-dd"));
    case LogActivity::Unit::WEEK:
        return start.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" \u2013 ")
            + utc(activity.bin_last(bin)).toString(QStringLiteral("yyyy-MM-dd"));
    case LogActivity::Unit::MONTH:
        return start.toString(QStringLiteral("yyyy-MM"));
    case LogActivity::Unit::YEAR:
        return start.toString(QStringLiteral("yyyy"));
    }
    return {};
}

QString activity_axis_label(const LogActivity& activity, std::size_t bin)
{
    // A week under its bar by its first day; the tool tip and the description give both.
    if (activity.unit == LogActivity::Unit::WEEK)
        return utc(activity.bin_start(bin)).toString(QStringLiteral("yyyy-MM-dd"));
    return activity_bin_label(activity, bin);
}

void apply_chart_palette(QChart* chart, const QPalette& palette)
{
    const bool dark = is_dark(palette);
    // A theme sets the fonts too; the legend keeps its own size.
    const QFont legend_font = chart->legend()->font();
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->legend()->setFont(legend_font);
    // Has to follow setTheme, which would replace the brushes and pens set here.
    color_chart(chart, palette);
}

void color_chart(QChart* chart, const QPalette& palette)
{
    const bool dark = is_dark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    QColor grid = text;
    grid.setAlpha(dark ? 60 : 45);
    chart->setBackgroundBrush(palette.brush(QPalette::Window));
    chart->setBackgroundPen(Qt::NoPen);
    chart->setPlotAreaBackgroundBrush(palette.brush(QPalette::Base));
    // A chart with nothing to plot is its title alone, not an empty frame.
    chart->setPlotAreaBackgroundVisible(!chart->axes().isEmpty());
    chart->setTitleBrush(text);
    chart->legend()->setLabelColor(text);
    for (QAbstractAxis* axis : chart->axes()) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(grid);
        axis->setGridLineColor(grid);
    }
    // A theme resets series colours; these read on both backgrounds.
    int index = 0;
    for (QAbstractSeries* series : chart->series()) {
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
            for (QBarSet* set : bars->barSets()) {
                set->setColor(series_color(index++, dark));
                set->setBorderColor(palette.color(QPalette::Base));
            }
        } else if (auto* line = qobject_cast<QLineSeries*>(series)) {
            QPen pen(series_color(index++, dark));
            pen.setWidthF(1.5);
            line->setPen(pen);
        }
    }
}

ThemedChartView::ThemedChartView(QWidget* parent)
    : QChartView(parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(140);
}

void ThemedChartView::show_chart(QChart* chart)
{
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setAnimationOptions(QChart::NoAnimation);
    // Colours only the series and axes the chart already has, so the caller adds them before
    // handing the chart over.
    apply_chart_palette(chart, palette());
    // Fetched before setChart, after which the view no longer knows the previous chart.
    QChart* old = this->chart();
    setChart(chart);
    // QChartView starts with a chart of its own, which it leaves to its owner.
    delete old;
}

void ThemedChartView::changeEvent(QEvent* event)
{
    QChartView::changeEvent(event);
    // The widget's palette is already the new one when this event arrives.
    if (event->type() == QEvent::PaletteChange && chart())
        apply_chart_palette(chart(), palette());
}

LogActivityChart::LogActivityChart(QWidget* parent)
    : ThemedChartView(parent)
{
    // One chart for the view's life: a new one per filter change would cost more than the
    // filter itself.
    auto* chart = new QChart;
    // Eight codes beside the bars in a chart a few lines high: the legend's text a little smaller.
    chart->legend()->setAlignment(Qt::AlignRight);
    QFont small = chart->legend()->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    // Set before show_chart, which carries the legend's font over the theme change.
    chart->legend()->setFont(small);
    m_series = new QStackedBarSeries;
    m_series->setBarWidth(0.9);
    chart->addSeries(m_series);
    m_x = new QCategoryAxis;
    // Puts a label at its value, under the centre of the bar, and not in the middle of a
    // category's span.
    m_x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_x->setGridLineVisible(false);
    chart->addAxis(m_x, Qt::AlignBottom);
    // An axis must belong to the chart before a series can be attached to it, so addAxis comes
    // first for both axes.
    m_series->attachAxis(m_x);
    m_y = new QValueAxis;
    m_y->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(m_y, Qt::AlignLeft);
    m_series->attachAxis(m_y);
    show_chart(chart);
    // Gives the new chart its title and valid ranges, and needs the chart installed above. It also
    // counts as an update, so updates() is 1 after construction.
    set_activity({});
}

void LogActivityChart::set_activity(LogActivity activity)
{
    m_activity = std::move(activity);
    const LogActivity& a = m_activity;
    QChart* chart = this->chart();
    const QString title = activity_chart_title(a);
    chart->setTitle(title);
    setAccessibleName(title);

    QStackedBarSeries* series = m_series;
    series->clear();
    quint32 highest = 0;
    std::vector<quint32> totals(a.bin_count, 0);
    for (const LogActivity::Series& s : a.series) {
        auto* set = new QBarSet(key_label(s));
        QList<qreal> counts;
        counts.reserve(qsizetype(s.counts.size()));
        for (std::size_t b = 0; b < s.counts.size(); ++b) {
            counts.append(qreal(s.counts[b]));
            totals[b] += s.counts[b];
        }
        set->append(counts);
        connect(set, &QBarSet::clicked, this, [this](int bin) {
            if (bin >= 0 && std::size_t(bin) < m_activity.bin_count)
                emit bin_clicked(
                    m_activity.bin_start(std::size_t(bin)), m_activity.bin_last(std::size_t(bin)));
        });
        const QString name = set->label();
        connect(set, &QBarSet::hovered, this, [this, name, set](bool on, int bin) {
            if (!on || bin < 0 || std::size_t(bin) >= m_activity.bin_count) {
                QToolTip::hideText();
                return;
            }
            QToolTip::showText(QCursor::pos(),
                tr("%1\n%2: %3 entries\nClick to show this time range")
                    .arg(activity_bin_label(m_activity, std::size_t(bin)), name)
                    .arg(int(set->at(bin))),
                this);
        });
        series->append(set);
    }
    for (const quint32 t : totals)
        highest = std::max(highest, t);
    // What a screen reader says besides the name: the span and the count of each series.
    QStringList counted;
    quint64 all = 0;
    for (const LogActivity::Series& s : a.series) {
        quint64 n = 0;
        for (const quint32 c : s.counts)
            n += c;
        all += n;
        counted << tr("%1: %2").arg(key_label(s)).arg(n);
    }
    // The description begins with the title, so the bin is said there as well.
    setAccessibleDescription(a.bin_count == 0
            ? title
            : tr("%1: %2 entries from %3 to %4. %5")
                  .arg(title)
                  .arg(all)
                  .arg(activity_bin_label(a, 0), activity_bin_label(a, a.bin_count - 1),
                      counted.join(QStringLiteral(", "))));

    for (const QString& label : m_x->categoriesLabels())
        m_x->remove(label);
    const std::size_t bins = std::max<std::size_t>(a.bin_count, 1);
    const std::size_t step = std::max<std::size_t>(1, (bins + 5) / 6); // about six labels
    for (std::size_t b = 0; b < a.bin_count; b += step)
        m_x->append(activity_axis_label(a, b), qreal(b));
    m_x->setRange(-0.5, qreal(bins) - 0.5);
    m_y->setRange(0, std::max<quint32>(highest, 1));
    m_y->applyNiceNumbers();
    color_chart(chart, palette());
    ++m_updates;
}

IntegerTicks integer_ticks(qint64 highest, int most_ticks)
{
    const qint64 top = std::max<qint64>(highest, 1);
    const qint64 intervals = std::max(1, most_ticks - 1);
    // The step from 1, 2, 5, 10, 20, 50...: the smallest that needs no more ticks than allowed.
    qint64 step = 1;
    for (qint64 scale = 1;; scale *= 10) {
        const qint64 candidates[] = { scale, 2 * scale, 5 * scale };
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
            [&](qint64 c) { return (top + c - 1) / c <= intervals; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    const qint64 steps = (top + step - 1) / step;
    return { step * steps, step, int(steps) + 1 };
}

namespace {

void set_integer_axis(QValueAxis* axis, qint64 highest, int most_ticks)
{
    const IntegerTicks ticks = integer_ticks(highest, most_ticks);
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setRange(0, qreal(ticks.top));
    axis->setTickCount(ticks.count);
}

QString rssi_bin_text(const RssiBin& bin)
{
    if (bin.low == bin.high)
        return QApplication::translate("RSSIViewDialog", "%1 dBm").arg(bin.low);
    return QApplication::translate("RSSIViewDialog", "%1 to %2 dBm").arg(bin.low).arg(bin.high);
}

// A chart that says there is nothing to plot, rather than axes around nothing.
QChart* make_empty_chart()
{
    auto* chart = new QChart;
    chart->setTitle(QApplication::translate("RSSIViewDialog", "No RSSI values"));
    chart->legend()->hide();
    return chart;
}

} // namespace

QString rssi_line_description(const QList<int>& values)
{
    if (values.isEmpty())
        return QApplication::translate("RSSIViewDialog", "No RSSI values");
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return QApplication::translate(
        "RSSIViewDialog", "%n values in log order, from %1 to %2 dBm", nullptr, int(values.size()))
        .arg(*lo)
        .arg(*hi);
}

QString rssi_histogram_description(const QList<int>& values)
{
    if (values.isEmpty())
        return QApplication::translate("RSSIViewDialog", "No RSSI values");
    QStringList bins;
    for (const RssiBin& bin : rssi_histogram(values))
        bins << QApplication::translate("RSSIViewDialog", "%1: %2").arg(rssi_bin_text(bin)).arg(bin.count);
    return QApplication::translate("RSSIViewDialog", "Values per bin: %1")
        .arg(bins.join(QStringLiteral(", ")));
}

QChart* make_rssi_line_chart(const QList<int>& values)
{
    if (values.isEmpty())
        return make_empty_chart();
    auto* chart = new QChart;
    chart->setTitle(QApplication::translate("RSSIViewDialog", "RSSI values in log order"));
    chart->legend()->hide();
    auto* line = new QLineSeries;
    line->replace(rssi_line_points(values));
    chart->addSeries(line);
    auto* x = new QValueAxis;
    x->setTitleText(QApplication::translate("RSSIViewDialog", "value number"));
    set_integer_axis(x, qint64(values.size()) - 1, 7);
    auto* y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(QApplication::translate("RSSIViewDialog", "dBm"));
    y->setRange(RSSI_MIN, RSSI_MAX);
    y->setTickCount(7);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    line->attachAxis(x);
    line->attachAxis(y);
    return chart;
}

QChart* make_rssi_histogram_chart(const QList<int>& values)
{
    if (values.isEmpty())
        return make_empty_chart();
    const std::vector<RssiBin> bins = rssi_histogram(values);
    auto* chart = new QChart;
    chart->setTitle(
        QApplication::translate("RSSIViewDialog", "RSSI distribution (bins of %1 dB)").arg(RSSI_BIN_WIDTH));
    chart->legend()->hide();
    auto* set = new QBarSet(QApplication::translate("RSSIViewDialog", "values"));
    int highest = 0;
    for (const RssiBin& b : bins) {
        set->append(qreal(b.count));
        highest = std::max(highest, b.count);
    }
    QObject::connect(set, &QBarSet::hovered, chart, [bins](bool on, int index) {
        if (!on || index < 0 || std::size_t(index) >= bins.size()) {
            QToolTip::hideText();
            return;
        }
        const RssiBin& bin = bins[std::size_t(index)];
        QToolTip::showText(QCursor::pos(),
            QApplication::translate("RSSIViewDialog", "%1: %2").arg(rssi_bin_text(bin)).arg(bin.count));
    });
    auto* series = new QBarSeries;
    series->setBarWidth(0.9);
    series->append(set);
    chart->addSeries(series);
    // Bar b stands over [b - 0.5, b + 0.5]: its bin's lower edge is labelled at b - 0.5, so each
    // bar lies between the edges of its own bin.
    auto* x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (std::size_t b = 0; b < bins.size(); b += RSSI_EDGE_LABEL_STEP)
        x->append(QString::number(bins[b].low), qreal(b) - 0.5);
    x->setRange(-0.5, qreal(bins.size()) - 0.5);
    x->setGridLineVisible(false);
    x->setTitleText(QApplication::translate("RSSIViewDialog", "dBm"));
    auto* y = new QValueAxis;
    y->setTitleText(QApplication::translate("RSSIViewDialog", "count"));
    set_integer_axis(y, highest, 6);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return chart;
}

} // namespace quillark
