#include "app/production/station_signals.h"

#include <QMetaObject>

namespace quillark {

StationSignals::StationSignals(station::StationConfig config, station::ResultLog& log, QObject* parent)
    : QObject(parent)
{
    config.on_change = [this] { wake(); };
    m_station = std::make_unique<station::ProgrammingStation>(std::move(config), log);
}

StationSignals::~StationSignals()
{
    // The workers may still wake this object until their threads are joined, so the station
    // goes while the object is whole; wake-ups still posted are dropped with it.
    m_station.reset();
}

void StationSignals::wake()
{
    // One queued call at a time: a burst of events is taken in one pass.
    if (!m_woken.exchange(true))
        QMetaObject::invokeMethod(this, &StationSignals::take_events, Qt::QueuedConnection);
}

void StationSignals::take_events()
{
    m_woken = false;
    if (m_ended)
        return;
    station::StationEvent e;
    while (m_station->wait_event(e, std::chrono::milliseconds(0)))
        emit event(e);
    if (!m_station->idle())
        return;
    // Idle: the workers have queued their last events; take those before saying so.
    while (m_station->wait_event(e, std::chrono::milliseconds(0)))
        emit event(e);
    m_ended = true;
    emit ended();
}

} // namespace quillark
