/*
 * Exercises SingleInstanceGuard in one process, against folders that SuiteEnvironment sets up for
 * each test. The first guard of an identity becomes the instance and later ones find it. A second
 * guard's message reaches the first guard's messageReceived. The guard must also cope with a stale
 * socket, a link where its lock goes, another user's client and a missing XDG_RUNTIME_DIR. Senders
 * run on threads of their own because sendMessage blocks, while the test thread waits with
 * waitFor.
 */
#include "singleinstanceguard.h"

#include "loopbackclient.h"
#include "serviceprocess.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

class SingleInstanceGuardTest : public ::testing::Test {
protected:
    // The environment is applied before any guard is made, since runtimeDirectory reads it.
    void SetUp() override { environment.applyToThisProcess(); }
    SuiteEnvironment environment;
};

TEST_F(SingleInstanceGuardTest, FirstTakesTheIdentityAndTheSecondFindsIt)
{
    SingleInstanceGuard first(QStringLiteral("program"));
    // isRunning decides on its first call. The first guard takes the lock, a second guard of the
    // same identity finds it held, and another identity does not depend on either.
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
    // Waits up to 6 s, longer than the sender's 5 s timeout, so even a sender that gives up ends
    // the wait.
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
    // Joined at once, without waiting for events: nothing on this thread handles the connection,
    // so the 300 ms timeout must run out.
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

    // The stale file must not count as a running instance. The probe becomes the instance and must
    // still receive a message, which shows the old file was replaced.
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

// A link where the lock belongs is not followed: nothing is created at its
// target, and the program runs as the only instance, taking no messages.
TEST_F(SingleInstanceGuardTest, LockPathThatIsALinkIsNotFollowed)
{
    SingleInstanceGuard guard(QStringLiteral("program"));
    const QString target = environment.root() + QStringLiteral("/elsewhere");
    const QString lock = guard.socketPath().chopped(5) + QStringLiteral(".lock");
    ASSERT_TRUE(QFile::link(target, lock));
    EXPECT_FALSE(guard.isRunning());
    // QFile::exists follows the link, so false here means the link's target was never created.
    EXPECT_FALSE(QFile::exists(target));
    SingleInstanceGuard second(QStringLiteral("program"));
    EXPECT_FALSE(second.sendMessage(QStringLiteral("hello"), 200));
}

// Even with its folder and socket opened to everyone, the instance takes no
// message from another user. The other user's client runs in a forked child,
// with plain system calls: 0 when the instance closed the connection without
// an answer, 1 when it answered, 2 when it could not connect.
int messageAsAnotherUser(const QByteArray &socketPath)
{
    // Switches to uid and gid 65534 with no extra groups; a failure returns 4, which fails the
    // test.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
        return 4;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 2;
    // A four-byte count of 5 followed by the five bytes of text; sizeof minus 1 leaves out the
    // literal's own terminator.
    const char message[] = "\x05\0\0\0hello";
    ::send(fd, message, sizeof message - 1, MSG_NOSIGNAL);
    pollfd wait{fd, POLLIN, 0};
    char ack = 0;
    // Any byte back within 5 s counts as an answer (1). Silence or a closed connection gives 0,
    // the outcome the test expects.
    return ::poll(&wait, 1, 5000) == 1 && ::recv(fd, &ack, 1, 0) == 1 ? 1 : 0;
}

TEST_F(SingleInstanceGuardTest, MessagesFromAnotherUserAreRefused)
{
    // Only root can switch to another user in the child.
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    SingleInstanceGuard guard(QStringLiteral("program"));
    ASSERT_FALSE(guard.isRunning());
    bool received = false;
    QObject::connect(&guard, &SingleInstanceGuard::messageReceived, [&] { received = true; });
    const QByteArray root = QFile::encodeName(environment.root());
    const QByteArray folder = QFile::encodeName(SingleInstanceGuard::runtimeDirectory());
    const QByteArray socketPath = QFile::encodeName(guard.socketPath());
    // The suite root and runtime folder are opened to others and the socket to everyone, so only
    // the peer-credential check can turn the other user away.
    for (const QByteArray &path : {root, folder})
        ASSERT_EQ(::chmod(path.constData(), 0755), 0);
    ASSERT_EQ(::chmod(socketPath.constData(), 0777), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit with the client's result as its status, skipping the exit
    // handling it inherited from the test process.
    if (child == 0)
        ::_exit(messageAsAnotherUser(socketPath));
    int status = -1;
    // Reaps the child without blocking, for up to 8 s. The folders are closed again before any
    // assertion can end the test early.
    waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 8000);
    for (const QByteArray &path : {root, folder})
        ::chmod(path.constData(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(received);
}

TEST_F(SingleInstanceGuardTest, RuntimeFolderIsPrivate)
{
    // Without XDG_RUNTIME_DIR the folder comes from the temporary directory. It must exist and
    // give group and others neither read nor write access.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstanceGuard::runtimeDirectory();
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

} // namespace
