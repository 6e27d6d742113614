// Keeps a program to one instance per user and lets a second instance talk to
// the first (the role QtSingleApplication plays for the suite's programs).
//
// The first process to take an identity holds an advisory lock on a file in
// the user's private runtime folder and listens on a local socket beside it.
// The kernel drops the lock when that process dies, so a killed instance
// leaves nothing that stops the next one: the next one takes the lock and
// replaces the stale socket.
//
// Other accounts share the machine, so nothing they control is trusted: the
// folder must be this user's own and closed to others (else another name is
// tried; without one the guard can tell nothing, and the programs do not
// run: hasPrivateFolder(), problem()), the
// lock is opened without following a link, and messages go to and come
// from processes of this user only (the socket's peer credentials).
//
// Threads: one object lives on the thread that created it (the main thread)
// and is used only there.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace skrib {

class SingleInstanceGuard : public QObject {
    Q_OBJECT
public:
    // identity names the program; the guard adds the user on its own.
    explicit SingleInstanceGuard(const QString &identity, QObject *parent = nullptr);
    ~SingleInstanceGuard() override;

    // Identity derived from the program's own path, as for two copies of the
    // same executable.
    static QString defaultIdentity();
    // The user's private folder for locks and sockets ($XDG_RUNTIME_DIR, or a
    // folder of this user's own in the temporary directory); empty when
    // there is none, and then why in one line, naming what was refused.
    static QString runtimeDirectory(QString *why = nullptr);

    // False when no private folder could be had: the guard cannot tell of
    // another instance, and a program must not run as if it were the only
    // one. problem() says why, in one line a user can act on.
    bool hasPrivateFolder() const { return !m_basePath.isEmpty(); }
    QString problem() const { return m_problem; }

    QString identity() const { return m_identity; }
    QString socketPath() const;

    // True when another process of this user holds the identity. The first
    // call decides; a process that finds nobody becomes the instance and
    // starts receiving messages.
    bool isRunning();

    // Delivers a message to the running instance; false when there is none
    // or it did not take the message within timeoutMs.
    bool sendMessage(const QString &message, int timeoutMs);

signals:
    void messageReceived(const QString &message);

private:
    void acceptMessages();
    void readMessage();

    QString m_identity;
    QString m_basePath;
    QString m_problem;
    int m_lockFd = -1;
    bool m_decided = false;
    bool m_otherRunning = false;
    QLocalServer *m_server = nullptr;
};

} // namespace skrib
