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
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:tzset_internal\n";
}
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
