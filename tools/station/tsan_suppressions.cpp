// Sanitizer suppressions of quillark-station (ThreadSanitizer first, LeakSanitizer below).
// ThreadSanitizer cannot see two kinds of synchronisation the station relies on, inside libraries
// that are not built with it, so they look like races (in quillark-station and its tests):
// - QThread::wait() orders the end of a module thread before its QThread is destroyed (the
//   station waits for every thread before it lets go of it), through QThread's own mutex, which
//   Qt implements on futexes; Qt's threads are detached, so there is no pthread_join either, and
//   TSan only sees the thread's last wake-up of its wait condition and the condition's
//   destruction;
// - glibc replaces its parsed time zone (tzset_internal: strdup, free) only under its internal
//   tzset_lock, which every path in takes (localtime_r, mktime, tzset, as Qt's local-time
//   conversions in the module threads and the main thread call them); TSan does not see that
//   lock either.
//
// A third kind is avoided rather than suppressed: the first time two module threads contend for
// one QReadWriteLock (Qt takes one while a serial port opens), Qt allocates the lock's waiting
// state from a pool that it hands between threads with atomics of its own. TSan sees the pool's
// allocation in one module thread and the other thread's pthread_mutex_lock on the same memory,
// with nothing between them, and reports a race inside QReadWriteLock (under load, when two ports
// open at the same moment). Making that first contention here, before main() starts any thread,
// in a thread that is joined, lets TSan see the pool created before every module thread. Qt
// keeps the pool's first block for the life of the process and reuses its entries, and a line
// never has the sixteen locks contended at once that would need a second one.
#if defined(__SANITIZE_THREAD__)
#include <QReadWriteLock>

#include <thread>

extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:tzset_internal\n";
}

namespace {

struct ContendOneReadWriteLock {
    ContendOneReadWriteLock()
    {
        QReadWriteLock lock;
        lock.lockForWrite();
        // A reader that may wait takes its waiting state from the pool; one that may not wait
        // returns at once without it.
        std::thread reader([&lock] {
            if (lock.tryLockForRead(1))
                lock.unlock();
        });
        reader.join();
        lock.unlock();
    }
};

const ContendOneReadWriteLock contend_once;

} // namespace
#endif

// LeakSanitizer: glibc builds the list of locale directories from LOCPATH (with argz) the first
// time a locale is loaded from there and keeps it for the life of the process; the tests that
// run the station in a locale made for them (German libpq messages) point LOCPATH there.
#if defined(__SANITIZE_ADDRESS__)
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:__argz_add_sep\n";
}
#endif
