/*
 * Captures Qt messages of one type: a static handler finds the live object through an atomic
 * pointer and appends under a mutex. The destructor puts back the previous handler and, for debug,
 * the previous category filter. Only one pointer exists, so only one object can capture at a time.
 */
#include "loglines.h"

#include <atomic>

namespace skrib::test {

namespace {
std::atomic<LogLines *> current{nullptr};
} // namespace

LogLines::LogLines(QtMsgType kind) : m_kind(kind)
{
    // Set before the handler goes in, so the first message already finds the object.
    current = this;
    m_previousHandler = qInstallMessageHandler(&LogLines::keep);
    if (kind == QtDebugMsg)
        m_previousFilter = QLoggingCategory::installFilter(
            [](QLoggingCategory *category) { category->setEnabled(QtDebugMsg, true); });
}

LogLines::~LogLines()
{
    if (m_kind == QtDebugMsg)
        QLoggingCategory::installFilter(m_previousFilter);
    qInstallMessageHandler(m_previousHandler);
    current = nullptr;
}

void LogLines::keep(QtMsgType kind, const QMessageLogContext &, const QString &text)
{
    LogLines *self = current;
    // Messages of other types are dropped, not passed on to the previous handler.
    if (!self || kind != self->m_kind)
        return;
    const std::lock_guard lock(self->m_mutex);
    self->m_lines << text;
}

QStringList LogLines::lines() const
{
    const std::lock_guard lock(m_mutex);
    // A copy taken under the lock.
    return m_lines;
}

bool LogLines::has(const QString &text) const
{
    const std::lock_guard lock(m_mutex);
    for (const QString &line : m_lines)
        if (line.contains(text))
            return true;
    return false;
}

} // namespace skrib::test
