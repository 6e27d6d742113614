/*
 * Each constructor builds the guard, under the program's default identity or the given one, and
 * forwards the guard's messageReceived as this application's own signal.
 */
#include "singlecoreapplication.h"

namespace skrib {

SingleCoreApplication::SingleCoreApplication(int &argc, char **argv)
    : QCoreApplication(argc, argv), m_guard(SingleInstanceGuard::defaultIdentity())
{
    connect(&m_guard, &SingleInstanceGuard::messageReceived, this, &SingleCoreApplication::messageReceived);
}

SingleCoreApplication::SingleCoreApplication(const QString &identity, int &argc, char **argv)
    : QCoreApplication(argc, argv), m_guard(identity)
{
    connect(&m_guard, &SingleInstanceGuard::messageReceived, this, &SingleCoreApplication::messageReceived);
}

} // namespace skrib
