// ThreadSanitizer cannot see the synchronisation inside Qt's own (uninstrumented) futex mutexes.
// QThread::wait() orders the end of a thread before its QThread is destroyed, but TSan only sees
// the final wake-up of the thread's wait condition and its destruction, and calls it a race.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n";
}
#endif
