// The firmware updater's own rules, and its life on a command handler:
// the byte-order helper, the time estimate, the steps' names, the lockout
// of the outer handler, and how an update that cannot start ends.
#include "flashprogress.h"
#include "flashupdater.h"
#include "simulatedreceiver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace skrib;
using namespace skrib::test;

TEST(FlashUpdaterRules, AdjustEndianReversesEachGroup)
{
    struct Case {
        int width;
        std::vector<unsigned char> in, out;
    };
    for (const Case &c : {Case{2, {1, 2, 3, 4}, {2, 1, 4, 3}}, Case{4, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
                          Case{8, {1, 2, 3, 4, 5, 6, 7, 8}, {8, 7, 6, 5, 4, 3, 2, 1}},
                          Case{4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}}}) {  // not whole groups: left alone
        std::vector<unsigned char> bytes = c.in;
        CFlashUpdater::AdjustEndian(bytes.data(), int(bytes.size()), c.width);
        EXPECT_EQ(bytes, c.out) << c.width;
    }
}

struct_SKRIB_FLASHLOAD_CODE imageOf(std::uint32_t boot, std::uint32_t copy1, std::uint32_t copy2)
{
    static std::vector<unsigned char> bytes(1 << 20, 0x5A);
    struct_SKRIB_FLASHLOAD_CODE code{};
    code.bootCodeSize = boot, code.copy1Size = copy1, code.copy2Size = copy2;
    code.bootCode = code.copy1 = code.copy2 = bytes.data();
    return code;
}

TEST(FlashUpdaterRules, TheEstimateWeighsEachStep)
{
    CCommandHandler *none = nullptr;
    CFlashUpdater updater(none, imageOf(1000, 65536, 65536));
    for (FLASH_UPGRADE_OPERATIONS step : CFlashUpdater::fullReload(false))
        updater.AddStepToUpdateProcess(step);
    // Boot 1000 B, two copies of 64 KiB at 1000 B/s, the last block 1 s, two restarts 30 s each.
    EXPECT_DOUBLE_EQ(updater.CalcTotalTime(1000), 1 + 66 + 66 + 1 + 30 + 30);
    updater.ClearListOfSteps();
    updater.AddStepToUpdateProcess(FLASH_PLAN_UPDATE_BOTH_COPIES);
    EXPECT_DOUBLE_EQ(updater.CalcTotalTime(1000), 1000);
}

// The bar and the time left: from the rates measured so far, a restart at
// its floor until one has been measured, never backwards when a plan adds
// work, and no time at all before a rate is known.
TEST(FlashUpdateProgressRules, TimeLeftFromMeasuredRatesAndABarThatOnlyMovesForward)
{
    struct Observation {
        const char *what;
        double elapsed;
        FlashUpdateWork work;
        double fraction;                    // the bar after it
        std::optional<double> secondsLeft;  // none: still measuring
    };
    // Fields: bytes done, left, seconds writing; restarts done, left, seconds
    // restarting, seconds into the one under way; a restart's floor.
    const Observation sequence[] = {
        {"nothing written yet", 0.5, {0, 3000, 0, 0, 3, 0, 0, 1.5}, 0, std::nullopt},
        {"a rate: 1000 B/s; restarts at their floor", 2, {1000, 2000, 1, 0, 3, 0, 0, 1.5}, 2.0 / (2 + 6.5), 6.5},
        {"a restart 1 s in", 3, {1000, 2000, 1, 0, 3, 0, 1, 1.5}, 3.0 / (3 + 5.5), 5.5},
        {"a restart measured at 2 s", 5, {1000, 2000, 1, 1, 2, 2, 0, 1.5}, 5.0 / (5 + 6), 6},
        {"a plan adds a copy: the bar waits", 5.5, {1000, 6000, 1, 1, 4, 2, 0, 1.5}, 5.0 / (5 + 6), 14},
        {"done", 20, {8000, 0, 8, 5, 0, 10, 0, 1.5}, 1, 0},
    };
    skribsys::FlashUpdateProgress progress;
    for (const Observation &o : sequence) {
        SCOPED_TRACE(o.what);
        const auto estimate = progress.update(o.work, o.elapsed);
        EXPECT_NEAR(estimate.fraction, o.fraction, 1e-9);
        ASSERT_EQ(estimate.secondsLeft.has_value(), o.secondsLeft.has_value());
        if (o.secondsLeft) {
            EXPECT_NEAR(*estimate.secondsLeft, *o.secondsLeft, 1e-9);
        }
    }
    EXPECT_EQ(progress.finished().fraction, 1);
}

TEST(FlashUpdaterRules, AFullReloadIsTheFamilysList)
{
    using S = std::vector<FLASH_UPGRADE_OPERATIONS>;
    EXPECT_EQ(CFlashUpdater::fullReload(false), (S{FLASH_LOAD_BOOT_CODE, FLASH_WRITE_LAST_256_BYTES, FLASH_LOAD_COPY_2,
                                                   FLASH_RESTART_WITH_COPY_2, FLASH_LOAD_COPY_1,
                                                   FLASH_RESTART_WITH_COPY_1, FLASH_FINISH}));
    EXPECT_EQ(CFlashUpdater::fullReload(true), (S{FLASH_LOAD_BOOT_CODE, FLASH_LOAD_COPY_1, FLASH_LOAD_COPY_2,
                                                  FLASH_RESTART_WITH_COPY_1, FLASH_FINISH}));
}

// Traces and the tool tell steps apart by these words, and the tool takes
// exactly the listed numbers for steps.
TEST(FlashUpdaterRules, EveryStepHasANameOfItsOwn)
{
    const std::string noStep = flashStepName(FLASH_UPGRADE_OPERATIONS(3));
    std::set<std::string> names;
    for (FLASH_UPGRADE_OPERATIONS step : kFlashSteps) {
        const std::string name = flashStepName(step);
        EXPECT_FALSE(name.empty()) << int(step);
        EXPECT_NE(name, noStep) << int(step);
        EXPECT_TRUE(names.insert(name).second) << int(step) << " shares its name \"" << name << "\"";
    }
    for (int value = FLASH_FINISH; value <= FLASH_PLAN_FULL_RELOAD + 1; ++value) {
        const bool listed = std::find(std::begin(kFlashSteps), std::end(kFlashSteps), value) != std::end(kFlashSteps);
        EXPECT_EQ(listed, flashStepName(FLASH_UPGRADE_OPERATIONS(value)) != noStep) << value;
    }
}

using UpdateLifeTest = SimulatedReceiverTest;

TEST_F(UpdateLifeTest, TheOuterHandlerIsLockedOutWhileAnUpdateExists)
{
    EXPECT_EQ(handler->CheckUpdateStatus(nullptr, nullptr, nullptr, nullptr), 1) << "no update yet";
    const struct_SKRIB_FLASHLOAD_CODE image = imageOf(64, 64, 64);
    ASSERT_TRUE(handler->BeginFlashUpdate(image));
    EXPECT_FALSE(handler->BeginFlashUpdate(image)) << "one update at a time";
    EXPECT_EQ(handler->GetLastStat().error, kCommandsLockedOut);
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_CANCELLED;
    EXPECT_EQ(handler->CheckUpdateStatus(nullptr, nullptr, nullptr, &error), 0) << "not started, not ended";
    EXPECT_EQ(error, FLASHLOAD_NO_ERROR);
    handler->EndFlashUpdate();
    EXPECT_EQ(handler->GetLastStat().error, kExchangeComplete);
}

TEST_F(UpdateLifeTest, AnUpdateThatCannotReadTheVersionEndsWithItsError)
{
    model.setMute(true);
    const struct_SKRIB_FLASHLOAD_CODE image = imageOf(64, 64, 64);
    ASSERT_TRUE(handler->BeginFlashUpdate(image));
    handler->AddStepToUpdateProcess(FLASH_PLAN_UPDATE_BOTH_COPIES);
    handler->StartUpdate();
    handler->GetFlashUpdater()->Wait();
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    EXPECT_EQ(handler->CheckUpdateStatus(nullptr, nullptr, nullptr, &error), 1);
    EXPECT_EQ(error, FLASHLOAD_INITIAL_VERSION);
    EXPECT_EQ(handler->GetFlashUpdater()->GetErrorCode(), FLASHLOAD_INITIAL_VERSION) << "the code is kept, not 19";
    handler->EndFlashUpdate();
    model.setMute(false);
    char text[CCommandHandler::kErrorTextLength];
    EXPECT_STREQ(handler->ReadLastError(text), "ExecuteCommand_internal:  Timed out.")
        << "the update's last error text is kept";
    model.clearLog();
}

TEST_F(UpdateLifeTest, ACancelBeforeTheStartEndsTheUpdateAsCancelled)
{
    const struct_SKRIB_FLASHLOAD_CODE image = imageOf(64, 64, 64);
    ASSERT_TRUE(handler->BeginFlashUpdate(image));
    handler->CancelUpdate();
    FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
    EXPECT_EQ(handler->CheckUpdateStatus(nullptr, nullptr, nullptr, &error), 1);
    EXPECT_EQ(error, FLASHLOAD_CANCELLED);
    handler->EndFlashUpdate();
    EXPECT_TRUE(model.hostPackets().empty());
}

} // namespace
