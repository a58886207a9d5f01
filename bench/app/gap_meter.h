#pragma once
// The longest gap between two ticks of a 1 ms precise timer on the GUI thread, from start():
// how long the window could not answer a person.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

class GapMeter {
public:
    GapMeter()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_tick.start();
    }
    void stop() { m_tick.stop(); }
    qint64 elapsed_ns() const { return m_clock.nsecsElapsed(); }
    qint64 longest_ns() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};
