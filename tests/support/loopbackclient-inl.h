/*
 * waitFor pumps events in 5 ms steps until the predicate holds, and checks it once more when the
 * deadline has passed.
 */
#pragma once

#include <QDeadlineTimer>

namespace skrib::test {

template <class Predicate>
bool waitFor(Predicate predicate, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return predicate();
        pumpEvents(5);
    }
    return true;
}

} // namespace skrib::test
