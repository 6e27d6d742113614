// Whole firmware updates against the simulated receiver's flash: each plan
// ends with both copies holding the image and the receiver running copy 1;
// the last-256 block, a cancel in the middle of a copy.
#include "flash_memory.h"
#include "flashupdater.h"
#include "simulatedreceiver.h"

#include <cstring>
#include <thread>

namespace {

using namespace skrib;
using namespace skrib::test;

constexpr std::uint32_t kLayout = sim::flash::kDefaultLayoutId;

// An image for this receiver's flash, its copies of the given size.
struct Image {
    explicit Image(std::size_t copySize, std::size_t bootSize = 256)
    {
        boot = sim::madeUpCode(bootSize, 11);
        copy1 = sim::madeUpCode(copySize, 21);
        copy2 = sim::madeUpCode(copySize, 22);
        for (std::size_t i = 0; i < header.size(); ++i)
            header[i] = static_cast<unsigned char>('A' + i % 26);
        code.bootCodeSize = std::uint32_t(boot.size());
        code.copy1Size = std::uint32_t(copy1.size());
        code.copy2Size = std::uint32_t(copy2.size());
        code.bootCode = boot.data();
        code.copy1 = copy1.data();
        code.copy2 = copy2.data();
        code.layoutWord = kLayout;
        code.copy2LayoutWord = kLayout;
        code.flashHeader = header;
    }
    std::vector<std::uint8_t> boot, copy1, copy2;
    std::array<unsigned char, 56> header{};
    struct_SKRIB_FLASHLOAD_CODE code{};
};

class FlashUpdateTest : public SimulatedReceiverTest {
protected:
    void SetUp() override
    {
        SimulatedReceiverTest::SetUp();
        handler->SetReplyTimeout(1500);
        model.modify([](sim::ReceiverState &s) { sim::installDefaultFlash(s, sim::Family::Classic); });
    }
    // Runs the steps to their end: the error that ended them.
    FLASHLOAD_ERROR_CODE update(const Image &image, std::vector<FLASH_UPGRADE_OPERATIONS> steps)
    {
        EXPECT_TRUE(handler->BeginFlashUpdate(image.code));
        for (FLASH_UPGRADE_OPERATIONS step : steps)
            handler->AddStepToUpdateProcess(step);
        handler->StartUpdate();
        handler->GetFlashUpdater()->Wait();
        FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
        handler->CheckUpdateStatus(nullptr, nullptr, nullptr, &error);
        handler->EndFlashUpdate();
        return error;
    }
    // The copy holds the image and would run.
    void expectHolds(std::uint8_t copy, const std::vector<std::uint8_t> &code)
    {
        const sim::ReceiverState state = model.state();
        const auto &held = state.flash.copies[copy - 1];
        ASSERT_GE(held.code.size(), code.size()) << int(copy);
        EXPECT_TRUE(std::equal(code.begin(), code.end(), held.code.begin())) << "copy " << int(copy);
        const auto why = sim::whyCopyWontRun(state, sim::Family::Classic, copy);
        EXPECT_FALSE(why) << *why;
    }
    // Where the first restart in position went, if any.
    int firstRestartInto()
    {
        for (const sim::Packet &packet : model.hostPackets())
            if (packet[0] == 0x01 && packet[1] == 0x00)
                return packet[2];
        return 0;
    }
};

struct PlanCase {
    const char *name;
    std::vector<FLASH_UPGRADE_OPERATIONS> steps;
    std::uint8_t startCopy;
    int firstRestart;
};

void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

class WholeUpdateTest : public FlashUpdateTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(WholeUpdateTest, EndsWithBothCopiesHoldingTheImage)
{
    const PlanCase &c = GetParam();
    if (c.startCopy != 1) {
        ASSERT_TRUE(handler->RestartInPosSync(c.startCopy));
    }
    model.clearLog();
    const Image image(1000);
    EXPECT_EQ(update(image, c.steps), FLASHLOAD_NO_ERROR);
    expectHolds(1, image.copy1);
    if (c.steps.front() != FLASH_PLAN_UPDATE_COPY_1)
        expectHolds(2, image.copy2);
    EXPECT_EQ(model.state().version.runningCopy, 1);
    EXPECT_EQ(firstRestartInto(), c.firstRestart);
    model.clearLog();
}

INSTANTIATE_TEST_SUITE_P(
    Plans, WholeUpdateTest,
    ::testing::Values(PlanCase{"BothCopiesFromCopy1", {FLASH_PLAN_UPDATE_BOTH_COPIES}, 1, 2},
                      PlanCase{"BothCopiesFromCopy2", {FLASH_PLAN_UPDATE_BOTH_COPIES}, 2, 1},
                      PlanCase{"Copy1FromCopy1RestartsIntoCopy2First", {FLASH_PLAN_UPDATE_COPY_1}, 1, 2},
                      PlanCase{"FullReload", {FLASH_PLAN_FULL_RELOAD}, 1, 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlashUpdateTest, TheLast256BytesAreTheReceiversOwnFromFirmware45)
{
    const Image image(64);
    model.clearLog();
    EXPECT_EQ(update(image, {FLASH_WRITE_LAST_256_BYTES, FLASH_FINISH}), FLASHLOAD_NO_ERROR);
    for (const sim::Packet &packet : model.hostPackets())
        EXPECT_NE(packet[1], 0x82) << "firmware 7.23: no sector written";
    model.modify([](sim::ReceiverState &s) { s.version.major = 44, s.version.minor = 0; });
    EXPECT_EQ(update(image, {FLASH_WRITE_LAST_256_BYTES, FLASH_FINISH}), FLASHLOAD_NO_ERROR);
    int sectors = 0;
    for (const sim::Packet &packet : model.hostPackets())
        sectors += packet[0] == 0x01 && packet[1] == 0x82;
    EXPECT_EQ(sectors, 4);
    model.clearLog();
}

TEST_F(FlashUpdateTest, ACancelInACopyStopsAfterTheBlockUnderWay)
{
    const Image image(20000);
    ASSERT_TRUE(handler->BeginFlashUpdate(image.code));
    handler->AddStepToUpdateProcess(FLASH_LOAD_COPY_2);
    handler->AddStepToUpdateProcess(FLASH_FINISH);
    handler->StartUpdate();
    FLASH_UPGRADE_OPERATIONS step = FLASH_FINISH;
    double progress = 0;
    for (int i = 0; i < 1000 && !(step == FLASH_LOAD_COPY_2 && progress > 0.1); ++i) {
        handler->CheckUpdateStatus(&step, &progress, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(step, FLASH_LOAD_COPY_2);
    handler->CancelUpdate();
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    EXPECT_EQ(handler->CheckUpdateStatus(&step, &progress, nullptr, &error), 1);
    EXPECT_EQ(error, FLASHLOAD_CANCELLED);
    EXPECT_LT(progress, 1.0) << "the copy was not finished";
    handler->EndFlashUpdate();
    EXPECT_EQ(handler->GetLastStat().error, kExchangeComplete) << "the receiver answers again";
    model.clearLog();
}

} // namespace
