// The messages of one kind (debug, warning, ...) this process writes while
// the object lives, debug ones whatever the logging rules of the run say.
// One at a time; messages from any thread are kept.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <string>

namespace skrib::test {

class LogLines {
public:
    explicit LogLines(QtMsgType kind);
    ~LogLines();
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    QStringList lines() const;
    // Whether a line holds text.
    bool has(const QString &text) const;
    // Everything kept, a line each, for a failure's message.
    std::string text() const { return lines().join('\n').toStdString(); }

private:
    static void keep(QtMsgType kind, const QMessageLogContext &, const QString &text);

    const QtMsgType m_kind;
    mutable std::mutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previousHandler;
    QLoggingCategory::CategoryFilter m_previousFilter = nullptr;
};

} // namespace skrib::test
