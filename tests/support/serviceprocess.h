// Running the suite's programs as processes in a test: each test gets a
// user's private folders of its own (configuration and runtime), and every
// process it starts is stopped when the test ends.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace skrib::test {

// The tray application looks for updates on the server this variable
// names; in a test it is one that refuses at once, never the maker's. A
// test of the update check names its own.
inline constexpr const char *kUpdateServerVariableName = "SKRIB_UPDATE_SERVER";
inline constexpr const char *kRefusingUpdateServer = "http://127.0.0.1:1";

class SuiteEnvironment {
public:
    SuiteEnvironment();
    QString root() const { return m_root.path(); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    // The machine's settings as this process sees them (applyToThisProcess):
    // empty unless a test puts something there, whatever this machine has
    // installed in /etc/xdg.
    QString machineConfig() const { return root() + QStringLiteral("/xdg"); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }
    QString driverSettingsFile() const;
    QProcessEnvironment environment() const;
    // Points this process's own settings and instance folders here too.
    void applyToThisProcess() const;

private:
    QTemporaryDir m_root;
};

class ProgramProcess {
public:
    ProgramProcess(const SuiteEnvironment &environment, const QString &program);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    void setEnvironment(const QProcessEnvironment &environment) { m_process.setProcessEnvironment(environment); }
    bool start(const QStringList &arguments);
    // Waits until the process has written text (standard output and error).
    bool waitForOutput(const QString &text, int timeoutMs = 10000);
    QString output();
    // The exit status, or -1 when it did not end in time or crashed.
    int waitForExit(int timeoutMs = 10000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    void kill();

private:
    QProcess m_process;
    // The output goes to a file, so a chatty program never blocks on a full
    // pipe while the test is busy elsewhere.
    QString m_outputPath;
};

// Writes an executable shell script (a stand-in for a program), with the
// folders it needs; false when it could not be written.
bool writeProgram(const QString &path, const QString &shellText);

// Runs a program to its end; its exit status (-1 on time-out) and output.
struct RunResult {
    int status;
    QString output;
};
RunResult runProgram(const SuiteEnvironment &environment, const QString &program, const QStringList &arguments,
                     int timeoutMs = 15000);

// How the service is started on a simulated receiver's serial line (the
// pseudo-terminal at linePath), there from the start: that port, not the
// environment's recording, and its first look at once.
struct ServiceOnSerialLine {
    QProcessEnvironment environment;
    QStringList arguments;
};
ServiceOnSerialLine serviceOnSerialLine(QProcessEnvironment environment, const QString &linePath);

} // namespace skrib::test
