// start-kelo and stop-kelo from the suite's program folder, against the real
// service: without a systemd user manager they start the service program
// beside them and stop it with -terminate. The user's manager cannot run
// here, so the unit path is checked against a stand-in systemctl first on
// PATH that notes how it was called.
#include "loopbackclient.h"
#include "serviceprocess.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace skrib;
using namespace skrib::test;

namespace {

const QString kPrograms = QStringLiteral(SKRIB_PROGRAM_DIR);
const QString kStart = kPrograms + "/start-kelo";
const QString kStop = kPrograms + "/stop-kelo";

class KeloTest : public ::testing::Test {
protected:
    void TearDown() override { runProgram(environment, kStop, {}); }

    // A folder on PATH with a systemctl that writes its arguments to a log
    // and answers with the status given for each subcommand.
    QProcessEnvironment withSystemctl(int showEnvironment, int cat, int isActive, int startStop)
    {
        const QString folder = environment.root() + "/systemctl-bin";
        EXPECT_TRUE(writeProgram(folder + "/systemctl",
                                 QStringLiteral("echo \"$*\" >> %1/systemctl.log\n"
                                                "for a; do case $a in\n"
                                                "  show-environment) exit %2;;\n"
                                                "  cat) exit %3;;\n"
                                                "  is-active) exit %4;;\n"
                                                "  start|stop) [ %5 = 0 ] || echo \"Failed to $a unit: Unit not loaded.\" >&2; exit %5;;\n"
                                                "esac; done")
                                     .arg(environment.root())
                                     .arg(showEnvironment)
                                     .arg(cat)
                                     .arg(isActive)
                                     .arg(startStop)));
        QProcessEnvironment env = environment.environment();
        env.insert("PATH", folder + ":" + env.value("PATH"));
        return env;
    }
    QStringList systemctlCalls() const
    {
        QFile log(environment.root() + "/systemctl.log");
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    RunResult runWith(const QProcessEnvironment &env, const QString &program)
    {
        ProgramProcess process(environment, program);
        process.setEnvironment(env);
        EXPECT_TRUE(process.start({}));
        const int status = process.waitForExit(15000);
        return {status, process.output()};
    }

    SuiteEnvironment environment;
};

TEST_F(KeloTest, StartRunsTheServiceBesideItAndStopEndsIt)
{
    const RunResult started = runProgram(environment, kStart, {});
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.output, QString());  // silent on success
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS));
    EXPECT_TRUE(client.readUntil(SKRIB_EVENT_STATUS).has_value());

    const RunResult stopped = runProgram(environment, kStop, {});
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stopped.output, QString());
    EXPECT_TRUE(client.waitForClose(5000));
}

TEST_F(KeloTest, FailuresSayWhyAndExitNonZero)
{
    const RunResult notRunning = runProgram(environment, kStop, {});
    EXPECT_EQ(notRunning.status, 1);
    EXPECT_EQ(notRunning.output.trimmed(),
              "stop-kelo: cannot stop the service: The service Skrib Stylus Driver could not be stopped: it is not "
              "running.");

    // start-kelo alone, without the service beside it.
    const QString alone = environment.root() + "/alone";
    QDir().mkpath(alone);
    ASSERT_TRUE(QFile::copy(kStart, alone + "/start-kelo"));
    const RunResult missing = runProgram(environment, alone + "/start-kelo", {});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output.trimmed(),
              "start-kelo: cannot start " + alone + "/Skrib_Stylus_Driver: No such file or directory");
}

TEST_F(KeloTest, AnInstalledUnitIsStartedAndStoppedThroughTheUsersManager)
{
    const QProcessEnvironment env = withSystemctl(0, 0, 0, 0);
    EXPECT_EQ(runWith(env, kStart).status, 0);
    EXPECT_EQ(runWith(env, kStop).status, 0);
    EXPECT_EQ(systemctlCalls(),
              (QStringList{"--user --quiet show-environment", "--user --quiet cat skrib-stylus-driver.service",
                           "--user start skrib-stylus-driver.service", "--user --quiet show-environment",
                           "--user --quiet cat skrib-stylus-driver.service",
                           "--user --quiet is-active skrib-stylus-driver.service",
                           "--user stop skrib-stylus-driver.service"}));
    LoopbackClient client;
    EXPECT_FALSE(client.connectToService(300));  // nothing was started beside the manager
}

TEST_F(KeloTest, AManagerThatCannotStartTheUnitIsReported)
{
    const RunResult failed = runWith(withSystemctl(0, 0, 0, 5), kStart);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.output.trimmed(),
              "start-kelo: cannot start skrib-stylus-driver.service: Failed to start unit: Unit not loaded.");
}

// No manager (or no unit for it): the program beside them, as without systemctl.
TEST_F(KeloTest, WithoutTheUnitTheProgramBesideThemIsUsed)
{
    const QProcessEnvironment env = withSystemctl(0, 1, 1, 0);
    EXPECT_EQ(runWith(env, kStart).status, 0);
    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    EXPECT_EQ(runWith(env, kStop).status, 0);
    EXPECT_TRUE(client.waitForClose(5000));
    EXPECT_FALSE(systemctlCalls().join(' ').contains("start skrib"));
}

} // namespace
