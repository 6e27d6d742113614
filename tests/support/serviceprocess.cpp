/*
 * SuiteEnvironment makes the config, machine config and runtime folders under its root and hands
 * them out two ways: environment() for child programs, applyToThisProcess for code in this
 * process. ProgramProcess runs one program with that environment, merging its output and errors
 * into a log file under root, which output and waitForOutput reread from disk. runProgram,
 * writeProgram and serviceOnSerialLine build on these.
 */
#include "serviceprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QThread>


namespace skrib::test {

SuiteEnvironment::SuiteEnvironment()
{
    QDir().mkpath(configHome());
    QDir().mkpath(machineConfig());
    QDir().mkpath(runtimeDir());
    // Owner-only, as the XDG rules ask of a runtime folder.
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString SuiteEnvironment::driverSettingsFile() const
{
    return configHome() + QStringLiteral("/vantor.com/skribstylusdriver.conf");
}

QProcessEnvironment SuiteEnvironment::environment() const
{
    // Starts from the system environment, so everything else is inherited and only the values
    // below are overridden.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), root());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    // The tests read the programs' traces, which are off unless asked for.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
    environment.insert(QLatin1String(kUpdateServerVariableName), QLatin1String(kRefusingUpdateServer));
    // Whose session the machine's logind shows is none of a test's business:
    // a test that needs a seat brings its own bus (LogindSeat).
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + root()
                                                                      + QStringLiteral("/no-system-bus"));
    return environment;
}

void SuiteEnvironment::applyToThisProcess() const
{
    // QSettings objects made after this use the same folders children get through XDG_CONFIG_HOME,
    // for both formats and both scopes.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configHome());
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, machineConfig());
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, machineConfig());
    // Only these variables change here; the logging rules and bus address stay as they are in this
    // process.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
    qputenv(kUpdateServerVariableName, kRefusingUpdateServer);
}

ProgramProcess::ProgramProcess(const SuiteEnvironment &environment, const QString &program)
{
    static int serial = 0;
    // The serial is shared by every ProgramProcess in this process; e.g. the second run of
    // /usr/bin/foo logs to root/foo-2.log.
    m_outputPath = environment.root() + QStringLiteral("/%1-%2.log").arg(QFileInfo(program).fileName()).arg(++serial);
    m_process.setProgram(program);
    m_process.setProcessEnvironment(environment.environment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output goes to the file, so no pipe needs reading and the log outlives the process.
    m_process.setStandardOutputFile(m_outputPath);
}

ProgramProcess::~ProgramProcess()
{
    kill();
}

bool ProgramProcess::start(const QStringList &arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    // False when it has not started within 5 s, e.g. a missing program.
    return m_process.waitForStarted(5000);
}

QString ProgramProcess::output()
{
    QFile file(m_outputPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The whole file is reread on each call.
    return QString::fromLocal8Bit(file.readAll());
}

bool ProgramProcess::waitForOutput(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!output().contains(text)) {
        // Stops early once the process has ended, checking once more since its last output may
        // have arrived just before.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return output().contains(text);
        QThread::msleep(20);
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

int ProgramProcess::waitForExit(int timeoutMs)
{
    // -1 for a timeout and for a crash; otherwise the exit code.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ProgramProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Terminate first, then kill when it has not ended within 3 s.
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

RunResult runProgram(const SuiteEnvironment &environment, const QString &program, const QStringList &arguments,
                     int timeoutMs)
{
    ProgramProcess process(environment, program);
    if (!process.start(arguments))
        return {-1, QString()};
    const int status = process.waitForExit(timeoutMs);
    return {status, process.output()};
}

bool writeProgram(const QString &path, const QString &shellText)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    // The shell line is put ahead of the given text.
    script.write(("#!/bin/sh\n" + shellText + "\n").toUtf8());
    script.close();
    // Owner read, write and run, so the script can be started.
    return script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ServiceOnSerialLine serviceOnSerialLine(QProcessEnvironment environment, const QString &linePath)
{
    // Changes only this copy: SKRIB_WBAPI_PORT goes and SKRIB_FIRST_LOOK_MS is set to 200.
    environment.remove(QStringLiteral("SKRIB_WBAPI_PORT"));
    environment.insert(QStringLiteral("SKRIB_FIRST_LOOK_MS"), QStringLiteral("200"));
    return {environment, {QStringLiteral("-exec"), QStringLiteral("-serial"), linePath}};
}

} // namespace skrib::test
