#pragma once
// The station's events as Qt signals. StationSignals owns a ProgrammingStation and lives on the
// GUI thread; the station's workers wake it through a queued call whenever they queue an event
// or end, and it then empties the station's event queue, emitting `event` for each in the
// order the station queued them, and `ended` once no module is in progress and none will start.
// Nothing waits on a timer: a quiet station costs nothing.
#include "station/programming_station.h"

#include <QObject>
#include <atomic>
#include <memory>

namespace quillark {

class StationSignals : public QObject {
    Q_OBJECT

public:
    // `log` must outlive this object.
    StationSignals(station::StationConfig config, station::ResultLog& log, QObject* parent = nullptr);
    // Abandons what is in progress and waits for the station's threads (see ProgrammingStation).
    ~StationSignals() override;

    station::ProgrammingStation& station() { return *m_station; }
    int start() { return m_station->start(); }
    bool has_ended() const { return m_ended; }

signals:
    void event(const quillark::station::StationEvent& e);
    // After the last event; emitted once.
    void ended();

private:
    void wake(); // any thread
    void take_events(); // GUI thread

    std::atomic<bool> m_woken { false };
    bool m_ended = false;
    std::unique_ptr<station::ProgrammingStation> m_station;
};

} // namespace quillark
