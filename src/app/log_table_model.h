#pragma once
// The decoded device log as a three-column table (timestamp, key, detail) for the log tab's
// view. The model holds the entry list itself (an implicitly shared copy) and renders a cell
// only when the view asks for it, so a log of a million entries costs no widget items. It shows
// either every entry or the ones a filter found, as a flat list of entry indexes (a proxy model
// would keep two maps per row and answer a filter over a million entries far more slowly).
#include "devicelog/log_entries.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

namespace quillark {

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int { TIMESTAMP = 0, KEY = 1, DETAIL = 2, COLUMN_COUNT = 3 };

    explicit LogTableModel(QObject* parent = nullptr);

    // Replaces the whole list and shows every entry (one model reset).
    void set_entries(const LogEntries& entries);
    // The same with each entry's line count known already (LogEntryFacts::line_counts).
    void set_entries(const LogEntries& entries, std::vector<quint16> line_counts);
    const LogEntries& entries() const { return m_entries; }

    // Shows only the entries at `rows` (indexes into entries(), in the order given; one model
    // reset). set_entries shows them all again.
    void set_shown_rows(std::vector<quint32> rows);
    // Entry index of each row on show.
    const std::vector<quint32>& shown_rows() const { return m_rows; }
    // The entry shown in `row`.
    std::size_t entry_index(int row) const { return m_rows[std::size_t(row)]; }

    // Number of text lines row `row` needs: the most of any of its cells, 0 for a row whose
    // cells are all empty.
    int line_count(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    LogEntries m_entries;
    std::vector<quint16> m_lineCounts; // per entry, filled by set_entries (saturates at 65535)
    std::vector<quint32> m_rows; // entry index of each row
};

// Satellite signal strength values picked out of raw log bytes: at every byte offset (aligned
// or not, headers and payloads alike) the four bytes read as a little-endian signed 32-bit
// integer, taken when between -150 and -30 inclusive, in offset order. Overlapping windows
// are all examined; fewer than 4 bytes yield nothing.
QList<int> find_rssi_values(QByteArrayView log_bytes);

inline constexpr int RSSI_MIN = -150;
inline constexpr int RSSI_MAX = -30;

} // namespace quillark
