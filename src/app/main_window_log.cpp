// The "Device Logs" tab: the decoded log on show, where it came from, and what can be done
// with it (save raw, export text, purge on the module, RSSI view), and finding entries in it
// (search text, log codes, time range, the activity chart).
#include "app/common_dialogs.h"
#include "app/log_charts.h"
#include "app/log_table_model.h"
#include "app/main_window.h"
#include "app/rssi_view_dialog.h"
#include "common/atomic_file.h"
#include "common/bounded_read.h"
#include "devicelog/device_log.h"
#include "devicelog/log_filter.h"
#include "devicelog/log_output.h"
#include "ui_main_window.h"
#include "workers/serial_worker.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <vector>

namespace quillark {

namespace {

// Measured heights: what "fit the rows to their contents" gives a row of 0 to PROBED_LINES lines
// in a table like `like` (same font, style, grid and header). Measured on a small probe table,
// because measuring every row of a large log through the delegates takes seconds.
constexpr int PROBED_LINES = 32;

std::vector<int> probe_row_heights(const QTableView* like)
{
    QStandardItemModel model(PROBED_LINES + 1, LogTableModel::COLUMN_COUNT);
    QString text;
    for (int lines = 1; lines <= PROBED_LINES; ++lines) {
        text += lines == 1 ? QStringLiteral("0") : QStringLiteral("\n0");
        model.setData(model.index(lines, LogTableModel::DETAIL), text);
    }
    QTableView probe;
    probe.setStyle(like->style());
    probe.setFont(like->font());
    probe.setWordWrap(like->wordWrap());
    probe.setShowGrid(like->showGrid());
    probe.verticalHeader()->setFont(like->verticalHeader()->font());
    probe.verticalHeader()->setMinimumSectionSize(like->verticalHeader()->minimumSectionSize());
    probe.setModel(&model);
    probe.ensurePolished();
    probe.resizeRowsToContents();
    std::vector<int> heights;
    for (int row = 0; row <= PROBED_LINES; ++row)
        heights.push_back(probe.rowHeight(row));
    return heights;
}

// Pause after typing in the search field before the filter runs.
constexpr int SEARCH_DEBOUNCE_MS = 200;

// Longest wait for the table's paint before the activity chart is redrawn anyway.
constexpr int CHART_DELAY_MS = 100;

// Calls `painted` before each paint of the watched widget.
class PaintWatcher : public QObject {
public:
    PaintWatcher(QWidget* widget, std::function<void()> painted)
        : QObject(widget)
        , m_painted(std::move(painted))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_painted;
};

// Calls `shown` after the watched widget has been shown and laid out.
class ShowWatcher : public QObject {
public:
    ShowWatcher(QWidget* widget, std::function<void()> shown)
        : QObject(widget)
        , m_shown(std::move(shown))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, m_shown);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_shown;
};

// Items of a list no wider than its viewport, so that a long text is elided where a list
// would otherwise lay it out at full width and cut it at the edge. With `capped` off it gives
// the items' own widths, for fitting the list to them.
class ViewportWideDelegate : public QStyledItemDelegate {
public:
    explicit ViewportWideDelegate(QAbstractItemView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (capped)
            size.setWidth(std::min(size.width(), m_view->viewport()->width()));
        return size;
    }
    bool capped = true;

private:
    QAbstractItemView* m_view;
};

// Key index of a key list item (-1: entries without a key).
constexpr int KEY_INDEX_ROLE = Qt::UserRole + 1;

QDateTime utc_time(quint32 seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds), QTimeZone::utc());
}

quint32 seconds_of(const QDateTime& time)
{
    return quint32(std::clamp<qint64>(time.toSecsSinceEpoch(), 0, qint64(LOG_NO_TIME) - 1));
}

// As long as the activity log's own messages stay in the status bar.
constexpr int DAMAGE_STATUS_MS = 5000;

// Code list items measured for its width, the longest texts first.
constexpr std::size_t KEY_LIST_MEASURED = 32;

// At most this share of the splitter goes to the code list when it widens for a long name.
constexpr double KEY_LIST_MAX_SHARE = 0.4;

// What the line above the table says of a damaged log; empty for a whole one.
QString log_damage_text(const LogDamage& damage)
{
    // In the window's own translation context, as its tr() texts.
    const auto entries = int(damage.whole_entries);
    switch (damage.kind) {
    case LogDamage::Kind::NONE:
        break;
    case LogDamage::Kind::HEADER_CUT:
        if (entries == 0)
            return QCoreApplication::translate("quillark::MainWindow",
                "The log is cut short in its first record: %1 of the 8 bytes of a record header")
                .arg(damage.present);
        return QCoreApplication::translate("quillark::MainWindow",
            "The log is cut short after entry %1: %2 of the 8 bytes of a record header")
            .arg(entries)
            .arg(damage.present);
    case LogDamage::Kind::PAYLOAD_CUT:
        if (entries == 0)
            return QCoreApplication::translate("quillark::MainWindow",
                "The log is cut short in its first record: %1 of %2 bytes of a record")
                .arg(damage.present)
                .arg(damage.needed);
        return QCoreApplication::translate(
            "quillark::MainWindow", "The log is cut short after entry %1: %2 of %3 bytes of a record")
            .arg(entries)
            .arg(damage.present)
            .arg(damage.needed);
    }
    return {};
}

} // namespace

void MainWindow::load_ui_log()
{
    QTableView* table = _ui->logViewTable;
    _logTableModel = new LogTableModel(this);
    table->setModel(_logTableModel);
    // Row heights come from each entry's line count (fit_log_rows); wrapping would make a row
    // taller than its line count says, so long lines are elided instead (the tool tip shows all).
    table->setWordWrap(false);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fit_log_columns();

    logActionCopy = new QAction(tr("Copy"), table);
    logActionCopy->setShortcut(QKeySequence::Copy);
    logActionCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    table->addAction(logActionCopy);
    table->setContextMenuPolicy(Qt::ActionsContextMenu);

    _logKeyModel = new QStandardItemModel(this);
    _ui->logKeyList->setModel(_logKeyModel);
    // Items as wide as the list, laid out again when it is resized, so a long name is elided
    // rather than cut at the edge.
    _ui->logKeyList->setItemDelegate(new ViewportWideDelegate(_ui->logKeyList));
    _ui->logKeyList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ui->logKeyList->setTextElideMode(Qt::ElideRight);
    _ui->logKeyList->setResizeMode(QListView::Adjust);
    _ui->logKeyList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* tick_all = new QAction(tr("Show All Codes"), _ui->logKeyList);
    auto* only_this = new QAction(tr("Show Only This Code"), _ui->logKeyList);
    _ui->logKeyList->addAction(tick_all);
    _ui->logKeyList->addAction(only_this);
    _ui->logKeyList->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(tick_all, &QAction::triggered, this, [this] {
        QSignalBlocker block(_logKeyModel);
        for (int r = 0; r < _logKeyModel->rowCount(); ++r)
            _logKeyModel->item(r)->setCheckState(Qt::Checked);
        _ui->logKeyList->viewport()->update();
        log_apply_filter();
    });
    connect(only_this, &QAction::triggered, this, [this] {
        const int current = _ui->logKeyList->currentIndex().row();
        if (current < 0)
            return;
        QSignalBlocker block(_logKeyModel);
        for (int r = 0; r < _logKeyModel->rowCount(); ++r)
            _logKeyModel->item(r)->setCheckState(r == current ? Qt::Checked : Qt::Unchecked);
        _ui->logKeyList->viewport()->update();
        log_apply_filter();
    });

    _ui->logSearchEdit->setAccessibleName(tr("Search log codes and details"));
    _logFilterTimer = new QTimer(this);
    _logFilterTimer->setSingleShot(true);
    _logChartTimer = new QTimer(this);
    _logChartTimer->setSingleShot(true);
    new PaintWatcher(table->viewport(), [this] {
        if (_logChartTimer->isActive())
            _logChartTimer->start(0); // right after this paint
    });
    new ShowWatcher(_ui->logSplitter, [this] {
        if (_logKeyListFitPending)
            fit_log_key_list();
    });
    QFont damage_font = _ui->logDamageLabel->font();
    damage_font.setBold(true);
    _ui->logDamageLabel->setFont(damage_font);
    _ui->logSplitter->setStretchFactor(0, 0);
    _ui->logSplitter->setStretchFactor(1, 1);
    _ui->logSplitter->setSizes({ 240, 660 });
    _logActivityChart = new LogActivityChart(_ui->logActivityChartFrame);
    _logActivityChart->setObjectName(QStringLiteral("logActivityChart"));
    _ui->logActivityChartLayout->addWidget(_logActivityChart);
    _ui->logViewSplitter->setStretchFactor(0, 0);
    _ui->logViewSplitter->setStretchFactor(1, 1);
    _ui->logViewSplitter->setSizes({ 190, 400 });
    _ui->logShownCount->setText(tr("%1 of %2 entries").arg(0).arg(0));

    logMenuActionLoadDevice = new QAction(tr("Load From Device"), this);
    logMenuActionLoadFile = new QAction(tr("Load From File"), this);
    logMenuActionSaveFile = new QAction(tr("Save To File"), this);
    logMenuActionExportTextFile = new QAction(tr("Export Text File"), this);
    logMenuActionPurge = new QAction(tr("Purge Device Log"), this);
    logMenuActionRSSI = new QAction(tr("Convert RSSI"), this);
    logMenuActionSaveFile->setEnabled(false);
    logMenuActionExportTextFile->setEnabled(false);
    logMenuActionRSSI->setEnabled(false);
    logMenuActionExportShown = new QAction(tr("Export Shown Entries..."), this);
    logMenuActionExportShown->setEnabled(false);

    const std::pair<QToolButton*, std::vector<QAction*>> menus[] {
        { _ui->logMenuLoad, { logMenuActionLoadDevice, logMenuActionLoadFile } },
        { _ui->logMenuSave,
            { logMenuActionSaveFile, logMenuActionExportTextFile, logMenuActionExportShown } },
        { _ui->logMenuOptions, { logMenuActionPurge, logMenuActionRSSI } },
    };
    for (const auto& [button, actions] : menus) {
        auto* menu = new QMenu(button);
        for (QAction* action : actions)
            menu->addAction(action);
        button->setMenu(menu);
    }
}

void MainWindow::connect_log_widgets()
{
    connect(logMenuActionLoadDevice, &QAction::triggered, this, &MainWindow::log_load_device);
    connect(logMenuActionLoadFile, &QAction::triggered, this, &MainWindow::log_load_file);
    connect(logMenuActionSaveFile, &QAction::triggered, this, &MainWindow::log_save_file);
    connect(logMenuActionExportTextFile, &QAction::triggered, this, &MainWindow::log_export_text_file);
    connect(logMenuActionPurge, &QAction::triggered, this, &MainWindow::log_purge);
    connect(logMenuActionRSSI, &QAction::triggered, this, &MainWindow::log_convert_rssi);
    connect(logMenuActionExportShown, &QAction::triggered, this, &MainWindow::log_export_shown_entries);
    connect(logActionCopy, &QAction::triggered, this, &MainWindow::log_copy_selection);

    connect(_logFilterTimer, &QTimer::timeout, this, &MainWindow::log_apply_filter);
    connect(_logChartTimer, &QTimer::timeout, this, &MainWindow::log_update_activity_chart);
    connect(_ui->logSearchEdit, &QLineEdit::textChanged, this,
        [this] { log_filter_changed(SEARCH_DEBOUNCE_MS); });
    connect(_logKeyModel, &QStandardItemModel::itemChanged, this, [this] { log_filter_changed(0); });
    connect(_ui->logTimeRangeCheck, &QCheckBox::toggled, this, [this](bool on) {
        _ui->logTimeFrom->setEnabled(on);
        _ui->logTimeTo->setEnabled(on);
        log_filter_changed(0);
    });
    // Typing a date changes it digit by digit: wait for the pause, as for the search text.
    connect(_ui->logTimeFrom, &QDateTimeEdit::dateTimeChanged, this,
        [this] { log_filter_changed(SEARCH_DEBOUNCE_MS); });
    connect(_ui->logTimeTo, &QDateTimeEdit::dateTimeChanged, this,
        [this] { log_filter_changed(SEARCH_DEBOUNCE_MS); });
    connect(_logActivityChart, &LogActivityChart::bin_clicked, this, &MainWindow::log_set_time_range);
}

void MainWindow::fit_log_columns()
{
    QTableView* table = _ui->logViewTable;
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(LogTableModel::TIMESTAMP, QHeaderView::Interactive);
    header->setSectionResizeMode(LogTableModel::KEY, QHeaderView::Interactive);
    // Measures the rows on show and a bounded sample of the rest (resizeContentsPrecision).
    table->resizeColumnToContents(LogTableModel::TIMESTAMP);
    table->resizeColumnToContents(LogTableModel::KEY);
    header->setSectionResizeMode(LogTableModel::DETAIL, QHeaderView::Stretch);
}

void MainWindow::fit_log_rows()
{
    QTableView* table = _ui->logViewTable;
    QHeaderView* header = table->verticalHeader();
    // Measured again only when what decides the heights changed (the theme's font or style).
    const QString probe_key = table->font().key() + QLatin1Char('|') + table->style()->name();
    if (probe_key != _logRowHeightsKey) {
        _logRowHeights = probe_row_heights(table);
        _logRowHeightsKey = probe_key;
    }
    const std::vector<int>& probe = _logRowHeights;
    // Decoded entries have a dozen lines or so; taller ones grow by the mean step of the probe.
    const double per_line = double(probe[PROBED_LINES] - probe[PROBED_LINES / 2]) / (PROBED_LINES / 2);
    const auto height_of = [&](int lines) {
        if (lines <= PROBED_LINES)
            return probe[size_t(lines)];
        return int(probe[PROBED_LINES] + (lines - PROBED_LINES) * per_line + 0.5);
    };

    // Heights by line count, and the most common one among the rows on show.
    const int rows = _logTableModel->rowCount();
    std::vector<int> rows_per_lines(PROBED_LINES + 2, 0); // the last place counts taller rows
    for (int row = 0; row < rows; ++row)
        ++rows_per_lines[std::size_t(std::min(_logTableModel->line_count(row), PROBED_LINES + 1))];
    const int common_lines
        = int(std::max_element(rows_per_lines.begin(), rows_per_lines.end() - 1) - rows_per_lines.begin());
    std::vector<int> heights(PROBED_LINES + 1);
    for (int lines = 0; lines <= PROBED_LINES; ++lines)
        heights[std::size_t(lines)] = height_of(lines);

    // The most common height becomes the default and only the other rows are resized. With the
    // header's updates and signals off, a resize costs O(1) instead of a pass over all sections
    // and a call into the table; the table's geometry is brought up to date once at the end.
    const int common = height_of(common_lines);
    header->setDefaultSectionSize(common);
    header->setUpdatesEnabled(false);
    {
        const QSignalBlocker quiet(header);
        for (int row = 0; row < rows; ++row) {
            const int lines = _logTableModel->line_count(row);
            const int h = lines <= PROBED_LINES ? heights[std::size_t(lines)] : height_of(lines);
            if (h != common)
                header->resizeSection(row, h);
        }
    }
    header->setUpdatesEnabled(true);
    QMetaObject::invokeMethod(table, "updateGeometries");
    header->viewport()->update();
    table->viewport()->update();
}

void MainWindow::apply_log_data(const QByteArray& log_bytes)
{
    _logfile_bytes = log_bytes;
    // The decoder gives each entry's time and line count as it goes, so the table needs no
    // pass of its own over the texts.
    LogEntryFacts facts;
    const LogEntries entries = decode_log(log_bytes, &facts);
    activity_log(tr("Found %1 log entries\n").arg(entries.size()));
    // A damaged log shows what decoded; the line above the table says what is missing.
    const QString damage = log_damage_text(facts.damage);
    _ui->logDamageLabel->setText(damage);
    _ui->logDamageLabel->setVisible(!damage.isEmpty());
    if (!damage.isEmpty())
        activity_log(damage + QLatin1Char('\n'));
    _logEntryTimes = std::move(facts.times);
    _logTableModel->set_entries(entries, std::move(facts.line_counts));
    fill_log_key_list();
    reset_log_time_range();
    fit_log_columns();
    const bool have_log = !log_bytes.isEmpty();
    logMenuActionSaveFile->setEnabled(have_log);
    logMenuActionExportTextFile->setEnabled(have_log);
    logMenuActionRSSI->setEnabled(have_log);
    // Every code of the new log is shown and the time range covers it; a search text typed
    // before applies to the new log too.
    log_apply_filter();
}

LogFilter MainWindow::log_filter() const
{
    LogFilter filter;
    filter.text = _ui->logSearchEdit->text();
    const std::size_t key_count = std::size_t(_logTableModel->entries().keys().size());
    std::vector<bool> keys(key_count + 1, true);
    bool every_key = true;
    for (int r = 0; r < _logKeyModel->rowCount(); ++r) {
        const QStandardItem* item = _logKeyModel->item(r);
        const int key = item->data(KEY_INDEX_ROLE).toInt();
        const bool shown = item->checkState() == Qt::Checked;
        keys[key < 0 ? key_count : std::size_t(key)] = shown;
        every_key = every_key && shown;
    }
    if (!every_key)
        filter.keys = std::move(keys);
    if (_ui->logTimeRangeCheck->isChecked()) {
        filter.from = seconds_of(_ui->logTimeFrom->dateTime());
        filter.to = seconds_of(_ui->logTimeTo->dateTime());
    }
    return filter;
}

void MainWindow::fill_log_key_list()
{
    const LogEntries& entries = _logTableModel->entries();
    const std::vector<std::size_t> counts = count_keys(entries);
    const std::size_t key_count = std::size_t(entries.keys().size());
    // The view must hear of the new rows (its layout follows the model's signals); items made
    // checked before they join the model change nothing the filter listens to.
    _logKeyModel->clear();
    QList<QStandardItem*> items;
    for (std::size_t k = 0; k <= key_count; ++k) {
        if (counts[k] == 0)
            continue;
        const QString name
            = k < key_count ? QString::fromUtf8(entries.keys()[qsizetype(k)]) : tr("(no code)");
        auto* item = new QStandardItem(tr("%1 (%2)").arg(name).arg(counts[k]));
        item->setToolTip(item->text()); // the whole text where the list is too narrow for it
        item->setCheckable(true);
        item->setCheckState(Qt::Checked);
        item->setData(k < key_count ? int(k) : -1, KEY_INDEX_ROLE);
        item->setData(name, Qt::UserRole);
        items.append(item);
    }
    // By name, numbers in names by value ("User error code 9" before "... 10"); no code last.
    QCollator collator;
    collator.setNumericMode(true);
    std::stable_sort(items.begin(), items.end(), [&collator](QStandardItem* a, QStandardItem* b) {
        const bool a_none = a->data(KEY_INDEX_ROLE).toInt() < 0;
        const bool b_none = b->data(KEY_INDEX_ROLE).toInt() < 0;
        if (a_none != b_none)
            return b_none;
        return collator.compare(a->data(Qt::UserRole).toString(), b->data(Qt::UserRole).toString()) < 0;
    });
    _logKeyModel->appendColumn(items);
    fit_log_key_list();
}

void MainWindow::fit_log_key_list()
{
    // Wide enough for the longest code when the splitter has room; beyond that the names are
    // elided and their tool tips tell the rest. Never narrower than the person made it.
    QListView* list = _ui->logKeyList;
    QSplitter* splitter = _ui->logSplitter;
    // A splitter that is not on show has no sizes yet: it is fitted when it appears.
    _logKeyListFitPending = !splitter->isVisible();
    if (_logKeyListFitPending)
        return;
    // A damaged log can hold thousands of codes: only the longest texts are measured.
    std::vector<std::pair<qsizetype, int>> lengths;
    for (int r = 0; r < _logKeyModel->rowCount(); ++r)
        lengths.emplace_back(_logKeyModel->item(r)->text().size(), r);
    const std::size_t measured = std::min<std::size_t>(lengths.size(), KEY_LIST_MEASURED);
    std::partial_sort(
        lengths.begin(), lengths.begin() + qsizetype(measured), lengths.end(), std::greater<>());
    auto* delegate = static_cast<ViewportWideDelegate*>(list->itemDelegate());
    delegate->capped = false;
    int widest = 0;
    for (std::size_t i = 0; i < measured; ++i)
        widest = std::max(widest, list->sizeHintForIndex(_logKeyModel->index(lengths[i].second, 0)).width());
    delegate->capped = true;
    const int needed = widest + 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (sizes.size() != 2 || total <= 0 || sizes[0] >= needed)
        return;
    const int widened = std::min(needed, int(total * KEY_LIST_MAX_SHARE));
    if (widened <= sizes[0])
        return;
    splitter->setSizes({ widened, total - widened });
}

void MainWindow::reset_log_time_range()
{
    quint32 first = LOG_NO_TIME;
    quint32 last = 0;
    for (const quint32 t : _logEntryTimes) {
        if (t == LOG_NO_TIME)
            continue;
        first = std::min(first, t);
        last = std::max(last, t);
    }
    if (first == LOG_NO_TIME)
        first = last = 0;
    const QSignalBlocker block_check(_ui->logTimeRangeCheck);
    const QSignalBlocker block_from(_ui->logTimeFrom);
    const QSignalBlocker block_to(_ui->logTimeTo);
    _ui->logTimeRangeCheck->setChecked(false);
    _ui->logTimeFrom->setEnabled(false);
    _ui->logTimeTo->setEnabled(false);
    _ui->logTimeFrom->setDateTime(utc_time(first));
    _ui->logTimeTo->setDateTime(utc_time(last));
}

void MainWindow::log_filter_changed(int delay_ms)
{
    _logFilterTimer->start(delay_ms);
}

void MainWindow::log_apply_filter()
{
    _logFilterTimer->stop();
    const LogEntries& entries = _logTableModel->entries();
    _logTableModel->set_shown_rows(filter_log(entries, _logEntryTimes, log_filter()));
    fit_log_rows();
    const std::size_t shown = _logTableModel->shown_rows().size();
    _ui->logShownCount->setText(tr("%1 of %2 entries").arg(shown).arg(entries.size()));
    logMenuActionExportShown->setEnabled(shown > 0);
    // The chart follows once the table has been drawn (the rows are what the person waits
    // for), or after a moment when the table is not on show.
    _logChartTimer->start(CHART_DELAY_MS);
}

void MainWindow::log_update_activity_chart()
{
    _logActivityChart->set_activity(
        log_activity(_logTableModel->entries(), _logEntryTimes, _logTableModel->shown_rows()));
}

void MainWindow::log_set_time_range(quint32 from, quint32 to)
{
    {
        const QSignalBlocker block_check(_ui->logTimeRangeCheck);
        const QSignalBlocker block_from(_ui->logTimeFrom);
        const QSignalBlocker block_to(_ui->logTimeTo);
        _ui->logTimeRangeCheck->setChecked(true);
        _ui->logTimeFrom->setEnabled(true);
        _ui->logTimeTo->setEnabled(true);
        _ui->logTimeFrom->setDateTime(utc_time(from));
        _ui->logTimeTo->setDateTime(utc_time(to));
    }
    log_apply_filter();
}

void MainWindow::log_copy_selection()
{
    const QModelIndexList selected = _ui->logViewTable->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    std::vector<quint32> rows;
    rows.reserve(std::size_t(selected.size()));
    for (const QModelIndex& index : selected)
        rows.push_back(quint32(_logTableModel->entry_index(index.row())));
    std::sort(rows.begin(), rows.end());
    const QByteArray text = render_log_entries(_logTableModel->entries(), rows, LogOutputFormat::TEXT);
    QApplication::clipboard()->setText(QString::fromUtf8(text));
}

void MainWindow::log_export_shown_entries()
{
    const std::vector<quint32>& rows = _logTableModel->shown_rows();
    if (!_logfile_bytes || _logfile_bytes->isEmpty() || rows.empty()) {
        display_error(this, tr("No log entries shown!"));
        return;
    }
    const QString path = choose_file(
        { FileDialogKind::Save, this, tr("Export Shown Entries As"), QStringLiteral("export-shown.log"),
            tr("Text Log (*.log);;Text Log (*.txt);;JSON Lines (*.jsonl);;CSV (*.csv)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    const QString suffix = QFileInfo(path).suffix().toLower();
    const LogOutputFormat format = suffix == QLatin1String("jsonl") ? LogOutputFormat::JSON_LINES
        : suffix == QLatin1String("csv")                            ? LogOutputFormat::CSV
                                                                    : LogOutputFormat::TEXT;
    try {
        const QByteArray rendered = render_log_entries(_logTableModel->entries(), rows, format);
        // The text as Export Text File writes it; the line formats keep their own line ends.
        if (format == LogOutputFormat::TEXT)
            replace_text_file(path, QString::fromUtf8(rendered));
        else
            replace_file(path, rendered);
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(tr("%1 shown log entries exported to: %2\n").arg(rows.size()).arg(path));
}

void MainWindow::log_load_device()
{
    if (!serial_worker)
        return;
    serial_worker->perform_log_load();
    set_ui_state(UiState::LOG_PROCESSING);
}

void MainWindow::log_loaded(const QByteArray& log_bytes)
{
    activity_log(tr("Log loaded from device\n"));
    apply_log_data(log_bytes);
}

void MainWindow::log_process_done()
{
    // With automatic purge and boot after programming, the purge ends after the window entered
    // BOOTING; the module is booting then, so the window stays there.
    if (_ui_state == UiState::BOOTING)
        return;
    set_ui_state(UiState::CONNECTED);
}

void MainWindow::log_load_file()
{
    const QString path = choose_file({ FileDialogKind::Open, this, tr("Select Log File"), _last_browsed_path,
        tr("Binary log files (*.bin);;All Files (*.*)") });
    if (path.isEmpty())
        return;
    _last_browsed_path = QFileInfo(path).absolutePath();

    QByteArray bytes;
    try {
        bytes = read_regular_file(
            QFile::encodeName(path), MAX_DEVICE_LOG_BYTES, QStringLiteral("a device log"));
    } catch (const FileReadError& e) {
        display_error(this, tr("Could not load log file\n%1").arg(e.reason()));
        return;
    }
    apply_log_data(bytes);
    _logfile_filename = path;
    activity_log(tr("Log loaded from file: %1").arg(path));
    // The file's name took the status bar; a damaged log's line matters more there.
    if (!_ui->logDamageLabel->text().isEmpty())
        statusBar()->showMessage(_ui->logDamageLabel->text(), DAMAGE_STATUS_MS);
}

void MainWindow::log_save_file()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Save Log File As"),
        _save_dirs.proposed_path(SaveKind::RawLog, QStringLiteral("log.bin")), tr("Binary Log (*.bin)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    try {
        replace_file(path, *_logfile_bytes);
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    _save_dirs.remember(SaveKind::RawLog, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(tr("Log saved to file: %1\n").arg(path));
}

void MainWindow::log_export_text_file()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    const QString path = choose_file({ FileDialogKind::Save, this, tr("Export Log Text File As"),
        _save_dirs.proposed_path(SaveKind::LogText, QStringLiteral("export.log")),
        tr("Text Log (*.log);;Text Log (*.txt)") });
    if (path.isEmpty())
        return;
    const QString basename = QFileInfo(path).fileName();
    try {
        replace_text_file(path, log_to_string(decode_log(*_logfile_bytes)));
    } catch (const FileWriteError& e) {
        display_error(this, tr("Saving %1 failed:\n%2").arg(basename, e.text()));
        return;
    }
    _save_dirs.remember(SaveKind::LogText, path);
    display_info(this, tr("%1 saved successfully").arg(basename));
    activity_log(tr("Log exported to: %1\n").arg(path));
}

void MainWindow::log_purge()
{
    if (!display_ok_cancel(this,
            tr("This will permanently erase the logs on the connected device. Are you sure you want to "
               "continue?")))
        return;
    if (!serial_worker)
        return;
    serial_worker->perform_log_purge();
    set_ui_state(UiState::LOG_PROCESSING);
}

void MainWindow::log_convert_rssi()
{
    if (!_logfile_bytes || _logfile_bytes->isEmpty()) {
        display_error(this, tr("No log loaded!"));
        return;
    }
    RSSIViewDialog dialog(this, find_rssi_values(*_logfile_bytes), _logfile_filename, &_save_dirs);
    exec_dialog(dialog);
}

} // namespace quillark
