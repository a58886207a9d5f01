// Opening a large device log in the window's log view: decode, model, row heights and the first
// paint of the table (offscreen), then a jump to the last entry and its paint, then ten changes
// of the filter (search text, log codes, time range), each timed until the table has painted.
// Prints the times and the resident memory the loaded log added. One measurement per process,
// so the memory figure is not blurred by an earlier run: run it several times (see the README).
//
//   bench_log_view [entries=100000]
#include "app/log_charts.h"
#include "app/log_table_model.h"
#include "app/main_window.h"
#include "devicelog/device_log.h"
#include "sample_log.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>
#include <QtEndian>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>

namespace {

// CPU time of the whole process: on a machine shared with other work the wall times stretch
// with the load, the CPU time the window spent does not.
double cpu_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

long rss_kib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Counts the paints of a widget, so the bench can wait for the next one.
// The time of the last one is taken when the paint event reaches the viewport: the rows are
// known then, and drawing the thirty or so on show takes a few milliseconds.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QElapsedTimer clock;
    double last_paint_ms = 0;
    double last_paint_cpu_ms = 0;
    PaintCounter() { clock.start(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            last_paint_ms = double(clock.nsecsElapsed()) / 1e6;
            last_paint_cpu_ms = cpu_ms();
        }
        return QObject::eventFilter(watched, event);
    }
};

bool wait_for_paint(PaintCounter& counter, int before)
{
    QElapsedTimer t;
    t.start();
    while (counter.paints == before && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return counter.paints > before;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private settings store and an empty device registry: the bench touches no user files.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("QUILLARK_VIRTUAL_PORTS_DIR", (home.path() + "/ports").toLocal8Bit());
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 100000;

    const QByteArray log = sample_log(entries);
    quillark::MainWindow window;
    window.show();
    window.ui()->tabWidget->setCurrentWidget(window.ui()->tabLogs);
    QTableView* table = window.ui()->logViewTable;
    PaintCounter counter;
    table->viewport()->installEventFilter(&counter);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const long rss_before = rss_kib();
    QElapsedTimer t;
    t.start();
    int paints = counter.paints;
    const double cpu_start = cpu_ms();
    const double start = double(counter.clock.nsecsElapsed()) / 1e6;
    window.apply_log_data(log);
    const double t_applied = double(t.nsecsElapsed()) / 1e6;
    const bool painted = wait_for_paint(counter, paints);
    const double t_first_paint = counter.last_paint_ms - start;
    const double cpu_first_paint = counter.last_paint_cpu_ms - cpu_start;

    t.restart();
    paints = counter.paints;
    table->scrollToBottom();
    const bool painted_end = wait_for_paint(counter, paints);
    const double t_end_paint = double(t.nsecsElapsed()) / 1e6;
    const long rss_after = rss_kib();
    const int rows = table->model()->rowCount();
    const bool last_visible = table->rowAt(table->viewport()->height() - 1) == rows - 1
        || table->rowAt(table->viewport()->height() / 2) >= rows - 40;

    // Ten filter changes, each from the widgets' new state to the table's next paint. The
    // widgets are set with their signals blocked and the filter applied at once, so the search
    // field's pause after typing is not part of the figure.
    auto* keys = static_cast<QStandardItemModel*>(window.ui()->logKeyList->model());
    const auto tick = [keys](const QString& key, bool on) {
        for (int r = 0; r < keys->rowCount(); ++r)
            if (keys->item(r)->text().startsWith(key + " ("))
                keys->item(r)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    const qint64 from = window.ui()->logTimeFrom->dateTime().toSecsSinceEpoch();
    const qint64 to = window.ui()->logTimeTo->dateTime().toSecsSinceEpoch();
    const auto range = [&window](qint64 a, qint64 b) {
        window.ui()->logTimeFrom->setDateTime(QDateTime::fromSecsSinceEpoch(a, QTimeZone::utc()));
        window.ui()->logTimeTo->setDateTime(QDateTime::fromSecsSinceEpoch(b, QTimeZone::utc()));
        window.ui()->logTimeRangeCheck->setChecked(true);
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "search \"reset\"", [&] { window.ui()->logSearchEdit->setText("reset"); } },
        { "search \"0x0000002a\"", [&] { window.ui()->logSearchEdit->setText("0x0000002a"); } },
        { "search \"GNSS fix\"", [&] { window.ui()->logSearchEdit->setText("GNSS fix"); } },
        { "search cleared", [&] { window.ui()->logSearchEdit->clear(); } },
        { "satellite statistics unticked", [&] { tick("Satellite communication stats", false); } },
        { "middle third of the time", [&] { range(from + (to - from) / 3, from + 2 * (to - from) / 3); } },
        { "search \"no such text\"", [&] { window.ui()->logSearchEdit->setText("no such text"); } },
        { "search cleared", [&] { window.ui()->logSearchEdit->clear(); } },
        { "every code", [&] { tick("Satellite communication stats", true); } },
        { "no time range", [&] { window.ui()->logTimeRangeCheck->setChecked(false); } },
    };
    double slowest = 0;
    double slowest_cpu = 0;
    double slowest_chart = 0;
    auto* chart = window.findChild<quillark::LogActivityChart*>();
    const auto wait_for_chart = [chart](int before) {
        QElapsedTimer w;
        w.start();
        while (chart->updates() == before && w.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    wait_for_chart(chart->updates() - 1); // the load's own chart, if still due
    for (const auto& [what, change] : changes) {
        {
            const QSignalBlocker b1(window.ui()->logSearchEdit), b2(keys), b3(window.ui()->logTimeRangeCheck),
                b4(window.ui()->logTimeFrom), b5(window.ui()->logTimeTo);
            change();
        }
        paints = counter.paints;
        const int charts = chart->updates();
        t.restart();
        const double start = double(counter.clock.nsecsElapsed()) / 1e6;
        const double cpu_before = cpu_ms();
        window.log_apply_filter();
        const bool filter_painted = wait_for_paint(counter, paints);
        const double ms = counter.last_paint_ms - start;
        const double cpu = counter.last_paint_cpu_ms - cpu_before;
        wait_for_chart(charts);
        const double chart_ms = double(t.nsecsElapsed()) / 1e6;
        slowest = std::max(slowest, ms);
        slowest_cpu = std::max(slowest_cpu, cpu);
        slowest_chart = std::max(slowest_chart, chart_ms);
        std::printf("filter %-32s %8d rows %7.1f ms (CPU %6.1f ms), chart after %7.1f ms%s\n", what,
            table->model()->rowCount(), ms, cpu, chart_ms, filter_painted ? "" : " (no paint!)");
    }

    // The parts on their own, after the measurement above so that it ran in a cold process:
    // decoding, and the model's pass over the entries.
    QElapsedTimer part;
    part.start();
    const quillark::LogEntries decoded = quillark::decode_log(log);
    const double t_decode = double(part.nsecsElapsed()) / 1e6;
    part.restart();
    {
        quillark::LogTableModel model;
        model.set_entries(decoded);
    }
    const double t_model = double(part.nsecsElapsed()) / 1e6;

    std::printf("parts: decode %.1f ms, model %.1f ms\n", t_decode, t_model);
    std::printf("slowest of ten filter changes: %.1f ms (CPU %.1f ms); chart redrawn within %.1f ms\n",
        slowest, slowest_cpu, slowest_chart);
    std::printf("first paint CPU %.1f ms\n", cpu_first_paint);
    std::printf("entries %d, log %lld bytes: apply %.1f ms, first paint %.1f ms%s; scroll to end and paint "
                "%.1f ms%s%s; RSS added %.1f MiB (%ld -> %ld KiB)\n",
        rows, qlonglong(log.size()), t_applied, t_first_paint, painted ? "" : " (no paint!)", t_end_paint,
        painted_end ? "" : " (no paint!)", last_visible ? "" : " (last row not shown!)",
        double(rss_after - rss_before) / 1024.0, rss_before, rss_after);
    return painted && painted_end && last_visible ? 0 : 1;
}
