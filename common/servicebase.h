// The service framework of the pen driver service (the role QtService plays):
// the standard service command line, running in the foreground or as a
// daemon that logs to syslog, control of a running service, and installing
// it as a systemd user unit.
//
//   -e, -exec         run in the foreground (systemd, tests, debugging)
//   (no option)       detach as a daemon; messages go to syslog
//   -t, -terminate    stop the running service
//   -p, -pause        pause the running service
//   -r, -resume       resume the running service
//   -c, -command N    send the running service the user command N
//   -i, -install      install a systemd user unit that starts the service
//   -u, -uninstall    remove that unit
//   -v, -version      print the version and the service's state
//   -h, -help         print this list
//
// Control commands reach the running service over a single-instance channel
// of its own, so they work whatever the service's application object is.
//
// Threads: everything runs on the main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace skrib {

class SingleInstanceGuard;

class ServiceBase {
public:
    enum ServiceFlag { Default = 0x0, CanBeSuspended = 0x1 };
    enum StartupType { AutoStartup, ManualStartup };

    ServiceBase(int argc, char **argv, const QString &name);
    virtual ~ServiceBase();
    ServiceBase(const ServiceBase &) = delete;
    ServiceBase &operator=(const ServiceBase &) = delete;

    // Parses the command line and does what it asks; the process's exit status.
    int exec();

    QString serviceName() const { return m_name; }
    void setServiceDescription(const QString &description) { m_description = description; }
    void setServiceFlags(int flags) { m_flags = flags; }
    void setStartupType(StartupType type) { m_startupType = type; }

    // Where -install puts the unit file, and its name.
    QString unitFilePath() const;
    QString unitName() const;
    // The user's own unit (-install) or one a package installed for every user.
    bool isUnitInstalled() const;

protected:
    virtual void start() = 0;
    virtual void stop() {}
    virtual void pause() {}
    virtual void resume() {}
    virtual void processCommand(int code) { (void)code; }
    virtual void createApplication(int &argc, char **argv) = 0;
    virtual int executeApplication() = 0;

private:
    int runInForeground();
    bool hasPrivateFolder() const;
    int sendControl(const QString &message, const char *failure);
    int install();
    int uninstall();
    int printVersion();
    void printHelp() const;
    void handleControl(const QString &message);
    QString controlIdentity() const;
    bool isServiceRunning() const;

    int m_argc;
    char **m_argv;
    QString m_name;
    QString m_description;
    int m_flags = Default;
    StartupType m_startupType = ManualStartup;
    std::unique_ptr<SingleInstanceGuard> m_control;
};

// Sends Qt's messages to syslog under the given name (used once detached).
void installSyslogMessageHandler(const QByteArray &ident);

} // namespace skrib
