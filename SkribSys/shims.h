// The primitives the library waits, locks and times with, under the names
// its callers know: auto-reset events, critical sections, a millisecond
// tick count, a millisecond sleep, an allocation and a trace.
//
// Waits and the tick count follow the monotonic clock: a step of the
// real-time clock (NTP, a user setting the time) neither stretches a
// reply time-out nor ends it early.
//
// Threads: events may be set from any thread, with one waiter per event.
// Critical sections are not recursive.
#pragma once

#include "skribsys_api.h"

#include <pthread.h>

struct myEvent {
    pthread_cond_t condition;
    pthread_mutex_t mutex;
    int signalled;
};

// What WaitForEvent returns when the time ran out (ETIMEDOUT).
inline constexpr int kWaitTimedOut = 110;
// A wait without limit.
inline constexpr unsigned int kWaitForever = 0xFFFFFFFFu;

[[nodiscard]] SKRIBSYS_API myEvent *CreateEvent();
SKRIBSYS_API int SetEvent(myEvent *event);
SKRIBSYS_API int ResetEvent(myEvent *event);
// 0 when signalled (the signal is consumed), kWaitTimedOut when ms passed
// first, another value on a thread-library error. A wait of 0 ms waits 1 ms.
[[nodiscard]] SKRIBSYS_API int WaitForEvent(myEvent *event, unsigned int ms);
SKRIBSYS_API int DestroyEvent(myEvent *event);

// A critical section is a pthread_mutex_t the caller provides.
SKRIBSYS_API void InitializeCriticalSection(void *section);
SKRIBSYS_API void DeleteCriticalSection(void *section);
SKRIBSYS_API void EnterCriticalSection(void *section);
SKRIBSYS_API void LeaveCriticalSection(void *section);

SKRIBSYS_API void Sleep(unsigned int ms);
// Milliseconds of the monotonic clock, 32 bits, wrapping: differences are
// right in unsigned arithmetic across the wrap.
[[nodiscard]] SKRIBSYS_API unsigned int GetTickCount();
[[nodiscard]] SKRIBSYS_API void *NewPtr(unsigned int size);
// printf-style, at most kTraceLength characters a call, to standard output.
SKRIBSYS_API void SkribTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));
inline constexpr int kTraceLength = 255;

// Holds a critical section for a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(pthread_mutex_t &section) : m_section(section) { EnterCriticalSection(&m_section); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_section); }
    CriticalSectionLock(const CriticalSectionLock &) = delete;
    CriticalSectionLock &operator=(const CriticalSectionLock &) = delete;

private:
    pthread_mutex_t &m_section;
};
