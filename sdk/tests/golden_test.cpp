// Golden files for the stroke filter: each description in golden/ is
// synthesized into a recording and replayed through a board twice.
// Unfiltered, the board's points must be golden/NAME.input (the filter's
// input); filtered, its events must be golden/NAME.expected. A change of
// output is a visible diff; README.md beside them says when and how to
// write them anew (SKRIB_UPDATE_GOLDEN=1).
#include "board.h"
#include "collector.h"
#include "jitter.h"
#include "recording_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace vantor;
using namespace vantor::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const fs::path kGolden = SKRIB_GOLDEN_DIR;

// Writes each event as a line: the filter's events as the board reports
// them, or (for the unfiltered run) each point's state and exact position.
class EventLog {
public:
    explicit EventLog(bool asInput) : asInput_(asInput) {}
    void onEvent(const wbapi::Event &event)
    {
        char line[128];
        const double x = event.point().x(), y = event.point().y();
        if (asInput_)
            std::snprintf(line, sizeof line, "%d %.17g %.17g\n", event.type() == wbapi::Event::PEN_UP ? kPenUp : kPenDown,
                          x, y);
        else
            std::snprintf(line, sizeof line, "%s %.2f %.2f\n", wbapi::Event::Type_Name(event.type()).c_str(), x, y);
        lines_.add(line);
    }
    void onEnd() { lines_.end(); }
    std::string wait()
    {
        lines_.waitForEnd(30s);
        std::string text;
        for (const std::string &line : lines_.items())
            text += line;
        return text;
    }

private:
    const bool asInput_;
    Collector<std::string> lines_;
};

std::string readFile(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a board reports for the recording, filtered or not.
std::string replayThroughBoard(const fs::path &recording, bool filtered)
{
    jtrProcInit();
    wbapi::Port port;
    port.set_type(wbapi::Port::FILE);
    port.set_path(recording.string());
    port.mutable_options()->set_is_filtered(filtered);
    EventLog log(!filtered);
    Board board(port, &log, &EventLog::onEvent);
    board.AddDisconnectCallback(&log, &EventLog::onEnd);
    EXPECT_EQ(board.Connect(), wbapi::ERR_NO_ERROR);
    return log.wait();
}

void compareWithFile(const std::string &actual, const fs::path &expectedPath)
{
    if (std::getenv("SKRIB_UPDATE_GOLDEN")) {
        std::ofstream(expectedPath) << actual;
        return;
    }
    EXPECT_EQ(actual, readFile(expectedPath)) << "differs from " << expectedPath;
}

std::vector<std::string> goldenCases()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(kGolden))
        if (entry.path().extension() == ".desc")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class GoldenTest : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenTest, FilterInputAndOutputMatchTheirFiles)
{
    const std::string name = GetParam();
    const auto synth = SynthesizeRecording(readFile(kGolden / (name + ".desc")));
    ASSERT_EQ(synth.error, "");
    const fs::path recording = fs::temp_directory_path() / ("golden-" + std::to_string(::getpid()) + ".rec");
    ASSERT_TRUE(WriteRecording(recording.string(), synth.records));
    const std::string input = replayThroughBoard(recording, false);
    const std::string output = replayThroughBoard(recording, true);
    fs::remove(recording);

    compareWithFile(input, kGolden / (name + ".input"));
    compareWithFile(output, kGolden / (name + ".expected"));
}

INSTANTIATE_TEST_SUITE_P(Recordings, GoldenTest, ::testing::ValuesIn(goldenCases()), [](const auto &info) {
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
