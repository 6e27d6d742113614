/*
 * Runs the service command line: exec() reads only argv[1] and then does one of three things. It
 * can run the service in the foreground (after a daemon double fork when no option is given), send
 * a control word to a running copy, or write, remove or report a systemd user unit. Control words
 * travel through a SingleInstanceGuard keyed by controlIdentity(). The running service keeps that
 * guard in m_control and routes its messages to handleControl, which calls the subclass's stop,
 * pause, resume or processCommand. runInForeground needs createApplication before the guard and
 * start, and executeApplication after them. The actions that only send, install or print build a
 * QCoreApplication of their own for the call.
 */
#include "servicebase.h"

#include "singleinstanceguard.h"
#include "suiteversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace skrib {

namespace {

// How long a control sender waits, in milliseconds; sendMessage spends it as one deadline across
// connecting, writing and waiting for the acknowledgement.
constexpr int kControlTimeoutMs = 5000;
const QString kTerminate = QStringLiteral("terminate");
const QString kPause = QStringLiteral("pause");
const QString kResume = QStringLiteral("resume");
// A user command goes as this prefix and the decimal code: "-command 7" sends "num:7", which
// handleControl turns back into 7.
const QString kCommandPrefix = QStringLiteral("num:");

// openlog goes on using the ident it is given, so its bytes are held here for the rest of the
// process.
QByteArray syslogIdent;

void syslogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Qt's message types mapped to syslog priorities; a fatal message is logged as critical and
    // then ends the process through abort.
    int priority = LOG_DEBUG;
    switch (type) {
    case QtDebugMsg: priority = LOG_DEBUG; break;
    case QtInfoMsg: priority = LOG_INFO; break;
    case QtWarningMsg: priority = LOG_WARNING; break;
    case QtCriticalMsg: priority = LOG_ERR; break;
    case QtFatalMsg: priority = LOG_CRIT; break;
    }
    // The text goes as the argument of "%s" so that a "%" inside a message is not read as a format
    // directive.
    syslog(priority, "%s", qPrintable(qFormatLogMessage(type, context, message)));
    if (type == QtFatalMsg)
        std::abort();
}

// Detaches from the terminal and the starting process: two forks so that the
// daemon is no session leader and cannot get a controlling terminal again.
bool daemonize()
{
    // Only a failure of the first fork reaches the caller, which prints it; after that the
    // starting process has already exited with 0, so a later failure can only end the child with
    // status 1.
    pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid > 0)
        ::_exit(0);
    ::setsid();
    pid = ::fork();
    if (pid < 0)
        ::_exit(1);
    if (pid > 0)
        ::_exit(0);
    if (::chdir("/") != 0)
        ::_exit(1);
    // The standard streams point at /dev/null from here on; the extra descriptor is closed only
    // when open did not itself return one of 0, 1 or 2.
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO)
            ::close(devNull);
    }
    return true;
}

// A unit file's values go through systemd's expansion: "%" starts a
// specifier, so it is doubled.
QString escapedForUnit(QString text)
{
    // For example "50% Pen" becomes "50%% Pen", which systemd reads back as "50% Pen".
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// The program of a unit's command line: quoted, so that a path with spaces
// stays one word. systemd takes no quote, backslash or control character in
// a program's name (and does not expand "$" there): such a path has no
// unit, and the caller says so.
std::optional<QString> unitProgram(const QString &path)
{
    // Checked character by character: "/opt/my\"pen/svc" gives nullopt, while "/opt/pen app/svc"
    // becomes the single quoted word "\"/opt/pen app/svc\"".
    for (QChar c : path)
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return std::nullopt;
    return QLatin1Char('"') + escapedForUnit(path) + QLatin1Char('"');
}

} // namespace

void installSyslogMessageHandler(const QByteArray &ident)
{
    syslogIdent = ident;
    ::openlog(syslogIdent.constData(), LOG_PID, LOG_DAEMON);
    qInstallMessageHandler(syslogHandler);
}

ServiceBase::ServiceBase(int argc, char **argv, const QString &name)
    : m_argc(argc), m_argv(argv), m_name(name)
{
}

ServiceBase::~ServiceBase() = default;

QString ServiceBase::controlIdentity() const
{
    // A name "Pen Driver" gives "service-Pen Driver"; SingleInstanceGuard makes its file name by
    // replacing every character but letters, digits, '-' and '_' with '_'.
    return QStringLiteral("service-") + m_name;
}

QString ServiceBase::unitName() const
{
    // Only spaces are replaced: "Pen Driver" becomes "pen-driver.service".
    return m_name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".service");
}

QString ServiceBase::unitFilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/systemd/user/") + unitName();
}

bool ServiceBase::isUnitInstalled() const
{
    // The user's own unit is looked for before the package folders.
    if (QFile::exists(unitFilePath()))
        return true;
    // Where systemd finds the user units that packages install.
    static const char *const packageUnitFolders[] = {"/etc/systemd/user", "/usr/local/lib/systemd/user",
                                                     "/usr/lib/systemd/user", "/lib/systemd/user"};
    for (const char *folder : packageUnitFolders) {
        if (QFile::exists(QLatin1String(folder) + QLatin1Char('/') + unitName()))
            return true;
    }
    return false;
}

// Without a private folder for its lock a second service could not find
// the first: none runs, and the user is told why.
bool ServiceBase::hasPrivateFolder() const
{
    // This guard is only asked about its folder; isRunning is never called on it, so it takes no
    // lock and opens no socket.
    const SingleInstanceGuard control(controlIdentity());
    if (control.hasPrivateFolder())
        return true;
    std::fprintf(stderr, "The service %s cannot run: %s\n", qPrintable(m_name), qPrintable(control.problem()));
    return false;
}

int ServiceBase::exec()
{
    // Anything not matched below, including no option at all, falls through to the daemon start.
    const QString option = m_argc > 1 ? QString::fromLocal8Bit(m_argv[1]) : QString();
    auto is = [&option](const char *shortForm, const char *longForm) {
        return option == QLatin1String(shortForm) || option == QLatin1String(longForm);
    };

    if (is("-e", "-exec"))
        return hasPrivateFolder() ? runInForeground() : 1;
    if (is("-t", "-terminate"))
        return sendControl(kTerminate, "could not be stopped");
    if (is("-p", "-pause"))
        return sendControl(kPause, "could not be paused");
    if (is("-r", "-resume"))
        return sendControl(kResume, "could not be resumed");
    if (is("-c", "-command")) {
        bool ok = false;
        // A missing or non-numeric argument leaves ok false, so "-command" alone or "-command abc"
        // ends with status 1.
        const int code = m_argc > 2 ? QString::fromLocal8Bit(m_argv[2]).toInt(&ok) : 0;
        if (!ok) {
            std::fprintf(stderr, "-command needs a number\n");
            return 1;
        }
        return sendControl(kCommandPrefix + QString::number(code), "could not be sent the command");
    }
    if (is("-i", "-install"))
        return install();
    if (is("-u", "-uninstall"))
        return uninstall();
    if (is("-v", "-version"))
        return printVersion();
    if (is("-h", "-help")) {
        printHelp();
        return 0;
    }

    // A plain start (or options the service handles itself): run as a daemon.
    if (!hasPrivateFolder())
        return 1;
    // The private-folder check runs before the fork so that its message still reaches the
    // terminal.
    if (!daemonize()) {
        std::perror("fork");
        return 1;
    }
    // Logging moves to syslog only after detaching, since stderr now points at /dev/null;
    // "/usr/bin/skribd" gives the ident "skribd".
    installSyslogMessageHandler(QFileInfo(QString::fromLocal8Bit(m_argv[0])).fileName().toLocal8Bit());
    return runInForeground();
}

int ServiceBase::runInForeground()
{
    // The application exists before the guard, so that the guard's local server has the event loop
    // of executeApplication to deliver connections.
    createApplication(m_argc, m_argv);
    // isRunning below tries the lock; only the copy that gets it listens for control messages.
    m_control = std::make_unique<SingleInstanceGuard>(controlIdentity());
    // Only the first service of this user takes control commands; a second
    // copy runs without them (and its start-up finds the first one).
    if (!m_control->isRunning())
        QObject::connect(m_control.get(), &SingleInstanceGuard::messageReceived,
                         [this](const QString &message) { handleControl(message); });
    start();
    // Blocks until the application quits, for example after a terminate message.
    const int status = executeApplication();
    // Destroying the guard closes its server, removes the socket file and releases the lock before
    // the status is returned.
    m_control.reset();
    return status;
}

void ServiceBase::handleControl(const QString &message)
{
    // Terminate calls stop before quitting, and the quit makes executeApplication return in
    // runInForeground.
    if (message == kTerminate) {
        stop();
        QCoreApplication::quit();
    } else if (message == kPause) {
        // Pause and resume are dropped unless the flags include CanBeSuspended.
        if (m_flags & CanBeSuspended)
            pause();
    } else if (message == kResume) {
        if (m_flags & CanBeSuspended)
            resume();
    } else if (message.startsWith(kCommandPrefix)) {
        // A malformed code such as "num:x" reaches processCommand as 0, because toInt returns 0
        // when it fails.
        processCommand(message.mid(kCommandPrefix.size()).toInt());
    }
}

int ServiceBase::sendControl(const QString &message, const char *failure)
{
    QCoreApplication app(m_argc, m_argv);
    SingleInstanceGuard control(controlIdentity());
    if (!control.hasPrivateFolder()) {
        std::fprintf(stderr, "The service %s %s: %s\n", qPrintable(m_name), failure, qPrintable(control.problem()));
        return 1;
    }
    // sendMessage is false both when no instance holds the lock and when the running one does not
    // acknowledge in time; both are reported as not running.
    if (!control.sendMessage(message, kControlTimeoutMs)) {
        std::fprintf(stderr, "The service %s %s: it is not running.\n", qPrintable(m_name), failure);
        return 1;
    }
    return 0;
}

bool ServiceBase::isServiceRunning() const
{
    // When no service runs, this short-lived guard takes the lock and listens itself until the
    // call ends, so the answer holds only for that moment.
    SingleInstanceGuard control(controlIdentity());
    return control.isRunning();
}

int ServiceBase::install()
{
    QCoreApplication app(m_argc, m_argv);
    // The program is checked before any file is touched, so a path systemd cannot start leaves no
    // unit behind.
    const std::optional<QString> program = unitProgram(QCoreApplication::applicationFilePath());
    if (!program) {
        std::fprintf(stderr,
                     "The service %s could not be installed: systemd cannot start a program whose path holds "
                     "quotes, backslashes or control characters (%s)\n",
                     qPrintable(m_name), qPrintable(QCoreApplication::applicationFilePath()));
        return 1;
    }
    const QString path = unitFilePath();
    // A failure to create the folder shows up as the open failure below.
    QDir().mkpath(QFileInfo(path).path());
    QFile unit(path);
    if (!unit.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "The service %s could not be installed: %s\n", qPrintable(m_name),
                     qPrintable(unit.errorString()));
        return 1;
    }
    // The description is escaped for "%", and the program arrives already quoted and escaped by
    // unitProgram.
    const QString text = QStringLiteral(
        "[Unit]\n"
        "Description=%1\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=%2 -exec\n"
        "Restart=on-failure\n"
        "\n"
        "[Install]\n"
        "WantedBy=default.target\n")
        .arg(escapedForUnit(m_description.isEmpty() ? m_name : m_description), *program);
    unit.write(text.toUtf8());
    unit.close();

    // What 'systemctl --user enable' does, without needing a running manager.
    if (m_startupType == AutoStartup) {
        // This is a symbolic link such as
        // ~/.config/systemd/user/default.target.wants/pen-driver.service pointing at the unit; an
        // old entry is removed first because QFile::link does not replace an existing file.
        const QString wants = QFileInfo(path).path() + QStringLiteral("/default.target.wants");
        QDir().mkpath(wants);
        QFile::remove(wants + QLatin1Char('/') + unitName());
        QFile::link(path, wants + QLatin1Char('/') + unitName());
    }
    std::printf("The service %s has been installed as %s\n", qPrintable(m_name), qPrintable(path));
    return 0;
}

int ServiceBase::uninstall()
{
    QCoreApplication app(m_argc, m_argv);
    const QString path = unitFilePath();
    // The enable link is removed whether or not it exists; its absence is no error.
    QFile::remove(QFileInfo(path).path() + QStringLiteral("/default.target.wants/") + unitName());
    // Only the user's own unit file is removed; when only a package's unit exists, the service is
    // reported as not installed.
    if (!QFile::exists(path) || !QFile::remove(path)) {
        std::fprintf(stderr, "The service %s could not be uninstalled: it is not installed.\n", qPrintable(m_name));
        return 1;
    }
    std::printf("The service %s has been uninstalled.\n", qPrintable(m_name));
    return 0;
}

int ServiceBase::printVersion()
{
    QCoreApplication app(m_argc, m_argv);
    const bool installed = isUnitInstalled();
    const bool running = isServiceRunning();
    std::printf("The service\n\t%s %s\n\t%s\n\tis %s and %s.\n", qPrintable(m_name), kSuiteVersion,
                qPrintable(QCoreApplication::applicationFilePath()), installed ? "installed" : "not installed",
                running ? "running" : "not running");
    return 0;
}

void ServiceBase::printHelp() const
{
    // argv[0] names the program in the usage line, and "service" stands in when argc is 0.
    std::printf("%s -[e|t|p|r|c N|i|u|v|h]\n"
                "\t-e(xec)\t\t: Run as a regular application (in the foreground)\n"
                "\t-t(erminate)\t: Stop the running service\n"
                "\t-p(ause)\t: Pause the running service\n"
                "\t-r(esume)\t: Resume the paused service\n"
                "\t-c(ommand) N\t: Send the user command N to the running service\n"
                "\t-i(nstall)\t: Install the service as a systemd user unit\n"
                "\t-u(ninstall)\t: Remove the systemd user unit\n"
                "\t-v(ersion)\t: Print the version and the state of the service\n"
                "\t-h(elp)\t\t: Print this help\n"
                "\tNo option\t: Start the service as a daemon\n",
                m_argc > 0 ? m_argv[0] : "service");
}

} // namespace skrib
