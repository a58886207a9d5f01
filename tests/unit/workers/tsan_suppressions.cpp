// ThreadSanitizer cannot see the synchronisation inside Qt's own (uninstrumented) futex mutexes,
// so two hand-overs that Qt orders look like races:
// - QThread::wait() orders the end of a thread before its QThread is destroyed, but TSan only
//   sees the final wake-up of the thread's wait condition and its destruction;
// - a queued signal's event is allocated on the emitting thread and posted through Qt's event
//   queue; the test thread reading and freeing it looks unordered. The test thread runs only
//   the recorder's slots there, so races of the worker's own code stay reported;
// - Qt's message formatting keeps its parsed message pattern behind such a mutex too, so two
//   worker threads (one after the other) that log a line look unordered.
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((used, visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "race:SignalRecorder::hook\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:qFormatLogMessage\n";
}
#endif
