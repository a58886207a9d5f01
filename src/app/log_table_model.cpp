/*
 * Serves log entries to a table view through a list that maps each row to an entry index.
 * Filtering replaces only that list; the entries and their line counts stay in entry order, so a
 * lookup goes from row to entry index to data. Each change is wrapped in a model reset, which
 * makes views drop what they knew of the old rows.
 */
#include "app/log_table_model.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <numeric>

namespace quillark {

namespace {

int lines_in(const std::optional<QUtf8StringView>& text)
{
    if (!text || text->isEmpty())
        return 0;
    // Text that is not empty has one line more than it has line breaks, so "a\nb\n" counts as 3.
    int lines = 1;
    const char* p = text->data();
    const char* const end = p + text->size();
    // After a break at the very end the remaining length is 0 and memchr finds nothing, which ends
    // the loop.
    while ((p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p))))) {
        ++lines;
        ++p;
    }
    return lines;
}

QString cell_text(const std::optional<QUtf8StringView>& text)
{
    return text ? text->toString() : QString();
}

} // namespace

LogTableModel::LogTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void LogTableModel::set_entries(const LogEntries& entries)
{
    std::vector<quint16> line_counts;
    line_counts.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const LogEntryView v = entries.view(i);
        const int lines = std::max({ lines_in(v.timestamp), lines_in(v.key), lines_in(v.detail) });
        // Capped before the cast, which would otherwise wrap 65536 lines to 0.
        line_counts.push_back(quint16(std::min(lines, 0xffff)));
    }
    set_entries(entries, std::move(line_counts));
}

void LogTableModel::set_entries(const LogEntries& entries, std::vector<quint16> line_counts)
{
    Q_ASSERT(line_counts.size() == entries.size());
    beginResetModel();
    m_entries = entries;
    m_lineCounts = std::move(line_counts);
    m_rows.resize(m_entries.size());
    // Row n shows entry n until a filter sets other rows.
    std::iota(m_rows.begin(), m_rows.end(), 0u);
    endResetModel();
}

void LogTableModel::set_shown_rows(std::vector<quint32> rows)
{
    beginResetModel();
    // Each value must be a valid entry index, since data and line_count use it without a check.
    // Line counts are kept per entry and need no change.
    m_rows = std::move(rows);
    endResetModel();
}

int LogTableModel::line_count(int row) const
{
    return row >= 0 && std::size_t(row) < m_rows.size() ? m_lineCounts[m_rows[std::size_t(row)]] : 0;
}

int LogTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= COLUMN_COUNT)
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // Decoding happens here, for the one entry asked about, and the text is copied into a QString.
    const LogEntryView v = m_entries.view(m_rows[std::size_t(index.row())]);
    switch (index.column()) {
    case TIMESTAMP:
        return cell_text(v.timestamp);
    case KEY:
        return cell_text(v.key);
    default:
        return cell_text(v.detail);
    }
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case TIMESTAMP:
            return tr("Timestamp");
        case KEY:
            return tr("Log Code");
        case DETAIL:
            return tr("Detail");
        default:
            return {};
        }
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

QList<int> find_rssi_values(QByteArrayView log_bytes)
{
    QList<int> values;
    const uchar* p = reinterpret_cast<const uchar*>(log_bytes.data());
    // The step is one byte, not four, so windows overlap. The bytes 9C FF FF FF read as -100 and
    // are taken; qFromLittleEndian copes with any alignment and byte order of the machine.
    for (qsizetype i = 0; i + 4 <= log_bytes.size(); ++i) {
        const qint32 v = qFromLittleEndian<qint32>(p + i);
        if (v >= RSSI_MIN && v <= RSSI_MAX)
            values.push_back(int(v));
    }
    return values;
}

} // namespace quillark
