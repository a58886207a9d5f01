// Finding entries on the "Device Logs" tab of the real window: the search field, the list of log
// codes, the time range and the activity chart narrow the table and the "N of M entries" count;
// copying and "Export Shown Entries..." give the lines the text export has for those entries;
// the RSSI view's charts plot the values it was given.
#include "app/log_charts.h"
#include "app/log_table_model.h"
#include "app/rssi_view_dialog.h"
#include "devicelog/device_log.h"
#include "devicelog/log_filter.h"
#include "log_records.h"
#include "window_on_sim.h"

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListView>
#include <QMenu>
#include <QStackedBarSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeZone>
#include <QToolButton>
#include <random>

using namespace quillark;
using namespace quillark::testing;

namespace {

constexpr quint32 START = 1709251200; // 2024-03-01 00:00:00 UTC

class LogFilterView : public WindowOnSim {
protected:
    void load(const QByteArray& log)
    {
        open_window();
        ui().tabWidget->setCurrentWidget(ui().tabLogs);
        m_log = log;
        m_entries = decode_log(log);
        answers.file_answers.push_back(write("run.bin", log));
        for (QAction* a : ui().logMenuLoad->menu()->actions())
            if (a->text() == "Load From File")
                a->trigger();
    }

    QAction* save_action(const QString& text)
    {
        for (QAction* a : ui().logMenuSave->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Entry indexes of the rows on show.
    std::vector<quint32> shown() const
    {
        const auto* model = static_cast<LogTableModel*>(ui().logViewTable->model());
        std::vector<quint32> rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            rows.push_back(quint32(model->entry_index(r)));
            // What the row shows is that entry.
            const LogEntry e = m_entries[rows.back()];
            if (model->index(r, 1).data().toString() != e.key.value_or(QString()))
                ADD_FAILURE() << "row " << r << " shows another entry";
        }
        return rows;
    }

    // Entries that meet a plain condition.
    std::vector<quint32> where(const std::function<bool(const LogEntry&, quint32 time)>& keep) const
    {
        const std::vector<quint32> times = log_entry_times(m_entries);
        std::vector<quint32> rows;
        for (quint32 i = 0; i < m_entries.size(); ++i)
            if (keep(m_entries[i], times[i]))
                rows.push_back(i);
        return rows;
    }

    void set_key_shown(const QString& key, bool shown)
    {
        auto* model = static_cast<QStandardItemModel*>(ui().logKeyList->model());
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->item(r)->text().startsWith(key + " ("))
                model->item(r)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }

    QString count_text() const { return ui().logShownCount->text(); }

    // The blocks of the whole text export, one per entry.
    QStringList export_blocks() const
    {
        QStringList blocks;
        for (const QString& line : log_to_string(m_entries).split('\n')) {
            if (line.startsWith("====") && line.endsWith("===="))
                blocks << line;
            else
                blocks.back() += '\n' + line;
        }
        return blocks;
    }

    QByteArray m_log;
    LogEntries m_entries;
};

QByteArray generated_log()
{
    std::mt19937 rng(2718);
    // About 1,500 entries over about four days, then a header cut short (no time, no key).
    return random_device_log(rng, 1500, START, 480, false) + QByteArray(6, '\0');
}

} // namespace

TEST_F(LogFilterView, SearchCodesAndTimeRangeNarrowTheTable)
{
    load(generated_log());
    const auto n = m_entries.size();
    EXPECT_EQ(count_text(), QStringLiteral("%1 of %1 entries").arg(n));
    EXPECT_EQ(shown().size(), n);

    // Every code present, with its count; entries without a code have an item of their own.
    auto* keys = static_cast<QStandardItemModel*>(ui().logKeyList->model());
    const std::vector<std::size_t> counts = count_keys(m_entries);
    ASSERT_EQ(keys->rowCount(),
        qsizetype(std::count_if(counts.begin(), counts.end(), [](auto c) { return c > 0; })));
    const qsizetype resets
        = qsizetype(where([](const LogEntry& e, quint32) { return e.key == "Reset reason"; }).size());
    EXPECT_TRUE(keys->findItems(QStringLiteral("Reset reason (%1)").arg(resets)).size() == 1);
    EXPECT_EQ(keys->findItems(QStringLiteral("(no code)"), Qt::MatchStartsWith).size(), 1);

    const auto has = [](const std::optional<QString>& text, const QString& part) {
        return text && text->contains(part, Qt::CaseInsensitive);
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<bool(const LogEntry&, quint32)> expect;
    };
    const quint32 day2 = START + 86400;
    const std::vector<Step> steps {
        { "search, typed in another case, applies after the pause",
            [&] { ui().logSearchEdit->setText("RESET"); },
            [&](const LogEntry& e, quint32) { return has(e.key, "reset") || has(e.detail, "reset"); } },
        { "search and one code unticked", [&] { set_key_shown("Watchdog reset", false); },
            [&](const LogEntry& e, quint32) {
                return e.key != "Watchdog reset" && (has(e.key, "reset") || has(e.detail, "reset"));
            } },
        { "no search, code still unticked", [&] { ui().logSearchEdit->clear(); },
            [&](const LogEntry& e, quint32) { return e.key != "Watchdog reset"; } },
        { "time range of the second day",
            [&] {
                ui().logTimeFrom->setDateTime(QDateTime::fromSecsSinceEpoch(day2, QTimeZone::utc()));
                ui().logTimeTo->setDateTime(QDateTime::fromSecsSinceEpoch(day2 + 86399, QTimeZone::utc()));
                ui().logTimeRangeCheck->setChecked(true);
            },
            [&](const LogEntry& e, quint32 t) {
                return e.key != "Watchdog reset" && t != LOG_NO_TIME && t >= day2 && t <= day2 + 86399;
            } },
        { "text found nowhere", [&] { ui().logSearchEdit->setText("no such text"); },
            [](const LogEntry&, quint32) { return false; } },
        { "everything again",
            [&] {
                ui().logSearchEdit->clear();
                ui().logTimeRangeCheck->setChecked(false);
                set_key_shown("Watchdog reset", true);
            },
            [](const LogEntry&, quint32) { return true; } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const std::vector<quint32> expected = where(step.expect);
        ASSERT_TRUE(wait_for([&] { return shown() == expected; }, std::chrono::seconds(10)))
            << shown().size() << " rows shown, " << expected.size() << " expected";
        EXPECT_EQ(count_text(), QStringLiteral("%1 of %2 entries").arg(expected.size()).arg(n));
        EXPECT_EQ(save_action("Export Shown Entries...")->isEnabled(), !expected.empty());
    }
}

// A click on a bar of the activity chart shows that bar's day; the chart counts the entries
// shown, per day and code.
TEST_F(LogFilterView, ActivityChartCountsAndSetsTheTimeRange)
{
    load(generated_log());
    auto* chart = ui().logActivityChartFrame->findChild<LogActivityChart*>();
    ASSERT_NE(chart, nullptr);
    // The chart is redrawn right after the table.
    ASSERT_TRUE(wait_for([&] { return chart->activity().bin_count > 0; }, std::chrono::seconds(10)));
    const LogActivity a = chart->activity(); // a copy: a click replaces it
    EXPECT_EQ(a.unit, LogActivity::Unit::DAY);
    EXPECT_EQ(chart->accessibleName(), "Entries per day by log code (UTC)");
    const std::vector<quint32> times = log_entry_times(m_entries);
    // Per day and code, as the chart's bar sets hold them.
    auto* bars = qobject_cast<QStackedBarSeries*>(chart->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(bars->barSets().size(), qsizetype(a.series.size()));
    quint32 total = 0;
    for (std::size_t s = 0; s < a.series.size(); ++s) {
        for (std::size_t b = 0; b < a.bin_count; ++b) {
            EXPECT_EQ(bars->barSets()[qsizetype(s)]->at(qsizetype(b)), a.series[s].counts[b]);
            total += a.series[s].counts[b];
            if (a.series[s].others)
                continue;
            const auto expected = where([&](const LogEntry& e, quint32 t) {
                return t != LOG_NO_TIME && a.bin_of(t) == b
                    && e.key.value_or(QString()).toUtf8() == a.series[s].key;
            });
            EXPECT_EQ(a.series[s].counts[b], expected.size()) << a.series[s].key.constData() << " bin " << b;
        }
    }
    EXPECT_EQ(total, m_entries.size() - 1); // all but the entry without time

    emit bars->barSets()[0]->clicked(2);
    EXPECT_TRUE(ui().logTimeRangeCheck->isChecked());
    const quint32 first = a.bin_start(0);
    EXPECT_EQ(ui().logTimeFrom->dateTime().toSecsSinceEpoch(), first + 2 * 86400);
    EXPECT_EQ(ui().logTimeTo->dateTime().toSecsSinceEpoch(), first + 3 * 86400 - 1);
    const std::vector<quint32> day = where([&](const LogEntry&, quint32 t) {
        return t != LOG_NO_TIME && t >= first + 2 * 86400 && t < first + 3 * 86400;
    });
    EXPECT_EQ(shown(), day);
    // Now one day on show: counted per hour.
    ASSERT_TRUE(wait_for(
        [&] { return chart->activity().unit == LogActivity::Unit::HOUR; }, std::chrono::seconds(10)));
    EXPECT_EQ(chart->accessibleName(), "Entries per hour by log code (UTC)");
}

// Copy and "Export Shown Entries..." give exactly the text export's blocks of those entries;
// the other formats follow the file's extension. Row heights still fit the rows shown.
TEST_F(LogFilterView, CopyAndExportOfShownEntries)
{
    load(generated_log());
    ui().logSearchEdit->setText("reason");
    const std::vector<quint32> matching = where([](const LogEntry& e, quint32) {
        return e.key.value_or("").contains("reason", Qt::CaseInsensitive)
            || e.detail.value_or("").contains("reason", Qt::CaseInsensitive);
    });
    ASSERT_GT(matching.size(), 10u);
    ASSERT_TRUE(wait_for([&] { return shown() == matching; }, std::chrono::seconds(10)));
    const QStringList blocks = export_blocks();

    QStringList expected;
    for (const quint32 i : matching)
        expected << blocks[qsizetype(i)];
    answers.file_answers.push_back(path("out/shown.log"));
    save_action("Export Shown Entries...")->trigger();
    EXPECT_EQ(answers.file_requests.back().title, "Export Shown Entries As");
    EXPECT_EQ(QString::fromUtf8(read_file(path("out/shown.log"))), expected.join('\n'));
    EXPECT_EQ(answers.infos().back(), "shown.log saved successfully");
    EXPECT_TRUE(activity().contains(QStringLiteral("%1 shown log entries exported to: %2\n")
                                        .arg(matching.size())
                                        .arg(path("out/shown.log"))));

    answers.file_answers.push_back(path("out/shown.jsonl"));
    save_action("Export Shown Entries...")->trigger();
    const QList<QByteArray> lines = read_file(path("out/shown.jsonl")).split('\n');
    EXPECT_EQ(lines.size(), qsizetype(matching.size()) + 1); // and the last line feed
    EXPECT_TRUE(lines[0].startsWith("{\"time\":\""));
    answers.file_answers.push_back(path("out/shown.csv"));
    save_action("Export Shown Entries...")->trigger();
    EXPECT_TRUE(read_file(path("out/shown.csv")).startsWith("time,key,detail\r\n"));
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();

    // Rows 3 and 1 selected (in that order): copied in log order.
    QTableView* view = ui().logViewTable;
    view->selectionModel()->select(
        view->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(
        view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::setActiveWindow(m_window.get());
    view->setFocus();
    QTest::keySequence(view, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(),
        blocks[qsizetype(matching[1])] + '\n' + blocks[qsizetype(matching[3])]);

    std::vector<int> computed;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        computed.push_back(view->rowHeight(r));
    view->resizeRowsToContents();
    for (int r = 0; r < view->model()->rowCount(); ++r)
        ASSERT_EQ(computed[std::size_t(r)], view->rowHeight(r)) << "row " << r;
}

// A new log shows all of itself: every code ticked, no time range, its own count.
TEST_F(LogFilterView, NewLogResetsCodesAndTimeRange)
{
    load(generated_log());
    set_key_shown("Reset reason", false);
    ui().logTimeRangeCheck->setChecked(true);
    const QByteArray other = log_record(START, 1) + log_record(START + 60, 12, QByteArray(4, '\0'));
    answers.file_answers.push_back(write("other.bin", other));
    for (QAction* a : ui().logMenuLoad->menu()->actions())
        if (a->text() == "Load From File")
            a->trigger();
    m_entries = decode_log(other);
    EXPECT_EQ(shown(), (std::vector<quint32> { 0, 1 }));
    EXPECT_EQ(count_text(), "2 of 2 entries");
    EXPECT_FALSE(ui().logTimeRangeCheck->isChecked());
    EXPECT_EQ(ui().logTimeFrom->dateTime().toSecsSinceEpoch(), START);
    EXPECT_EQ(ui().logTimeTo->dateTime().toSecsSinceEpoch(), START + 60);
    EXPECT_EQ(ui().logKeyList->model()->rowCount(), 2);
}

// The RSSI view plots the values it lists: in order as a line, and per 5 dB bin.
TEST(RssiCharts, LineAndHistogramHoldTheValues)
{
    const QList<int> values { -150, -146, -145, -120, -95, -95, -31, -30 };
    const std::vector<RssiBin> bins = rssi_histogram(values);
    ASSERT_EQ(bins.size(), 25u);
    EXPECT_EQ(bins.front(), (RssiBin { -150, -146, 2 }));
    EXPECT_EQ(bins[1], (RssiBin { -145, -141, 1 }));
    EXPECT_EQ(bins[6], (RssiBin { -120, -116, 1 }));
    EXPECT_EQ(bins[11], (RssiBin { -95, -91, 2 }));
    EXPECT_EQ(bins[23], (RssiBin { -35, -31, 1 }));
    EXPECT_EQ(bins.back(), (RssiBin { -30, -30, 1 }));

    RSSIViewDialog dialog(nullptr, values);
    auto* line_view = dialog.findChild<QChartView*>("rssiLineChart");
    auto* histogram_view = dialog.findChild<QChartView*>("rssiHistogramChart");
    ASSERT_TRUE(line_view && histogram_view);
    EXPECT_FALSE(line_view->accessibleName().isEmpty());
    EXPECT_FALSE(histogram_view->accessibleName().isEmpty());
    auto* line = qobject_cast<QLineSeries*>(line_view->chart()->series().value(0));
    ASSERT_NE(line, nullptr);
    QList<QPointF> expected;
    for (qsizetype i = 0; i < values.size(); ++i)
        expected << QPointF(qreal(i), qreal(values[i]));
    EXPECT_EQ(line->points(), expected);
    auto* bars = qobject_cast<QBarSeries*>(histogram_view->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    for (std::size_t b = 0; b < bins.size(); ++b)
        EXPECT_EQ(bars->barSets()[0]->at(qsizetype(b)), bins[b].count);
    // The list of values beside the charts stays as it was.
    EXPECT_EQ(dialog.text(), "-150\n-146\n-145\n-120\n-95\n-95\n-31\n-30");
}

// A long list is drawn as the lowest and highest value of each run: no peak is lost.
TEST(RssiCharts, LongListsKeepEveryPeak)
{
    std::mt19937 rng(1);
    QList<int> values;
    for (int i = 0; i < 100000; ++i)
        values << -100 + int(rng() % 21);
    values[31337] = -150;
    values[77777] = -30;
    const QList<QPointF> points = rssi_line_points(values, 4000);
    EXPECT_LE(points.size(), 4000);
    EXPECT_TRUE(points.contains(QPointF(31337, -150)));
    EXPECT_TRUE(points.contains(QPointF(77777, -30)));
    for (qsizetype i = 1; i < points.size(); ++i)
        ASSERT_LT(points[i - 1].x(), points[i].x());
    for (const QPointF& p : points)
        ASSERT_EQ(p.y(), values[qsizetype(p.x())]);
}
