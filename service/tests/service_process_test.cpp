// The service program as a user runs it: started as a process with the
// user's own folders, talked to over loopback, controlled from the command
// line.
#include "anotheruser.h"
#include "logindseat.h"
#include "loopbackclient.h"
#include "recording_synth.h"
#include "serviceprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <vector>
#include <cstdio>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

using namespace skrib;
using namespace skrib::test;

namespace {

const QString kDriver = QStringLiteral(SKRIB_DRIVER_PATH);
const QString kListening = QStringLiteral("listening on 127.0.0.1:");

// A temporary folder open to every account, as /tmp is, and where the
// user's private folder is looked for first in it.
class SharedTemporaryFolder {
public:
    SharedTemporaryFolder()
        : m_ready(m_folder.isValid() && ::chmod(QFile::encodeName(m_folder.path()).constData(), 01777) == 0)
    {
    }
    bool isReady() const { return m_ready; }
    QString path() const { return m_folder.path(); }
    QString usualPrivateFolder() const { return path() + QStringLiteral("/skrib-%1").arg(::getuid()); }

private:
    QTemporaryDir m_folder{QDir::tempPath() + "/skrib-shared-XXXXXX"};
    bool m_ready;
};

class ServiceProcessTest : public ::testing::Test {
protected:
    std::unique_ptr<ProgramProcess> startService(const QStringList &arguments = {"-e"})
    {
        auto service = std::make_unique<ProgramProcess>(environment, kDriver);
        EXPECT_TRUE(service->start(arguments));
        return service;
    }
    SuiteEnvironment environment;
};

TEST_F(ServiceProcessTest, FirstStartWritesTheDefaultsAndListens)
{
    auto service = startService();
    ASSERT_TRUE(service->waitForOutput(kListening)) << service->output().toStdString();
    ASSERT_TRUE(service->waitForOutput("FIRST TIME setMode kSETUP_SCRAPBOOK"));
    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(stored.value("kelosetting1").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting2").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting3").toInt(), 5);
    EXPECT_TRUE(stored.value("settings_initialized").toBool());

    LoopbackClient client;
    ASSERT_TRUE(client.connectToService());
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    auto status = client.readRecord();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->type, SKRIB_EVENT_STATUS);
}

// Another account's program took the port first: the service says why it
// cannot listen, once, keeps trying, and serves within 5 s of the port
// coming free. The debugging client meanwhile refuses the other program.
TEST_F(ServiceProcessTest, PortHeldByAnotherUserIsTakenOnceItIsFree)
{
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to run a listener as another user";
    SkribEvent forged{};
    forged.status.type = SKRIB_EVENT_STATUS;
    forged.status.connected = 1;
    ForeignListener impostor(environment, QByteArray(reinterpret_cast<const char *>(&forged), sizeof forged));
    ASSERT_TRUE(impostor.isListening());

    auto service = startService();
    ASSERT_TRUE(service->waitForOutput("cannot listen on 127.0.0.1:7802: The bound address is already in use; "
                                       "trying again every 2 s"))
        << service->output().toStdString();
    ProgramProcess events(environment, QStringLiteral(SKRIB_DEBUG_EVENTS_PATH));
    ASSERT_TRUE(events.start({"--count", "1"}));
    ASSERT_TRUE(events.waitForOutput("refusing the service on 127.0.0.1:7802: it belongs to uid 65534"));
    EXPECT_TRUE(waitFor([&] { return impostor.connections() >= 3; }, 5000));
    EXPECT_EQ(impostor.bytesReceived(), 0);

    impostor.stop();
    // The debugging client reaches the service as soon as it listens, and
    // prints the one record it asked for: the service's own status.
    EXPECT_EQ(events.waitForExit(5000), 0) << events.output().toStdString();
    EXPECT_TRUE(events.output().contains("SKRIB_EVENT_STATUS connected=0"));
    EXPECT_EQ(service->output().count("cannot listen"), 1);
    EXPECT_EQ(events.output().count("refusing the service"), 1);
}

// Without XDG_RUNTIME_DIR the guard's files live under the shared temporary
// directory. Another account took the usual folder first, and planted held
// locks and answering sockets there and in the temporary directory itself:
// the service still starts, serves and stops on -terminate, in a folder of
// its own; the planted files are left alone and nothing else is created.
TEST_F(ServiceProcessTest, InstanceFilesPlantedByAnotherUserAreNotTrusted)
{
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to plant files as another user";
    SharedTemporaryFolder shared;
    ASSERT_TRUE(shared.isReady());
    const QString usual = shared.usualPrivateFolder();
    const QByteArray pathHash =
        QCryptographicHash::hash(kDriver.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    const QStringList names = {"service-Skrib_Stylus_Driver", "Skrib_Stylus_Driver-" + QString::fromLatin1(pathHash)};
    auto trap = startInstanceTrap(environment, {usual, shared.path()}, names);
    ASSERT_TRUE(trap->waitForOutput("planted")) << trap->output().toStdString();
    const QStringList planted = QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);

    QProcessEnvironment env = environment.environment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", shared.path());
    ProgramProcess service(environment, kDriver);
    service.setEnvironment(env);
    ASSERT_TRUE(service.start({"-e"}));
    ASSERT_TRUE(service.waitForOutput(kListening)) << service.output().toStdString();
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService() && client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    EXPECT_TRUE(client.readUntil(SKRIB_EVENT_STATUS));

    ProgramProcess terminate(environment, kDriver);
    terminate.setEnvironment(env);
    ASSERT_TRUE(terminate.start({"-t"}));
    EXPECT_EQ(terminate.waitForExit(), 0) << terminate.output().toStdString();
    EXPECT_EQ(service.waitForExit(), 0) << service.output().toStdString();
    EXPECT_FALSE(trap->output().contains("message")) << "a message went to the other user's socket";

    // What the other user planted is all still there, as it was, and ours
    // is the one folder the service added beside it.
    QStringList now = QDir(shared.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    ASSERT_TRUE(now.removeOne(QStringLiteral("skrib-%1-1").arg(::getuid()))) << now.join(' ').toStdString();
    EXPECT_EQ(now, planted);
    for (const QString &folder : {usual, shared.path()})
        for (const QString &name : names)
            for (const char *suffix : {".lock", ".sock"})
                EXPECT_EQ(QFileInfo(folder + '/' + name + suffix).ownerId(), ForeignListener::kUid) << name.toStdString();
}

// Runs the service until it listens, and stops it again; its output.
QString runServiceOnce(const SuiteEnvironment &environment)
{
    ProgramProcess service(environment, kDriver);
    EXPECT_TRUE(service.start({"-e"}));
    EXPECT_TRUE(service.waitForOutput(kListening)) << service.output().toStdString();
    EXPECT_EQ(runProgram(environment, kDriver, {"-terminate"}).status, 0);
    EXPECT_EQ(service.waitForExit(), 0);
    return service.output();
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A settings file that is no settings file (binary junk, text that is not
// key=value lines, something far too large) is kept aside as it was, once,
// and the service starts from the defaults and says so. Its junk never
// becomes settings.
TEST_F(ServiceProcessTest, UnreadableSettingsAreKeptAsideAndTheDefaultsUsed)
{
    const QString store = environment.driverSettingsFile();
    const QString kept = store + ".unreadable";
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) % 256);
    const QByteArray cases[] = {binary, "kelosetting2=4\nthis is not a setting\n",
                                QByteArray(2 << 20, 'a').replace(1000, 1, "=")};
    for (const QByteArray &junk : cases) {
        QDir().mkpath(QFileInfo(store).path());
        QFile file(store);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(junk);
        file.close();

        const QString output = runServiceOnce(environment);
        EXPECT_EQ(output.count("the driver settings " + store + " cannot be read as settings: kept as " + kept +
                               ", starting from the defaults"),
                  1)
            << output.right(2000).toStdString();
        EXPECT_EQ(fileBytes(kept), junk);  // the latest one, as it was
        QSettings now(store, QSettings::NativeFormat);
        EXPECT_EQ(now.value("kelosetting3").toInt(), SKRIB_STYLUS_HOVER_OR_PALETTE);
        EXPECT_LT(now.allKeys().size(), 10) << now.allKeys().join(' ').left(300).toStdString();
        EXPECT_FALSE(output.contains("cannot write"));
    }
}

// Without XDG_RUNTIME_DIR, another account took every name the user's
// private folder may have: nothing can tell of a running service, so none
// starts (two would serve at once), and -terminate says why instead of
// "not running". The message names the folders refused.
TEST_F(ServiceProcessTest, WithoutAPrivateFolderNoServiceRunsAndEachCommandSaysWhy)
{
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to plant folders as another user";
    SharedTemporaryFolder shared;
    ASSERT_TRUE(shared.isReady());
    const QString usual = shared.usualPrivateFolder();
    QStringList folders = {usual};
    for (int n = 1; n < 32; ++n)
        folders << usual + QStringLiteral("-%1").arg(n);
    auto trap = startInstanceTrap(environment, folders, {"taken"});
    ASSERT_TRUE(trap->waitForOutput("planted")) << trap->output().toStdString();

    QProcessEnvironment env = environment.environment();
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", shared.path());
    const QString why = "no private folder of this user for the instance lock: " + usual
        + " and the 31 names after it are another account's or open to others";
    for (const QStringList &arguments : {QStringList{"-e"}, QStringList{"-t"}}) {
        ProgramProcess service(environment, kDriver);
        service.setEnvironment(env);
        ASSERT_TRUE(service.start(arguments));
        EXPECT_EQ(service.waitForExit(), 1) << service.output().toStdString();
        EXPECT_TRUE(service.output().contains(why)) << service.output().toStdString();
        EXPECT_FALSE(service.output().contains(kListening));
    }
}

// Something in the store's place that is no file: a FIFO would hold the
// service before it listens, a link to /dev/zero would feed it without end.
// Either is kept aside as it was (the entry itself, not what it leads to)
// and the service starts from the defaults.
TEST_F(ServiceProcessTest, SettingsThatAreNoFileAreKeptAside)
{
    const QString store = environment.driverSettingsFile();
    const QString kept = store + ".unreadable";
    const QByteArray storePath = QFile::encodeName(store);
    QDir().mkpath(QFileInfo(store).path());
    const std::pair<const char *, std::function<bool()>> cases[] = {
        {"a FIFO", [&] { return mkfifo(storePath.constData(), 0600) == 0; }},
        {"a link to /dev/zero", [&] { return symlink("/dev/zero", storePath.constData()) == 0; }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(store);
        ASSERT_TRUE(make());
        const QString output = runServiceOnce(environment);
        EXPECT_EQ(output.count("the driver settings " + store + " is no regular file: kept as " + kept +
                               ", starting from the defaults"),
                  1)
            << output.right(2000).toStdString();
        const QFileInfo aside(kept);
        EXPECT_TRUE(aside.isSymLink() || (aside.exists() && !aside.isFile())) << "kept as it was";
        QSettings now(store, QSettings::NativeFormat);
        EXPECT_EQ(now.value("kelosetting3").toInt(), SKRIB_STYLUS_HOVER_OR_PALETTE);
        QFile::remove(kept);
    }
}

// A store that holds a calibration is read at every start and written only
// when something changed.
TEST_F(ServiceProcessTest, SettingsAreNotRewrittenWhenNothingChanged)
{
    runServiceOnce(environment);  // the first start writes the defaults
    {
        QSettings store(environment.driverSettingsFile(), QSettings::NativeFormat);
        for (int n = 1; n <= 9; ++n)
            store.setValue(QStringLiteral("point%1").arg(n),
                           QStringLiteral("%1, %2, %3, %4").arg(1000 + 1000 * ((n - 1) / 3)).arg(1000 + 1000 * ((n - 1) % 3)).arg(51 + 461 * ((n - 1) / 3)).arg(58 + 326 * ((n - 1) % 3)));
        store.setValue("CalibratedScreenWidth", "1024");
        store.setValue("CalibratedScreenHeight", "768");
    }
    const QByteArray before = fileBytes(environment.driverSettingsFile());
    const QDateTime written = QFileInfo(environment.driverSettingsFile()).lastModified();
    QThread::msleep(20);  // a rewrite would show in the time stamp
    runServiceOnce(environment);
    EXPECT_EQ(fileBytes(environment.driverSettingsFile()), before);
    EXPECT_EQ(QFileInfo(environment.driverSettingsFile()).lastModified(), written);
}

// More connections than the service has descriptors for: it says it is out
// of them, refuses no client of its own user as a stranger, and serves a
// new client as soon as the flood has gone.
TEST_F(ServiceProcessTest, DescriptorsRunningOutAndComingBack)
{
#ifdef __SANITIZE_ADDRESS__
    // That build has UndefinedBehaviorSanitizer too, whose type checks open
    // descriptors of their own: out of them, it takes every virtual call for
    // a fault. The ThreadSanitizer build runs this test.
    GTEST_SKIP() << "the service cannot run out of descriptors under UndefinedBehaviorSanitizer";
#endif
    constexpr int kFlood = 3000;
    ProgramProcess service(environment, QStringLiteral("sh"));
    ASSERT_TRUE(service.start({"-c", "ulimit -n 1024 && exec \"$0\" -e", kDriver}));
    ASSERT_TRUE(service.waitForOutput(kListening)) << service.output().toStdString();

    // Not waiting for each, but paced as the service takes them: the
    // kernel's queue holds only a few dozen, and a flood far faster than that
    // would leave most connections in the kernel's SYN-cookie limbo, never
    // reaching the service at all.
    std::vector<int> flood;
    for (int i = 0; i < kFlood; ++i) {
        if (i % 25 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0) << "the test itself ran out of descriptors";
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kServicePort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        flood.push_back(fd);
    }
    ASSERT_TRUE(service.waitForOutput("out of descriptors", 15000)) << service.output().right(2000).toStdString();
    for (int fd : flood)
        ::close(fd);

    const auto closed = std::chrono::steady_clock::now();
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService() && client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    const auto status = client.readUntil(SKRIB_EVENT_STATUS, 10000);
    const auto served = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed);
    ASSERT_TRUE(status) << service.output().right(2000).toStdString();
    std::printf("a new client had its status %lld ms after a flood of %d connections closed\n",
                static_cast<long long>(served.count()), kFlood);
    EXPECT_FALSE(service.output().contains("an unknown user")) << service.output().right(2000).toStdString();
    EXPECT_EQ(runProgram(environment, kDriver, {"-terminate"}).status, 0);
}

TEST_F(ServiceProcessTest, SecondServiceFindsTheFirstAndOpensNoServer)
{
    auto first = startService();
    ASSERT_TRUE(first->waitForOutput(kListening));
    auto second = startService();
    // The second one gets as far as its start-up probe and creates nothing.
    ASSERT_TRUE(second->waitForOutput("start"));
    EXPECT_FALSE(second->waitForOutput("listening on", 2000)) << second->output().toStdString();
    EXPECT_FALSE(second->output().contains("Logging working"));
    EXPECT_TRUE(second->isRunning());
}

TEST_F(ServiceProcessTest, SerialOptionRequestsConnectionTypeTwoWithThePath)
{
    auto service = startService({"-e", "-serial", "/dev/ttyS7"});
    EXPECT_TRUE(service->waitForOutput("connection type 2 path \"/dev/ttyS7\"")) << service->output().toStdString();
}

TEST_F(ServiceProcessTest, PauseEndsTheProcessWithStatusZero)
{
    auto service = startService();
    ASSERT_TRUE(service->waitForOutput(kListening));
    const RunResult pause = runProgram(environment, kDriver, {"-p"});
    EXPECT_EQ(pause.status, 0) << pause.output.toStdString();
    EXPECT_EQ(service->waitForExit(), 0);
}

TEST_F(ServiceProcessTest, TerminateStopsTheRunningServiceWhileItLooksForAReceiver)
{
    auto service = startService();
    ASSERT_TRUE(service->waitForOutput(" disconnect and reconnect ENTER"));
    const RunResult terminate = runProgram(environment, kDriver, {"-t"});
    EXPECT_EQ(terminate.status, 0) << terminate.output.toStdString();
    EXPECT_EQ(service->waitForExit(), 0);
}

// The receiver chosen is a Bluetooth one (the first nearby, or one by its
// address) and the adapter takes 10 s to fail each inquiry and connect:
// meanwhile clients are served and -terminate ends the service.
struct SlowBluetoothCase {
    const char *name;
    const char *address;
    const char *slowCall;
};

class SlowBluetoothTest : public ServiceProcessTest, public ::testing::WithParamInterface<SlowBluetoothCase> {};

TEST_P(SlowBluetoothTest, TheServiceAnswersWhileTheAdapterTakesItsTime)
{
    {
        QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
        stored.setValue("connectionType", int(WB_CONNECTION_FOURTH));
        stored.setValue("connectionPath", QString::fromLatin1(GetParam().address));
    }
    ProgramProcess service(environment, kDriver);
    QProcessEnvironment slowAdapter = environment.environment();
    slowAdapter.insert("LD_PRELOAD", SKRIB_SLOW_BLUETOOTH_PATH);
    service.setEnvironment(slowAdapter);
    ASSERT_TRUE(service.start({"-e"}));
    const QString started = QStringLiteral("slow bluetooth: %1 started").arg(GetParam().slowCall);
    ASSERT_TRUE(service.waitForOutput(started, 20000)) << service.output().toStdString();

    // Clients come and go while the adapter holds the search.
    qint64 longestAnswerMs = 0;
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer answer;
        answer.start();
        LoopbackClient client;
        ASSERT_TRUE(client.connectToService());
        ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
        ASSERT_TRUE(client.readUntil(SKRIB_EVENT_STATUS)) << "round " << round;
        longestAnswerMs = std::max(longestAnswerMs, answer.elapsed());
        QThread::msleep(100);
    }
    RecordProperty("longest_answer_ms", int(longestAnswerMs));
    const RunResult terminate = runProgram(environment, kDriver, {"-terminate"});
    EXPECT_EQ(terminate.status, 0) << terminate.output.toStdString();
    EXPECT_EQ(service.waitForExit(), 0) << service.output().right(3000).toStdString();
    EXPECT_FALSE(service.output().contains("slow bluetooth: " + QString::fromLatin1(GetParam().slowCall) + " failed"))
        << "the service answered only once the adapter gave up";
}

INSTANTIATE_TEST_SUITE_P(Choices, SlowBluetoothTest,
                         ::testing::Values(SlowBluetoothCase{"FirstNearby", "", "inquiry"},
                                           SlowBluetoothCase{"ByAddress", "00:11:22:33:44:55", "connect"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- one seat, two accounts ------------------------------------------------------

// The account whose program listens on 127.0.0.1:7802, as the kernel says.
std::optional<uid_t> serviceListener()
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        uid_t uid = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid;
        if (local == "0100007F:1E7A" && state == "0A")
            return uid;
    }
    return std::nullopt;
}

// A serial receiver: a terminal whose far end the test holds; it tells
// whether a program has the line open.
class SerialReceiver {
public:
    explicit SerialReceiver(uid_t owner)
    {
        int far = -1;
        char name[64] = {};
        if (::openpty(&m_master, &far, name, nullptr, nullptr) != 0)
            return;
        m_path = QString::fromLatin1(name);
        ::close(far);
        if (::chown(name, owner, gid_t(-1)) != 0)
            m_path.clear();
    }
    ~SerialReceiver()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }
    // The line is open at the far end: its hang-up is gone.
    bool isOpen() const
    {
        pollfd watch{m_master, POLLIN, 0};
        return ::poll(&watch, 1, 0) >= 0 && !(watch.revents & POLLHUP);
    }

private:
    int m_master = -1;
    QString m_path;
};

// Two accounts' services, the seat switched between their sessions: only
// the account in front holds the port and its receiver; the other lets both
// go and takes them back when the seat shows it again.
TEST_F(ServiceProcessTest, OnlyTheAccountAtTheSeatHoldsThePortAndTheReceiver)
{
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to run a service as another user";
    if (!LogindSeat::isAvailable())
        GTEST_SKIP() << "needs dbus-daemon and python3-dbus, python3-gi";
    const uid_t mine = ::getuid();
    const uid_t other = ForeignListener::kUid;
    LogindSeat seat({{mine, "c1", true}, {other, "c2", false}});
    ASSERT_FALSE(seat.address().isEmpty());

    SerialReceiver myReceiver(mine);
    SerialReceiver otherReceiver(other);
    ASSERT_FALSE(myReceiver.path().isEmpty());
    ASSERT_FALSE(otherReceiver.path().isEmpty());

    const auto withSeat = [&](const SuiteEnvironment &suite, const SerialReceiver &receiver) {
        QProcessEnvironment environment = suite.environment();
        environment.insert("DBUS_SYSTEM_BUS_ADDRESS", seat.address());
        environment.insert("SKRIB_WBAPI_PORT", "serial:" + receiver.path());
        return environment;
    };
    ProgramProcess myService(environment, kDriver);
    myService.setEnvironment(withSeat(environment, myReceiver));
    ASSERT_TRUE(myService.start({"-e"}));

    // The other account's folders are its own.
    SuiteEnvironment otherEnvironment;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(otherEnvironment.root().toStdString()))
        ASSERT_EQ(::lchown(entry.path().c_str(), other, other), 0) << entry.path();
    ASSERT_EQ(::chown(QFile::encodeName(otherEnvironment.root()).constData(), other, other), 0);
    const auto otherServiceProcess =
        startAsAnotherUser(otherEnvironment, {kDriver, "-e"}, withSeat(otherEnvironment, otherReceiver));
    ProgramProcess &otherService = *otherServiceProcess;
    ASSERT_TRUE(otherService.isRunning());

    ASSERT_TRUE(myService.waitForOutput(kListening)) << myService.output().toStdString();
    ASSERT_TRUE(otherService.waitForOutput("is away from the seat")) << otherService.output().toStdString();
    ASSERT_TRUE(waitFor([&] { return myReceiver.isOpen(); }, 15000)) << myService.output().toStdString();
    EXPECT_EQ(serviceListener(), mine);
    EXPECT_FALSE(otherReceiver.isOpen());
    LoopbackClient myClient;
    ASSERT_TRUE(myClient.connectToService());
    ASSERT_TRUE(myClient.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    ASSERT_TRUE(myClient.readUntil(SKRIB_EVENT_STATUS));

    struct Switch {
        const char *session;
        uid_t holder;
        const SerialReceiver &held;
        const SerialReceiver &released;
    };
    for (const Switch &to : {Switch{"c2", other, otherReceiver, myReceiver}, Switch{"c1", mine, myReceiver, otherReceiver}}) {
        SCOPED_TRACE(to.session);
        QElapsedTimer handover;
        handover.start();
        ASSERT_TRUE(seat.switchTo(to.session));
        EXPECT_TRUE(waitFor([&] { return serviceListener() == to.holder && to.held.isOpen() && !to.released.isOpen(); },
                            10000))
            << myService.output().toStdString() << otherService.output().toStdString();
        RecordProperty(std::string("handover_ms_to_") + to.session, int(handover.elapsed()));
        if (to.holder == other) {  // this account's clients were let go
            EXPECT_TRUE(myClient.waitForClose());
        }
    }
    EXPECT_TRUE(myService.isRunning());
    EXPECT_TRUE(otherService.isRunning());
}

// Traces are off unless asked for: pen strokes through the service leave
// the lines of what changed (listening, the receiver found and lost), not
// lines for each packet; asked for, each packet is traced.
struct TraceCase {
    const char *name;
    const char *rules;  // null: the installed default
    bool eachPacketTraced;
};

class TraceTest : public ServiceProcessTest, public ::testing::WithParamInterface<TraceCase> {};

TEST_P(TraceTest, PenPacketsAreTracedOnlyWhenAskedFor)
{
    vantor::SynthResult strokes = vantor::SynthesizeRecording(
        "rate 1000\ndown 100 100\nline 900 100 2\nup\ndown 100 500\nline 900 500 2\nup\n");
    for (vantor::PacketRecord &record : strokes.records)
        record.delayMs = 0;
    const QString recording = environment.root() + "/strokes.rec";
    vantor::WriteRecording(recording.toStdString(), strokes.records);

    QProcessEnvironment env = environment.environment();
    env.insert("SKRIB_WBAPI_PORT", "file:" + recording);
    if (GetParam().rules)
        env.insert("QT_LOGGING_RULES", GetParam().rules);
    else
        env.remove("QT_LOGGING_RULES");
    ProgramProcess service(environment, kDriver);
    service.setEnvironment(env);
    ASSERT_TRUE(service.start({"-e"}));
    ASSERT_TRUE(service.waitForOutput("receiver lost", 30000)) << service.output().toStdString();

    const QString log = service.output();
    for (const char *stateChange : {"listening on 127.0.0.1:7802", "receiver found on", "receiver lost"})
        EXPECT_TRUE(log.contains(stateChange)) << stateChange << "\n" << log.toStdString();
    const int packets = int(strokes.records.size());
    const int penLines = int(log.count("penDrag"));
    if (GetParam().eachPacketTraced) {
        EXPECT_GE(penLines, packets / 2) << packets << " packets";
    } else {
        EXPECT_EQ(penLines, 0);
        EXPECT_LT(log.count('\n'), 10) << log.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, TraceTest,
                         ::testing::Values(TraceCase{"InstalledDefault", nullptr, false},
                                           TraceCase{"EveryTraceAskedFor", "*.debug=true", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceProcessTest, ControlCommandsWithoutAServiceFail)
{
    for (const char *option : {"-t", "-p", "-r"}) {
        const RunResult result = runProgram(environment, kDriver, {option});
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_TRUE(result.output.contains("it is not running")) << result.output.toStdString();
    }
}

TEST_F(ServiceProcessTest, KilledServiceLeavesNothingThatStopsTheNext)
{
    auto first = startService();
    ASSERT_TRUE(first->waitForOutput(kListening));
    ::kill(pid_t(first->pid()), SIGKILL);
    first->waitForExit();

    auto next = startService();
    ASSERT_TRUE(next->waitForOutput(kListening)) << next->output().toStdString();
    const RunResult terminate = runProgram(environment, kDriver, {"-terminate"});
    EXPECT_EQ(terminate.status, 0) << terminate.output.toStdString();
    EXPECT_EQ(next->waitForExit(), 0);
}

// The unit that -install writes starts the program where it is, whatever
// its path holds: systemd's own check of the unit finds the program. A path
// systemd cannot take gets no unit and a failure that says why.
struct InstallCase {
    const char *folder;
    bool installs;
};

class InstallTest : public ServiceProcessTest, public ::testing::WithParamInterface<InstallCase> {};

TEST_P(InstallTest, InstallWritesAUnitSystemdCanRunAndUninstallRemovesIt)
{
    const QString folder = environment.root() + QLatin1Char('/') + QString::fromUtf8(GetParam().folder);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + QStringLiteral("/Skrib_Stylus_Driver");
    ASSERT_TRUE(QFile::copy(kDriver, program));
    const QString unit = environment.configHome() + "/systemd/user/skrib-stylus-driver.service";
    const QString wants = environment.configHome() + "/systemd/user/default.target.wants/skrib-stylus-driver.service";
    const RunResult install = runProgram(environment, program, {"-i"});
    if (!GetParam().installs) {
        EXPECT_EQ(install.status, 1);
        EXPECT_TRUE(install.output.contains("systemd cannot start a program whose path holds")) << install.output.toStdString();
        EXPECT_FALSE(QFile::exists(unit));
        return;
    }
    EXPECT_EQ(install.status, 0) << install.output.toStdString();
    ASSERT_TRUE(QFile::exists(unit));
    EXPECT_TRUE(QFile::exists(wants));
    const RunResult verify = runProgram(environment, QStringLiteral("systemd-analyze"), {"verify", unit});
    EXPECT_EQ(verify.status, 0) << verify.output.toStdString();

    EXPECT_EQ(runProgram(environment, program, {"-u"}).status, 0);
    EXPECT_FALSE(QFile::exists(unit));
    EXPECT_FALSE(QFile::exists(wants));
    EXPECT_EQ(runProgram(environment, program, {"-uninstall"}).status, 1);
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, InstallTest,
                         ::testing::Values(InstallCase{"bin", true}, InstallCase{"my programs", true},
                                           InstallCase{"100% skrib", true}, InstallCase{"cost$HOME", true},
                                           InstallCase{"quote\"d", false}));

TEST_F(ServiceProcessTest, VersionAndHelpDescribeTheService)
{
    const RunResult version = runProgram(environment, kDriver, {"-v"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.output.contains("Skrib Stylus Driver"));
    EXPECT_TRUE(version.output.contains("not running"));
    const RunResult help = runProgram(environment, kDriver, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.output.contains("-t(erminate)"));
}

TEST_F(ServiceProcessTest, PlainStartRunsAsADaemon)
{
    const RunResult start = runProgram(environment, kDriver, {});
    EXPECT_EQ(start.status, 0);  // the starting process returns at once
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    EXPECT_TRUE(client.readRecord().has_value());
    EXPECT_EQ(runProgram(environment, kDriver, {"-t"}).status, 0);
    EXPECT_TRUE(client.waitForClose(5000));
}

} // namespace
