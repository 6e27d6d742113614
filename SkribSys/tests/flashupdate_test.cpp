// Whole firmware updates against the simulated receiver's flash, for both
// families: each plan ends with both copies holding the image and the
// receiver running copy 1; the last-256 block, a cancel in the middle of a
// copy; and an update that loses its link or meets a device error at each
// of its commands in turn leaves a receiver that runs, and completes when
// run again.
#include "firmwareimage.h"
#include "flash_memory.h"
#include "flashupdater.h"
#include "simulatedreceiver.h"

#include <cstring>
#include <iostream>
#include <thread>
#include <tuple>

namespace {

using namespace skrib;
using namespace skrib::test;

constexpr std::uint32_t kLayout = sim::flash::kDefaultLayoutId;

// An image for this receiver's flash, its copies of the given size: the
// descriptor of the firmware file it makes.
std::array<unsigned char, 56> letteredHeader()
{
    std::array<unsigned char, 56> header{};
    for (std::size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<unsigned char>('A' + i % 26);
    return header;
}

struct Image {
    explicit Image(std::size_t copySize, std::size_t bootSize = 256)
        : boot(sim::madeUpCode(bootSize, 11)), copy1(sim::madeUpCode(copySize, 21)),
          copy2(sim::madeUpCode(copySize, 22)),
          file(skribsys::FirmwareImage::parse(skribsys::FirmwareImage::compose(skribsys::FirmwareFamily::Classic, boot,
                                                                                copy1, copy2, 0, kLayout, kLayout,
                                                                                letteredHeader()),
                                              nullptr)
                   .value()),
          code(file.descriptor())
    {
    }
    Image(const Image &) = delete;  // the descriptor points into the file
    std::vector<std::uint8_t> boot, copy1, copy2;
    skribsys::FirmwareImage file;
    struct_SKRIB_FLASHLOAD_CODE code;
};

// Where the receiver is when an update starts. Copy2Broken: running copy 1,
// copy 2 half written by an update cut short.
enum class Start { Copy1, Copy2, BootLoader, Copy2Broken };
using BrokenCopyStart = sim::ReceiverState::BrokenCopyStart;

class FlashUpdateTest : public SimulatedReceiverTest {
protected:
    explicit FlashUpdateTest(sim::Family family = sim::Family::Classic) : SimulatedReceiverTest(family) {}

    void SetUp() override
    {
        SimulatedReceiverTest::SetUp();
        handler->SetReplyTimeout(1500);
        model.modify([this](sim::ReceiverState &s) { sim::installDefaultFlash(s, model.family()); });
    }
    bool orlix() const { return model.family() == sim::Family::Orlix; }
    unsigned updatesRun = 0;
    // The receiver as it was delivered, started where `start` says.
    void startFrom(Start start)
    {
        model.modify([this, start](sim::ReceiverState &s) {
            sim::installDefaultFlash(s, model.family());
            if (start == Start::BootLoader) {
                sim::eraseFirmwareCopy(s, model.family(), 1);
                sim::eraseFirmwareCopy(s, model.family(), 2);
            }
            if (start == Start::Copy2Broken)
                s.flash.copies[1].code.at(100) ^= 0xFF;
            const std::uint8_t copy = start == Start::Copy2 ? 2 : start == Start::BootLoader ? 0 : 1;
            sim::startReceiver(s, model.family(), copy);
        });
    }
    // Runs the steps to their end: the error that ended them.
    FLASHLOAD_ERROR_CODE update(const Image &image, std::vector<FLASH_UPGRADE_OPERATIONS> steps)
    {
        ++updatesRun;
        EXPECT_TRUE(orlix() ? handler->BeginFlashUpdateOrlix(image.code) : handler->BeginFlashUpdate(image.code));
        for (FLASH_UPGRADE_OPERATIONS step : steps)
            handler->AddStepToUpdateProcess(step);
        handler->StartUpdate();
        handler->GetFlashUpdater()->Wait();
        FLASHLOAD_ERROR_CODE error = FLASHLOAD_NO_ERROR;
        (void)handler->CheckUpdateStatus(nullptr, nullptr, nullptr, &error);  // it has ended: only its error counts
        handler->EndFlashUpdate();
        return error;
    }
    // Why the copy does not hold the code, or would not run; nothing when
    // it holds it and would.
    std::optional<std::string> whyNotHeld(std::uint8_t copy, const std::vector<std::uint8_t> &code)
    {
        const sim::ReceiverState state = model.state();
        const auto &held = state.flash.copies[copy - 1];
        if (held.code.size() < code.size() || !std::equal(code.begin(), code.end(), held.code.begin()))
            return "copy " + std::to_string(copy) + " does not hold the image's code";
        return sim::whyCopyWontRun(state, model.family(), copy);
    }
    void expectHolds(std::uint8_t copy, const std::vector<std::uint8_t> &code)
    {
        const auto why = whyNotHeld(copy, code);
        EXPECT_FALSE(why) << *why;
    }
    // Where the first restart in position went, if any.
    int firstRestartInto()
    {
        const std::uint8_t command = orlix() ? 0x21 : 0x01;
        for (const sim::Packet &packet : model.hostPackets())
            if (packet[0] == command && packet[1] == 0x00)
                return packet[2];
        return 0;
    }
};

struct PlanCase {
    const char *name;
    sim::Family family;
    std::vector<FLASH_UPGRADE_OPERATIONS> steps;
    Start start;
    int firstRestart;
    BrokenCopyStart brokenCopyStart = BrokenCopyStart::BootLoader;
};

void PrintTo(const PlanCase &c, std::ostream *os) { *os << c.name; }

class WholeUpdateTest : public FlashUpdateTest, public ::testing::WithParamInterface<PlanCase> {
protected:
    WholeUpdateTest() : FlashUpdateTest(GetParam().family) {}
};

TEST_P(WholeUpdateTest, EndsWithBothCopiesHoldingTheImage)
{
    const PlanCase &c = GetParam();
    model.modify([&c](sim::ReceiverState &s) { s.brokenCopyStart = c.brokenCopyStart; });
    startFrom(c.start);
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

constexpr auto kClassic = sim::Family::Classic;
constexpr auto kSecond = sim::Family::Orlix;

INSTANTIATE_TEST_SUITE_P(
    Plans, WholeUpdateTest,
    ::testing::Values(
        PlanCase{"BothCopiesFromCopy1", kClassic, {FLASH_PLAN_UPDATE_BOTH_COPIES}, Start::Copy1, 2},
        PlanCase{"BothCopiesFromCopy2", kClassic, {FLASH_PLAN_UPDATE_BOTH_COPIES}, Start::Copy2, 1},
        PlanCase{"BothCopiesFromTheBootLoader", kClassic, {FLASH_PLAN_UPDATE_BOTH_COPIES}, Start::BootLoader, 2},
        PlanCase{"Copy1FromCopy1RestartsIntoCopy2First", kClassic, {FLASH_PLAN_UPDATE_COPY_1}, Start::Copy1, 2},
        PlanCase{"FullReload", kClassic, {FLASH_PLAN_FULL_RELOAD}, Start::Copy1, 2},
        PlanCase{"SecondFamilyBothCopiesFromCopy1", kSecond, {FLASH_PLAN_UPDATE_BOTH_COPIES}, Start::Copy1, 2},
        PlanCase{"SecondFamilyBothCopiesFromCopy2", kSecond, {FLASH_PLAN_UPDATE_BOTH_COPIES}, Start::Copy2, 1},
        PlanCase{"SecondFamilyCopy1FromCopy2", kSecond, {FLASH_PLAN_UPDATE_COPY_1}, Start::Copy2, 1},
        PlanCase{"SecondFamilyCopy1FromCopy1RestartsIntoCopy2First", kSecond, {FLASH_PLAN_UPDATE_COPY_1},
                 Start::Copy1, 2},
        PlanCase{"SecondFamilyBothCopiesFromTheBootLoader", kSecond, {FLASH_PLAN_UPDATE_BOTH_COPIES},
                 Start::BootLoader, 1},
        // Copy 2 left half written: the first restart into it comes back in
        // the boot loader, or in copy 1, and copy 2 is written again.
        PlanCase{"BothCopiesWithCopy2BrokenBootLoaderStays", kClassic, {FLASH_PLAN_UPDATE_BOTH_COPIES},
                 Start::Copy2Broken, 2, BrokenCopyStart::BootLoader},
        PlanCase{"BothCopiesWithCopy2BrokenCopy1Starts", kClassic, {FLASH_PLAN_UPDATE_BOTH_COPIES},
                 Start::Copy2Broken, 2, BrokenCopyStart::OtherCopy},
        PlanCase{"Copy1WithCopy2BrokenCopy1Starts", kClassic, {FLASH_PLAN_UPDATE_COPY_1}, Start::Copy2Broken, 2,
                 BrokenCopyStart::OtherCopy}),
    [](const auto &info) { return std::string(info.param.name); });

// Each copy's header carries the two sums over the copy's data, never over
// the zero padding of its last 64-byte block: sizes that fill their last
// block and sizes that do not, both families.
class CopySumsTest : public FlashUpdateTest,
                     public ::testing::WithParamInterface<std::tuple<sim::Family, std::size_t>> {
protected:
    CopySumsTest() : FlashUpdateTest(std::get<0>(GetParam())) {}
};

TEST_P(CopySumsTest, TheHeadersSumsAreOverTheCopysData)
{
    const auto [family, size] = GetParam();
    startFrom(Start::Copy1);
    const Image image(size);
    ASSERT_EQ(update(image, {FLASH_PLAN_UPDATE_BOTH_COPIES}), FLASHLOAD_NO_ERROR);
    const sim::ReceiverState state = model.state();
    for (const std::uint8_t copy : {1, 2}) {
        const auto &data = copy == 1 ? image.copy1 : image.copy2;
        const auto sums = sim::codeSums(family, data);
        const auto &header = state.flash.copies[copy - 1].header;
        EXPECT_EQ(header[60] << 8 | header[61], sums[0]) << "copy " << int(copy);
        EXPECT_EQ(header[62] << 8 | header[63], sums[1]) << "copy " << int(copy);
        expectHolds(copy, data);
    }
    model.clearLog();  // the restarts' acknowledgements the host let go with the link
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySumsTest,
                         ::testing::Combine(::testing::Values(sim::Family::Classic, sim::Family::Orlix),
                                            ::testing::Values(std::size_t(960), std::size_t(1000), std::size_t(1),
                                                              std::size_t(65), std::size_t(1023))),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == sim::Family::Classic ? "Classic" : "Second")
                                 + std::to_string(std::get<1>(info.param));
                         });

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
        (void)handler->CheckUpdateStatus(&step, &progress, nullptr, nullptr);  // only the step and its progress count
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

// Nothing lost: the update below meets a fault at its first command, then
// at its second, and so on to its last. Whatever the fault, the receiver
// must still run a copy that can run (once power-cycled, when the fault
// left it silent), and the same update run again must complete with both
// copies holding the image. The receiver's boot loader starts the other
// copy when the one asked for cannot run, as many do.
struct SweepCase {
    const char *name;
    sim::Family family;
    sim::FaultKind kind;
    std::optional<unsigned> argument = std::nullopt;
    // The update swept: both copies from copy 1 unless said otherwise (a
    // full reload only on the classic: the second family's is for a
    // receiver in its boot loader, whose loads go to copy 1, then copy 2).
    FLASH_UPGRADE_OPERATIONS plan = FLASH_PLAN_UPDATE_BOTH_COPIES;
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class NothingLostTest : public FlashUpdateTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    // Restarts are quick on both sides: the sweep restarts the receiver
    // some hundred times.
    static constexpr auto kReconnectLimit = std::chrono::seconds(10);
    // The receiver runs copy 1 when the update starts: the plan restarts
    // into copy 2 first, then writes each copy while the other runs.
    static constexpr Start kStart = Start::Copy1;

    // A lost answer is waited for this long: every silent receiver costs it.
    static constexpr unsigned kSweepReplyTimeoutMs = 600;

    NothingLostTest() : FlashUpdateTest(GetParam().family) { hostRestartTiming = kQuickRestartTiming; }
    void SetUp() override
    {
        FlashUpdateTest::SetUp();
        handler->SetReplyTimeout(kSweepReplyTimeoutMs);
        model.setRestartDelay(kQuickReceiverRestart);
        model.modify([](sim::ReceiverState &s) { s.brokenCopyStart = BrokenCopyStart::OtherCopy; });
    }
    bool leavesItSilent() const
    {
        return GetParam().kind == sim::FaultKind::Silent || GetParam().kind == sim::FaultKind::RestartHang;
    }

    // The host's line again, once the receiver is back.
    bool reconnect()
    {
        CMDHAND_VERSIONstruct version{};
        const auto deadline = std::chrono::steady_clock::now() + kReconnectLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            pm->CloseConnection();
            if (pm->InitializeConnection() && (orlix() ? handler->GetVersionOrlix(version) : handler->GetVersion(version)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The commands the update sends when nothing goes wrong.
    unsigned commandsOfAnUpdate(const Image &image)
    {
        startFrom(kStart);
        const unsigned before = model.state().hostCommands;
        EXPECT_EQ(update(image, {GetParam().plan}), FLASHLOAD_NO_ERROR);
        return model.state().hostCommands - before;
    }
    // Why the update that met a fault at its command `n` lost something;
    // nothing when nothing was lost.
    std::optional<std::string> whatWasLost(const Image &image, unsigned n)
    {
        startFrom(kStart);
        model.clearLog();
        sim::Fault fault;
        fault.target = sim::Fault::Target::HostCommandNumber;
        fault.hostCommand = model.state().hostCommands + n;
        fault.kind = GetParam().kind;
        fault.argument = GetParam().argument;
        model.injectFault(fault);
        const std::vector<FLASH_UPGRADE_OPERATIONS> steps{GetParam().plan};
        const FLASHLOAD_ERROR_CODE error = update(image, steps);
        if (!model.faults().empty())
            return "the update ended before the fault";
        if (error != FLASHLOAD_NO_ERROR) {
            if (leavesItSilent())
                receiver.powerCycle();  // what a technician does to a receiver that answers nothing
            if (!reconnect())
                return "the receiver did not come back after error " + std::to_string(error);
            const sim::ReceiverState state = model.state();
            if (state.version.runningCopy == 0)
                return "after error " + std::to_string(error) + " the receiver is in its boot loader: "
                    + state.bootLoaderReason;
            if (const auto why = sim::whyCopyWontRun(state, model.family(), state.version.runningCopy))
                return "after error " + std::to_string(error) + " the receiver runs a copy that cannot run: " + *why;
            if (const FLASHLOAD_ERROR_CODE again = update(image, steps); again != FLASHLOAD_NO_ERROR)
                return "after error " + std::to_string(error) + " the update run again ended in error "
                    + std::to_string(again);
        }
        // An update of copy 1 leaves copy 2 as it was, and it runs.
        const bool bothCopies = GetParam().plan != FLASH_PLAN_UPDATE_COPY_1;
        for (std::uint8_t copy = 1; copy <= 2; ++copy) {
            const auto why = copy == 1 || bothCopies ? whyNotHeld(copy, copy == 1 ? image.copy1 : image.copy2)
                                                     : sim::whyCopyWontRun(model.state(), model.family(), copy);
            if (why)
                return why;
        }
        if (model.state().version.runningCopy != 1)
            return "the receiver runs copy " + std::to_string(model.state().version.runningCopy);
        return std::nullopt;
    }
};

TEST_P(NothingLostTest, AtEveryCommandOfAnUpdate)
{
    const Image image(400);  // two code commands a copy
    const unsigned commands = commandsOfAnUpdate(image);
    ASSERT_GT(commands, 0u);
    const unsigned runsBefore = updatesRun;
    unsigned passed = 0;
    for (unsigned n = 1; n <= commands; ++n) {
        const auto lost = whatWasLost(image, n);
        EXPECT_FALSE(lost) << "fault at command " << n << " of " << commands << ": " << *lost;
        passed += !lost;
    }
    model.clearLog();  // the faults' own notes
    const unsigned runs = updatesRun - runsBefore;
    std::cout << GetParam().name << ": " << commands << " injection points tried, " << passed << " passed, " << runs
              << " updates run\n";
    RecordProperty("injection_points_tried", int(commands));
    RecordProperty("injection_points_passed", int(passed));
    RecordProperty("updates_run", int(runs));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, NothingLostTest,
    ::testing::Values(SweepCase{"LinkLostBeforeTheCommand", kClassic, sim::FaultKind::DropBefore},
                      SweepCase{"LinkLostAfterTheCommand", kClassic, sim::FaultKind::DropAfter},
                      SweepCase{"DeviceError", kClassic, sim::FaultKind::Refuse, unsigned(sim::kDeviceChecksumMismatch)},
                      SweepCase{"ReceiverSilent", kClassic, sim::FaultKind::Silent},
                      SweepCase{"RestartingAndSilentUntilPowerCycled", kClassic, sim::FaultKind::RestartHang},
                      SweepCase{"Copy1LinkLostBeforeTheCommand", kClassic, sim::FaultKind::DropBefore, std::nullopt,
                                FLASH_PLAN_UPDATE_COPY_1},
                      SweepCase{"FullReloadLinkLostBeforeTheCommand", kClassic, sim::FaultKind::DropBefore,
                                std::nullopt, FLASH_PLAN_FULL_RELOAD},
                      SweepCase{"SecondFamilyLinkLostBeforeTheCommand", kSecond, sim::FaultKind::DropBefore},
                      SweepCase{"SecondFamilyLinkLostAfterTheCommand", kSecond, sim::FaultKind::DropAfter},
                      SweepCase{"SecondFamilyDeviceError", kSecond, sim::FaultKind::Refuse,
                                unsigned(sim::kDeviceChecksumMismatch)},
                      SweepCase{"SecondFamilyReceiverSilent", kSecond, sim::FaultKind::Silent},
                      SweepCase{"SecondFamilyRestartingAndSilentUntilPowerCycled", kSecond, sim::FaultKind::RestartHang},
                      SweepCase{"SecondFamilyCopy1LinkLostBeforeTheCommand", kSecond, sim::FaultKind::DropBefore,
                                std::nullopt, FLASH_PLAN_UPDATE_COPY_1}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
