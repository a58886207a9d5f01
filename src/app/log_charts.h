#pragma once
// The pictures of a device log: the log tab's activity chart (entries per hour, day, week, month
// or year, stacked by log code; a click on a bar asks for that bar's time range), and the RSSI view's line of
// the values in order and their histogram. What they plot is computed by plain functions (here and in
// log_filter.h), so tests check the data rather than pixels. The charts take their colours from the
// application palette and follow it when the theme changes, so they read well in the light and the dark
// appearance alike.
#include "devicelog/log_filter.h"

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <vector>

class QCategoryAxis;
class QChart;
class QPalette;
class QStackedBarSeries;
class QValueAxis;

namespace quillark {

// RSSI histogram: bins of RSSI_BIN_WIDTH dB from RSSI_MIN up, the last one holding RSSI_MAX.
inline constexpr int RSSI_BIN_WIDTH = 5;
struct RssiBin {
    int low; // inclusive
    int high; // inclusive
    int count;
    friend bool operator==(const RssiBin&, const RssiBin&) = default;
};
// Every bin from RSSI_MIN to RSSI_MAX, empty ones included; values outside are not counted.
std::vector<RssiBin> rssi_histogram(const QList<int>& values);

// The values as points (index, value). More than `max_points` values are drawn as the lowest
// and highest value of each of max_points / 2 runs of consecutive values (in their order), so
// the line keeps every peak however long the list is.
QList<QPointF> rssi_line_points(const QList<int>& values, int max_points = 4000);

// What a chart of the log's activity is called, for its title and its accessible name.
QString activity_chart_title(const LogActivity& activity);
// Text of a bin: its date and hour, its date, its first and last day, its month or its year.
QString activity_bin_label(const LogActivity& activity, std::size_t bin);
// The same under its bar: a week by its first day only.
QString activity_axis_label(const LogActivity& activity, std::size_t bin);

// The light or dark chart theme, then color_chart.
void apply_chart_palette(QChart* chart, const QPalette& palette);
// Colours of the chart's background, text, grid and series from `palette`.
void color_chart(QChart* chart, const QPalette& palette);

// A chart view that keeps apply_chart_palette up to date with the application's theme.
class ThemedChartView : public QChartView {
    Q_OBJECT

public:
    explicit ThemedChartView(QWidget* parent = nullptr);
    // Takes ownership of the chart and colours it.
    void show_chart(QChart* chart);

protected:
    void changeEvent(QEvent* event) override;
};

// Entries per bin, stacked by log code.
class LogActivityChart : public ThemedChartView {
    Q_OBJECT

public:
    explicit LogActivityChart(QWidget* parent = nullptr);
    void set_activity(LogActivity activity);
    const LogActivity& activity() const { return m_activity; }
    // How often the chart was redrawn with new counts.
    int updates() const { return m_updates; }

signals:
    // A bar was clicked: the inclusive time range of its bin, in seconds since 1970 (UTC).
    void bin_clicked(quint32 from, quint32 to);

private:
    LogActivity m_activity;
    QStackedBarSeries* m_series = nullptr;
    QCategoryAxis* m_x = nullptr;
    QValueAxis* m_y = nullptr;
    int m_updates = 0;
};

// Ticks of a count axis from 0: whole numbers only, on steps of 1, 2 or 5 times a power of ten,
// at most `most_ticks` of them, the top one at or above `highest` (and at least 1).
struct IntegerTicks {
    qint64 top;
    qint64 step;
    int count; // ticks, 0 and top included
    friend bool operator==(const IntegerTicks&, const IntegerTicks&) = default;
};
IntegerTicks integer_ticks(qint64 highest, int most_ticks);

// The histogram's axis labels the lower edge of every RSSI_EDGE_LABEL_STEP-th bin.
inline constexpr std::size_t RSSI_EDGE_LABEL_STEP = 4;

// The RSSI values in order, as a line; for no values, a chart that says so.
QChart* make_rssi_line_chart(const QList<int>& values);
// Their distribution over RSSI bins; for no values, a chart that says so.
QChart* make_rssi_histogram_chart(const QList<int>& values);
// What a screen reader says of each: the line's count and range, each bin's count.
QString rssi_line_description(const QList<int>& values);
QString rssi_histogram_description(const QList<int>& values);

} // namespace quillark
