/*
 * Builds the event, lock, clock, sleep, allocation and trace primitives on POSIX threads and the
 * monotonic clock. An event is a condition variable, a mutex and a signalled flag. SetEvent raises
 * the flag under the mutex and signals, and WaitForEvent consumes it, so a set made before the
 * wait is not lost. Timed waits turn their milliseconds into an absolute monotonic deadline,
 * matching the clock each event's condition variable is bound to at creation.
 */
#include "shims.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include <unistd.h>

namespace {

// Adds ms to the current monotonic time and carries whole seconds out of tv_nsec: from 10.8 s,
// 1500 ms gives 11 s plus 1.3e9 ns, normalised to 12 s plus 0.3e9 ns.
timespec monotonicDeadline(unsigned int ms)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(ms / 1000);
    deadline.tv_nsec += long(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

} // namespace

myEvent *CreateEvent()
{
    // The event comes from malloc and goes back through free in DestroyEvent; its mutex and
    // condition are initialised in place.
    auto *event = static_cast<myEvent *>(std::malloc(sizeof(myEvent)));
    if (!event)
        return nullptr;
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // This clock must be the one monotonicDeadline reads, or pthread_cond_timedwait would measure
    // a monotonic deadline against another clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&event->condition, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_mutex_init(&event->mutex, nullptr);
    event->signalled = 0;
    return event;
}

int SetEvent(myEvent *event)
{
    pthread_mutex_lock(&event->mutex);
    event->signalled = 1;
    pthread_cond_signal(&event->condition);
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

int ResetEvent(myEvent *event)
{
    pthread_mutex_lock(&event->mutex);
    event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

int WaitForEvent(myEvent *event, unsigned int ms)
{
    if (pthread_mutex_lock(&event->mutex) != 0)
        perror("WaitForEvent:mutex");
    // A set that came before the wait is consumed at once, without blocking.
    if (event->signalled) {
        event->signalled = 0;
        pthread_mutex_unlock(&event->mutex);
        return 0;
    }
    int result = 0;
    if (ms == kWaitForever) {
        while (!event->signalled && result == 0)
            result = pthread_cond_wait(&event->condition, &event->mutex);
    } else {
        const bool poll = ms == 0;  // a stop-event check: its time-out is the usual answer
        const timespec deadline = monotonicDeadline(poll ? 1 : ms);
        // Spurious wake-ups go back to waiting until the deadline.
        while (!event->signalled && result == 0)
            result = pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
        // The time-out of a 0 ms wait goes unreported; any other error, or the time-out of a
        // longer wait, is printed, and the code is still returned to the caller.
        if (result != 0 && !(poll && result == ETIMEDOUT)) {
            errno = result;
            perror("WaitForEvent");
        }
    }
    if (result == 0 && !event->signalled)
        std::printf("=== cond set but value = 0\n");
    // The flag is cleared on every way out, time-out included, which makes the event auto-reset.
    event->signalled = 0;
    pthread_mutex_unlock(&event->mutex);
    return result;
}

int DestroyEvent(myEvent *event)
{
    if (!event)
        return 0;
    pthread_cond_destroy(&event->condition);
    pthread_mutex_destroy(&event->mutex);
    std::free(event);
    return 0;
}

void InitializeCriticalSection(void *section) { pthread_mutex_init(static_cast<pthread_mutex_t *>(section), nullptr); }
void DeleteCriticalSection(void *section) { pthread_mutex_destroy(static_cast<pthread_mutex_t *>(section)); }
void EnterCriticalSection(void *section) { pthread_mutex_lock(static_cast<pthread_mutex_t *>(section)); }
void LeaveCriticalSection(void *section) { pthread_mutex_unlock(static_cast<pthread_mutex_t *>(section)); }

void Sleep(unsigned int ms) { usleep(useconds_t(ms) * 1000); }

unsigned int GetTickCount()
{
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    // Milliseconds since the clock's start, cut to 32 bits; a failed clock read gives 0.
    return static_cast<unsigned int>(static_cast<unsigned long long>(now.tv_sec) * 1000ULL
                                     + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL);
}

void *NewPtr(unsigned int size) { return std::malloc(size); }

void SkribTrace(const char *format, ...)
{
    // A buffer of the caller's own: traces come from several threads.
    char text[kTraceLength + 1];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fputs(text, stdout);
}
