#pragma once
// What the station shows while it runs: a live table on a terminal (one line per port, then a
// summary), plain lines when standard output is not a terminal, or one JSON object per line.
#include "station/programming_station.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <map>
#include <vector>

namespace quillark::station {

enum class ViewMode { Live, Plain, Json };

class StationView {
public:
    explicit StationView(ViewMode mode);

    void on_event(const StationEvent& e);
    // An operator message (interrupts, summary); in JSON mode a "notice" event.
    void notice(const QString& text);
    // Redraws the live table when it is due (at most a few times a second).
    void tick(bool force = false);
    // Leaves the live table on the screen as it stands.
    void close();

    int done() const { return m_done; }
    int failed() const { return m_failed; }
    int abandoned() const { return m_abandoned; }
    int in_progress() const;

private:
    struct Row {
        PortState state = PortState::Capturing;
        bool active = false; // a module attempt runs
        bool free = false; // watch mode: the port is empty
        QString module_id;
        bool duplicate = false;
        qint64 done_bytes = 0;
        qint64 total_bytes = 0;
        int last_quarter = -1; // plain mode prints progress in quarters
        std::chrono::steady_clock::time_point started {};
        std::chrono::steady_clock::time_point ended {};
    };

    void line(const QString& text); // a lasting line (above the live table)
    void json(const QByteArray& object);
    Row& row(const QString& port);
    QString render_row(const QString& port, const Row& r) const;
    QString summary() const;

    ViewMode m_mode;
    std::vector<QString> m_order; // ports in the order they appeared
    std::map<QString, Row> m_rows;
    std::vector<QString> m_pending; // lasting lines not yet written (live mode)
    int m_drawnLines = 0;
    bool m_dirty = false;
    std::chrono::steady_clock::time_point m_lastDraw {};
    int m_done = 0;
    int m_failed = 0;
    int m_abandoned = 0;
};

} // namespace quillark::station
