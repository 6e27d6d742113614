#include "singleinstanceguard.h"

#include "loopbackclient.h"
#include "serviceprocess.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

class SingleInstanceGuardTest : public ::testing::Test {
protected:
    void SetUp() override { environment.applyToThisProcess(); }
    SuiteEnvironment environment;
};

TEST_F(SingleInstanceGuardTest, FirstTakesTheIdentityAndTheSecondFindsIt)
{
    SingleInstanceGuard first(QStringLiteral("program"));
    EXPECT_FALSE(first.isRunning());
    SingleInstanceGuard second(QStringLiteral("program"));
    EXPECT_TRUE(second.isRunning());
    SingleInstanceGuard other(QStringLiteral("other program"));
    EXPECT_FALSE(other.isRunning());
}

TEST_F(SingleInstanceGuardTest, MessageReachesTheRunningInstance)
{
    SingleInstanceGuard first(QStringLiteral("program"));
    ASSERT_FALSE(first.isRunning());
    QString received;
    QObject::connect(&first, &SingleInstanceGuard::messageReceived, [&](const QString &m) { received = m; });

    // The sender blocks while it waits, so it runs on a thread of its own.
    std::atomic<int> delivered{-1};
    std::thread sender([&] {
        SingleInstanceGuard second(QStringLiteral("program"));
        delivered = second.sendMessage(QStringLiteral("Wake up!"), 5000) ? 1 : 0;
    });
    EXPECT_TRUE(waitFor([&] { return delivered != -1; }, 6000));
    sender.join();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(received, QStringLiteral("Wake up!"));
}

TEST_F(SingleInstanceGuardTest, NoInstanceTakesNoMessage)
{
    SingleInstanceGuard lone(QStringLiteral("program"));
    EXPECT_FALSE(lone.sendMessage(QStringLiteral("anyone?"), 200));
}

TEST_F(SingleInstanceGuardTest, InstanceThatDoesNotAnswerTimesOut)
{
    SingleInstanceGuard first(QStringLiteral("program"));
    ASSERT_FALSE(first.isRunning());
    std::atomic<int> delivered{-1};
    // The first instance's thread never runs its event loop meanwhile.
    std::thread sender([&] {
        SingleInstanceGuard second(QStringLiteral("program"));
        delivered = second.sendMessage(QStringLiteral("hello"), 300) ? 1 : 0;
    });
    sender.join();
    EXPECT_EQ(delivered, 0);
}

TEST_F(SingleInstanceGuardTest, StaleSocketOfADeadInstanceIsTakenOver)
{
    SingleInstanceGuard probe(QStringLiteral("program"));
    // A killed instance leaves its socket file behind: bound, never unlinked.
    const QByteArray path = QFile::encodeName(probe.socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(probe.socketPath()));

    EXPECT_FALSE(probe.isRunning());
    std::atomic<int> delivered{-1};
    QString received;
    QObject::connect(&probe, &SingleInstanceGuard::messageReceived, [&](const QString &m) { received = m; });
    std::thread sender([&] {
        SingleInstanceGuard second(QStringLiteral("program"));
        delivered = second.sendMessage(QStringLiteral("still there"), 5000) ? 1 : 0;
    });
    EXPECT_TRUE(waitFor([&] { return delivered != -1; }, 6000));
    sender.join();
    EXPECT_EQ(received, QStringLiteral("still there"));
}

TEST_F(SingleInstanceGuardTest, RuntimeFolderIsPrivate)
{
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstanceGuard::runtimeDirectory();
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

} // namespace
