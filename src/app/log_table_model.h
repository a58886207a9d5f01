#pragma once
// The decoded device log as a three-column table (timestamp, key, detail) for the log tab's
// view. The model holds the entry list itself (an implicitly shared copy) and renders a cell
// only when the view asks for it, so a log of a million entries costs no widget items.
#include "log_entries.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace quillark {

class LogTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column : int { TIMESTAMP = 0, KEY = 1, DETAIL = 2, COLUMN_COUNT = 3 };

    explicit LogTableModel(QObject* parent = nullptr);

    // Replaces the whole list (one model reset).
    void set_entries(const LogEntries& entries);
    const LogEntries& entries() const { return m_entries; }

    // Number of text lines row `row` needs: the most of any of its cells, 0 for a row whose
    // cells are all empty.
    int line_count(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    LogEntries m_entries;
    QList<quint16> m_lineCounts; // per row, filled by set_entries (saturates at 65535)
};

// Satellite signal strength values picked out of raw log bytes: at every byte offset (aligned
// or not, headers and payloads alike) the four bytes read as a little-endian signed 32-bit
// integer, taken when between -150 and -30 inclusive, in offset order. Overlapping windows
// are all examined; fewer than 4 bytes yield nothing.
QList<int> find_rssi_values(QByteArrayView log_bytes);

inline constexpr int RSSI_MIN = -150;
inline constexpr int RSSI_MAX = -30;

} // namespace quillark
