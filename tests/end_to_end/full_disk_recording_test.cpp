// The service records the receiver's packets (SKRIB_WBAPI_RECORD) onto a
// file system that fills up while the pen draws: one message, the recording
// stops, and every pen record still reaches the client.
#include "suiteprocesses.h"
#include "recordlayout.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

using namespace skrib;
using namespace skrib::test;

namespace {

// A tmpfs of one page, mounted for the test's lifetime.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString &path) : m_path(path)
    {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", path.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k") == 0;
        m_error = errno;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    const char *error() const { return std::strerror(m_error); }

private:
    QString m_path;
    bool m_mounted = false;
    int m_error = 0;
};

TEST(FullDiskRecording, RecordingStopsWithOneMessageAndThePenGoesOn)
{
    SuiteEnvironment environment;
    SmallFileSystem small(environment.root() + "/small");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
    const QString input = synthesizeRecording(environment, R"(
rate 200
wait 300
down 1000 1500
line 1800 1500 2
up
wait 200
down 1000 2000
line 1800 2000 2
up
)", "strokes.rec");
    const QString recordTo = environment.root() + "/small/packets.rec";
    QProcessEnvironment env = environment.environment();
    env.insert("SKRIB_WBAPI_RECORD", recordTo);
    auto service = startServiceOn(environment, input, env);

    LoopbackClient client;
    ASSERT_TRUE(client.connectToService(10000));
    ASSERT_TRUE(client.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "end-to-end"));
    const std::vector<FramedRecord> positions = readUntilReceiverLost(client).positions;

    // The file system took a few hundred packets of the stroke's thousand.
    EXPECT_LE(QFileInfo(recordTo).size(), 4096);
    EXPECT_GT(QFileInfo(recordTo).size(), 0);
    const QString output = service->output();
    EXPECT_EQ(output.count("recording to " + recordTo + " stopped: No space left on device"), 1)
        << output.right(2000).toStdString();
    EXPECT_EQ(output.count("recording to "), 1);

    // Both strokes, whole: each ends with a pen-up at the end of its line.
    std::vector<const FramedRecord *> ups;
    for (const FramedRecord &r : positions)
        if (r.word(position::kReleased) == 1)
            ups.push_back(&r);
    ASSERT_EQ(ups.size(), 2u) << positions.size() << " positions";
    for (const FramedRecord *up : ups)
        EXPECT_NEAR(up->word(position::kX), 1800, 3);
    EXPECT_NEAR(ups[1]->word(position::kY), 2000, 3);
    EXPECT_GT(positions.size(), 700u);
}

} // namespace
