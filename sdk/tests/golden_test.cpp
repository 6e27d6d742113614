// Golden files for the stroke filter: each description in golden/ is
// synthesized into a recording, replayed through a filtered board, and the
// events it produces are compared with golden/NAME.expected (checked by
// hand once). A change of output is a visible diff. SKRIB_UPDATE_GOLDEN=1
// writes the expected files anew.
#include "board.h"
#include "jitter.h"
#include "recording_synth.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unistd.h>

using namespace vantor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kGolden = SKRIB_GOLDEN_DIR;

class EventLog {
public:
    void onEvent(const wbapi::Event &event)
    {
        std::lock_guard lock(mutex_);
        char line[96];
        const char *name = wbapi::Event::Type_Name(event.type()).c_str();
        if (event.has_point())
            std::snprintf(line, sizeof line, "%s %.2f %.2f\n", name, event.point().x(), event.point().y());
        else
            std::snprintf(line, sizeof line, "%s\n", name);
        text_ += line;
    }
    void onEnd()
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    std::string wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [this] { return ended_; });
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool ended_ = false;
};

std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, FilteredEventsMatchTheExpectedFile)
{
    const std::string name = GetParam();
    const auto synth = SynthesizeRecording(readFile(kGolden / (name + ".desc")));
    ASSERT_EQ(synth.error, "");
    const fs::path recording = fs::temp_directory_path() / ("golden-" + std::to_string(::getpid()) + ".rec");
    ASSERT_TRUE(WriteRecording(recording.string(), synth.records));

    jtrProcInit();
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(recording.string());
    EventLog log;
    std::string actual;
    {
        Board board(port, &log, &EventLog::onEvent);
        board.AddDisconnectCallback(&log, &EventLog::onEnd);
        ASSERT_EQ(board.Connect(), wbapi::ERR_NO_ERROR);
        actual = log.wait();
    }
    fs::remove(recording);

    const fs::path expectedPath = kGolden / (name + ".expected");
    if (std::getenv("SKRIB_UPDATE_GOLDEN")) {
        std::ofstream(expectedPath) << actual;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    EXPECT_EQ(actual, readFile(expectedPath)) << "output of " << name;
}

INSTANTIATE_TEST_SUITE_P(Recordings, GoldenTest,
                         ::testing::Values("line-noise1", "stray-sample", "far-jump", "resting-pen",
                                           "two-strokes-timing"),
                         [](const auto &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
