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
#include <QCategoryAxis>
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
#include <QStatusBar>
#include <QTableView>
#include <QTimeZone>
#include <QToolButton>
#include <QValueAxis>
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
        load_file(log);
    }

    // Loads a log from a file into the open window.
    void load_file(const QByteArray& log, const QString& name = "run.bin")
    {
        m_log = log;
        m_entries = decode_log(log);
        answers.file_answers.push_back(write(name, log));
        for (QAction* a : ui().logMenuLoad->menu()->actions())
            if (a->text() == "Load From File")
                a->trigger();
    }

    // The code list's texts, each checked to be laid out where the list draws it.
    QStringList listed_codes() const
    {
        QListView* list = ui().logKeyList;
        QStringList texts;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex index = list->model()->index(r, 0);
            const QRect rect = list->visualRect(index);
            if (rect.isEmpty() || list->indexAt(rect.center()) != index)
                ADD_FAILURE() << "row " << r << " (" << index.data().toString().toStdString()
                              << ") is not laid out";
            texts << index.data().toString();
        }
        return texts;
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

// The code list follows every log loaded while it is on show: the first into an empty list,
// then one with other and more codes. Long names fit or carry their whole text as tool tip.
TEST_F(LogFilterView, CodeListFollowsEachLogWhileOnShow)
{
    open_window();
    ui().tabWidget->setCurrentWidget(ui().tabLogs);
    QApplication::processEvents();
    load_file(log_record(START, 1) + log_record(START + 5, 6, QByteArray(12, '\0')), "first.bin");
    QApplication::processEvents();
    EXPECT_EQ(listed_codes(), (QStringList { "Application starts (1)", "Factory reset (1)" }));

    QByteArray second;
    for (int i = 0; i < 94; ++i)
        second += log_record(START + quint32(i), 383, QByteArray(12, '\0'));
    second += log_record(START + 100, 14) + log_record(START + 101, 15) + log_record(START + 102, 200);
    load_file(second, "second.bin");
    QApplication::processEvents();
    EXPECT_EQ(listed_codes(),
        (QStringList { "Satellite communication stats (94)", "Suspend mode disable (1)",
            "Suspend mode enable (1)", "User error code 72 (1)" }));
    QListView* list = ui().logKeyList;
    const QModelIndex longest = list->model()->index(0, 0);
    EXPECT_EQ(longest.data(Qt::ToolTipRole).toString(), "Satellite communication stats (94)");
    const int text_width = list->fontMetrics().horizontalAdvance(longest.data().toString());
    EXPECT_GT(list->visualRect(longest).width(), text_width)
        << "the list was not widened for its longest code";
    EXPECT_LE(list->visualRect(longest).right(), list->viewport()->width());

    // Made narrow by hand: items stay as wide as the list, so their text is elided, not cut.
    ui().logSplitter->setSizes({ 120, 800 });
    QApplication::processEvents();
    ASSERT_LT(list->viewport()->width(), text_width);
    EXPECT_LE(list->visualRect(longest).right(), list->viewport()->width());
    EXPECT_EQ(list->textElideMode(), Qt::ElideRight);
}

// A damaged log says what is wrong and where, above the table, in the Activity log and in the
// status bar; the table and the exports keep what decoded. A whole log clears the line.
TEST_F(LogFilterView, DamagedLogIsNamed)
{
    QByteArray whole;
    for (int i = 0; i < 31; ++i)
        whole += log_record(START + quint32(i), 12, QByteArray(4, '\0'));
    QByteArray cut = log_record(START + 40, 0, QByteArray(32, '\1')); // a 40-byte record
    cut.truncate(19);
    // Time 40, length 0xFFFF, code 3, then 3 bytes.
    const QByteArray ffff = QByteArray::fromHex("28000000ffff0300") + QByteArray(3, '\2');
    const struct {
        const char* what;
        QByteArray log;
        QString message;
    } cases[] {
        { "stray bytes after the records", whole + QByteArray(7, '\3'),
            "The log is cut short after entry 31: 7 of the 8 bytes of a record header" },
        { "payload cut short", whole + cut,
            "The log is cut short after entry 31: 19 of 40 bytes of a record" },
        { "length 0xFFFF", whole + ffff,
            "The log is cut short after entry 31: 11 of 65543 bytes of a record" },
        { "nothing but a cut header", QByteArray(5, '\0'),
            "The log is cut short in its first record: 5 of the 8 bytes of a record header" },
        { "first record cut short", cut,
            "The log is cut short in its first record: 19 of 40 bytes of a record" },
    };
    open_window();
    ui().tabWidget->setCurrentWidget(ui().tabLogs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load_file(c.log);
        EXPECT_TRUE(ui().logDamageLabel->isVisible());
        EXPECT_EQ(ui().logDamageLabel->text(), c.message);
        EXPECT_TRUE(activity().contains(c.message + "\n"));
        EXPECT_EQ(m_window->statusBar()->currentMessage(), c.message);
        // What decoded is on show, the damaged record as the last row.
        EXPECT_EQ(count_text(), QStringLiteral("%1 of %1 entries").arg(m_entries.size()));
    }

    // From the device: the same line, and the export writes every entry that decoded.
    m_window->log_loaded(whole + cut);
    EXPECT_EQ(ui().logDamageLabel->text(), "The log is cut short after entry 31: 19 of 40 bytes of a record");
    EXPECT_EQ(m_window->statusBar()->currentMessage().trimmed(), ui().logDamageLabel->text());
    answers.file_answers.push_back(path("out/damaged.log"));
    for (QAction* a : ui().logMenuSave->menu()->actions())
        if (a->text() == "Export Text File")
            a->trigger();
    EXPECT_EQ(QString::fromUtf8(read_file(path("out/damaged.log"))), log_to_string(decode_log(whole + cut)));

    load_file(whole);
    EXPECT_FALSE(ui().logDamageLabel->isVisible());
    EXPECT_TRUE(answers.errors().isEmpty()) << answers.errors().join('|').toStdString();
}

// The chart names its bin in its title and its description, for a span of hours or of years.
TEST_F(LogFilterView, ActivityChartNamesItsBin)
{
    open_window();
    ui().tabWidget->setCurrentWidget(ui().tabLogs);
    auto* chart = ui().logActivityChartFrame->findChild<LogActivityChart*>();
    ASSERT_NE(chart, nullptr);
    const struct {
        quint32 span;
        QString title;
        QString first;
    } cases[] {
        { 5 * 3600, "Entries per hour by log code (UTC)", "2024-03-01 00:00" },
        { 200 * 86400, "Entries per week by log code (UTC)", "2024-02-26 \u2013 2024-03-03" },
        { 8 * 365 * 86400, "Entries per year by log code (UTC)", "2024" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        load_file(log_record(START, 1) + log_record(START + c.span / 2, 1) + log_record(START + c.span, 14));
        ASSERT_TRUE(wait_for([&] { return chart->accessibleName() == c.title; }, std::chrono::seconds(10)))
            << chart->accessibleName().toStdString();
        EXPECT_EQ(chart->chart()->title(), c.title);
        EXPECT_TRUE(chart->accessibleDescription().startsWith(
            c.title + QStringLiteral(": 3 entries from %1 to ").arg(c.first)))
            << chart->accessibleDescription().toStdString();
        EXPECT_TRUE(chart->accessibleDescription().endsWith("Factory reset: 2, Suspend mode enable: 1"))
            << chart->accessibleDescription().toStdString();
    }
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

    // Every bar stands between its own bin's edges: the label of bin b's lower edge is at b - 0.5.
    auto* x = qobject_cast<QCategoryAxis*>(histogram_view->chart()->axes(Qt::Horizontal).value(0));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->categoriesLabels(), (QStringList { "-150", "-130", "-110", "-90", "-70", "-50", "-30" }));
    for (const QString& label : x->categoriesLabels()) {
        const auto b = std::find_if(
            bins.begin(), bins.end(), [&](const RssiBin& bin) { return bin.low == label.toInt(); });
        ASSERT_NE(b, bins.end());
        EXPECT_EQ(x->endValue(label), qreal(b - bins.begin()) - 0.5) << label.toStdString();
    }
    EXPECT_EQ(bars->barWidth(), 0.9);
    // Counts on whole numbers: 0, 1, 2 for a highest count of 2.
    auto* y = qobject_cast<QValueAxis*>(histogram_view->chart()->axes(Qt::Vertical).value(0));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->min(), 0);
    EXPECT_EQ(y->max(), 2);
    EXPECT_EQ(y->tickCount(), 3);

    // What a screen reader hears: the line's count and range, every bin's count.
    EXPECT_EQ(line_view->accessibleDescription(), "8 values in log order, from -150 to -30 dBm");
    const QString histogram = histogram_view->accessibleDescription();
    EXPECT_TRUE(
        histogram.startsWith("Values per bin: -150 to -146 dBm: 2, -145 to -141 dBm: 1, -140 to -136 dBm: 0"))
        << histogram.toStdString();
    EXPECT_TRUE(histogram.endsWith("-35 to -31 dBm: 1, -30 dBm: 1")) << histogram.toStdString();
    EXPECT_EQ(histogram.count(" dBm: "), 25);
}

// Count axes keep to whole numbers however small or large the highest count.
TEST(RssiCharts, CountTicksAreWholeNumbers)
{
    const struct {
        qint64 highest;
        IntegerTicks ticks;
    } cases[] {
        { 0, { 1, 1, 2 } },
        { 1, { 1, 1, 2 } },
        { 2, { 2, 1, 3 } },
        { 5, { 5, 1, 6 } },
        { 6, { 6, 2, 4 } },
        { 7, { 8, 2, 5 } },
        { 11, { 15, 5, 4 } },
        { 97, { 100, 20, 6 } },
        { 1000001, { 1500000, 500000, 4 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(integer_ticks(c.highest, 6), c.ticks) << c.highest;
}

// With no values the charts say so instead of drawing empty axes.
TEST(RssiCharts, NoValuesSaySo)
{
    RSSIViewDialog dialog(nullptr, {});
    for (const char* name : { "rssiLineChart", "rssiHistogramChart" }) {
        auto* view = dialog.findChild<QChartView*>(name);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->chart()->title(), "No RSSI values") << name;
        EXPECT_TRUE(view->chart()->axes().isEmpty()) << name;
        EXPECT_TRUE(view->chart()->series().isEmpty()) << name;
        EXPECT_EQ(view->accessibleDescription(), "No RSSI values") << name;
    }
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
