// The mouse driver's last word on why the pen cannot reach the desktop, as
// it changes: the driver leaves it in the user's runtime folder while it
// cannot move the pointer, and removes it once it can.
//
// Threads: the thread that made it (the main thread).
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

namespace skrib::prefs {

class PointerProblemWatch : public QObject {
    Q_OBJECT
public:
    explicit PointerProblemWatch(QObject *parent = nullptr);

    // The driver's line; empty while it has none.
    QString problem() const { return m_problem; }

signals:
    void problemChanged(const QString &problem);

private:
    void reread();

    QFileSystemWatcher m_folder;  // the file is replaced whole: its folder changes
    QString m_problem;
};

} // namespace skrib::prefs
