#pragma once
// What the window benchmarks share besides the gap meter: the process's CPU time, and waiting
// in the event loop for a condition.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <sys/resource.h>

// User and system CPU time of this process so far, in seconds.
inline double cpu_seconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits in the event loop until `done()`; false on time-out.
template <class F> bool wait_for(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
