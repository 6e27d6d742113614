// The receiver's flash as a firmware updater meets it, over a pseudo-terminal
// with a host that uses plain POSIX calls and builds its own headers and
// sums: write modes and what they allow, sectors, headers that name their
// copy, code by offset, restarts into a copy that runs or does not, and
// faults addressed by the number of the host's command.
#include "host_line.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "state_keys.h"

#include <gtest/gtest.h>

#include <functional>

using namespace skrib::sim;
using namespace skrib::sim::test;
using namespace std::chrono_literals;

namespace {

// Set as the model's restart delay in SetUp, so every restartInto waits only this long before the
// receiver comes back.
constexpr auto kShortRestart = 100ms;
// status() waits five times this for replies before it gives up.
constexpr auto kSilence = 300ms;

// --- The host's side: commands built byte by byte --------------------------------

constexpr std::uint32_t kCopyOneBase = 0x08000;
// The base addresses a classic header must name. A header naming any other address, e.g.
// kCopyTwoBase + 64, is refused with 07 (HeaderNamingNoCopy).
constexpr std::uint32_t kCopyTwoBase = 0x20000;

std::uint16_t byteSum(const Bytes &bytes)
{
    // Summed in an unsigned and cut to 16 bits, so the sum wraps modulo 65536. The sector, header
    // and code commands carry this sum, and their sumError argument is added afterwards to make it
    // wrong on purpose.
    unsigned sum = 0;
    for (auto b : bytes)
        sum += b;
    return std::uint16_t(sum);
}

// 7 payload bytes a packet, the last zero-padded.
std::vector<Bytes> dataPackets(const Bytes &bytes, std::uint8_t type = 0x02, std::size_t size = 8)
{
    std::vector<Bytes> out;
    // The step is size - 1 because byte 0 of each packet is the type. For example, 10 bytes with
    // size 8 give two packets, the second holding bytes 7 to 9 and then four zeros. Empty input
    // gives no packets at all.
    for (std::size_t at = 0; at < bytes.size(); at += size - 1) {
        Bytes p(size, 0);
        p[0] = type;
        // Stops at whichever comes first, the end of the packet or the end of the data, leaving
        // the zero fill of the last packet in place.
        for (std::size_t i = 0; i + 1 < size && at + i < bytes.size(); ++i)
            p[1 + i] = bytes[at + i];
        out.push_back(p);
    }
    return out;
}

std::vector<Bytes> withData(Bytes command, const Bytes &data)
{
    // The command packet goes first and its data packets follow in order; status() sends them all
    // as one exchange and expects one status back.
    std::vector<Bytes> out{std::move(command)};
    for (Bytes &p : dataPackets(data))
        out.push_back(std::move(p));
    return out;
}

// The key bytes are fixed and the mode is the last byte. In the tests, mode 1 opens writing, mode
// 2 after mode 1 arms one sector write, mode 0 closes writing, and mode 3 is refused.
std::vector<Bytes> writeMode(std::uint8_t mode) { return {Bytes{0x01, 0x40, 'k', 'T', 'o', 'v', 'n', mode}}; }

std::vector<Bytes> sector(std::uint32_t address, const Bytes &block, int sumError = 0)
{
    const std::uint16_t sum = std::uint16_t(byteSum(block) + sumError);
    // The address is split: its low and middle bytes go at offsets 2 and 3, and its high byte at
    // offset 6, with the LE16 sum between them. For example, 0xF0000 gives 00 00 at 2 and 3, and
    // 0F at 6.
    return withData({0x01, 0x82, std::uint8_t(address), std::uint8_t(address >> 8), std::uint8_t(sum),
                     std::uint8_t(sum >> 8), std::uint8_t(address >> 16), 0},
                    block);
}

std::vector<Bytes> header(const Bytes &bytes, int sumError = 0)
{
    const std::uint16_t sum = std::uint16_t(byteSum(bytes) + sumError);
    // The header command carries only the sum. Which copy the header belongs to comes from the
    // base written inside the header bytes themselves.
    return withData({0x01, 0x43, std::uint8_t(sum), std::uint8_t(sum >> 8), 0, 0, 0, 0}, bytes);
}

std::vector<Bytes> code(std::uint16_t address, const Bytes &blocks, int sumError = 0)
{
    const std::uint16_t sum = std::uint16_t(byteSum(blocks) + sumError);
    // Byte 3 is the block count, blocks.size() / 64, so a length that is not a multiple of 64 is
    // undercounted. 320 bytes give 5 blocks; 384 give 6, which the receiver refuses
    // (CodeOfSixBlocks). The address is split with its low byte at 2 and its high byte at 6.
    return withData({0x01, 0x42, std::uint8_t(address), std::uint8_t(blocks.size() / 64), std::uint8_t(sum),
                     std::uint8_t(sum >> 8), std::uint8_t(address >> 8), 0},
                    blocks);
}

Bytes filled(std::size_t size, std::uint8_t first)
{
    Bytes bytes(size);
    // Byte i is first + 7i modulo 256, so neighbouring blocks differ and a block that lands in the
    // wrong place shows in any comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(first + i * 7);
    return bytes;
}

// 56 image bytes, the copy's base (LE32), the two sums high byte first.
Bytes flashHeader(std::uint32_t base, const Bytes &codeBytes)
{
    Bytes h = filled(56, 0x30);
    // The 64-byte header is 56 filler bytes, the base as LE32, and then the two sums. The first
    // sum adds each code byte to 0xBEAD; the second adds 255 minus each byte to 0xCAFE. Only their
    // low 16 bits are stored. For one code byte 0x10 the sums are 0xBEBD and 0xCBED.
    unsigned first = 0xBEAD, second = 0xCAFE;
    for (auto b : codeBytes) {
        first += b;
        second += 0xFFu - b;
    }
    for (int i = 0; i < 4; ++i)
        h.push_back(std::uint8_t(base >> (8 * i)));
    h.push_back(std::uint8_t(first >> 8));
    h.push_back(std::uint8_t(first));
    h.push_back(std::uint8_t(second >> 8));
    h.push_back(std::uint8_t(second));
    return h;
}

// A host on the line of a simulated receiver of either family: what the
// flash tests of both start from.
class FlashLine : public ::testing::Test {
public:
    // The host frames packets at the family's packet size. model must be built before receiver,
    // which the member order below guarantees.
    explicit FlashLine(Family family) : model(family), host(layoutOf(family).packetSize) {}

    void SetUp() override
    {
        // Must be set before the receiver starts.
        model.setRestartDelay(kShortRestart);
        std::string error;
        ASSERT_TRUE(receiver.start(&error)) << error;
        ASSERT_TRUE(host.open(receiver.devicePath()));
    }

    // The status the receiver ends the exchange with; empty when none came.
    Bytes status(const std::vector<Bytes> &exchange)
    {
        // Asks for one reply; a status that never comes gives an empty result, which compares
        // unequal to any packet.
        const auto replies = host.exchange(exchange, 1, kSilence * 5);
        return replies.empty() ? Bytes{} : replies.back();
    }

    // Restart in position; the copy byte of the version once back.
    int restartInto(std::uint8_t position)
    {
        const FamilyLayout &layout = layoutOf(model.family());
        // Taken before the restart, because the restart drops the pseudo-terminal and a new link
        // shows as the next generation.
        const unsigned generation = receiver.linkGeneration();
        Bytes restart(layout.packetSize, 0), restarted(layout.packetSize, 0), version(layout.packetSize, 0);
        restart[0] = version[0] = layout.command;
        // The position to restart in goes at byte 2; a bare status packet with no error bytes is
        // the only accepted answer.
        restart[2] = position;
        restarted[0] = layout.status;
        version[1] = 0x02;
        if (status({restart}) != restarted)
            return -1;
        // The host's end is closed before waiting, and the device path is reopened once the new
        // link is up.
        host.close();
        if (!receiver.waitForLinkGeneration(generation + 1, 5000ms) || !host.openWithin(receiver.devicePath(), 5000ms))
            return -2;
        // The classic version comes in two data packets and a status, the
        // second family's in one of each.
        const std::size_t replies = model.family() == Family::Classic ? 3 : 2;
        const auto answer = host.exchange({version}, replies);
        // Negative results tell the failing step apart: -1 for no clean answer to the restart, -2
        // for a link that did not come back in time, and -3 for a short version answer. Otherwise
        // the result is byte 5 of the first version reply, which the tests compare with 0x11, 0x22
        // or 0x00.
        return answer.size() == replies ? answer[0][5] : -3;
    }

    ReceiverModel model;
    PtyReceiver receiver{model};
    HostLine host;
};

class FlashOnPty : public FlashLine {
public:
    FlashOnPty() : FlashLine(Family::Classic) {}

    // A whole copy written as an updater writes it: the header, then the
    // code at byte offsets, up to five blocks a command. True when every
    // status is clean.
    bool writeCopy(std::uint32_t base, const Bytes &codeBytes)
    {
        // Needs write mode 1 already open. The header goes first, since code sent with no header
        // is refused (CodeWithoutHeader).
        bool clean = status(header(flashHeader(base, codeBytes))) == packet("10 43");
        // The code goes in chunks of 320 bytes, and the loop stops at the first status that is not
        // clean. For 1024 bytes the chunks start at 0, 320, 640 and 960, and the last is one
        // 64-byte block.
        for (std::size_t at = 0; clean && at < codeBytes.size(); at += 5 * 64) {
            const Bytes chunk(codeBytes.begin() + std::ptrdiff_t(at),
                              codeBytes.begin() + std::ptrdiff_t(std::min(codeBytes.size(), at + 5 * 64)));
            clean = status(code(std::uint16_t(at), chunk)) == packet("10 42");
        }
        return clean;
    }

    std::string get(const std::string &key)
    {
        std::string error;
        // A key stateValue cannot read yields its error in parentheses, so a failing expectation
        // shows why instead of an empty value.
        return stateValue(model, key, &error).value_or("(" + error + ")");
    }
};

// --- What each write mode allows ------------------------------------------------

struct Exchange {
    std::vector<Bytes> packets;
    // The expected status as text for packet(); any error bytes after the two-byte status mark a
    // refusal.
    std::string status;
};

struct RuleCase {
    const char *name;
    std::vector<Exchange> exchanges;
    // Judges the flash by comparing the model's state from before the exchanges with the state
    // after them.
    std::function<bool(const ReceiverState &before, const ReceiverState &after)> flashAfter;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const RuleCase &c, std::ostream *out) { *out << c.name; }

class FlashRules : public FlashOnPty, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FlashRules, ExchangeByExchange)
{
    // Taken after SetUp, so it is the freshly started receiver's state.
    const ReceiverState before = model.state();
    for (const Exchange &e : GetParam().exchanges)
        EXPECT_EQ(status(e.packets), packet(e.status)) << describe(e.packets).substr(0, 60);
    EXPECT_TRUE(GetParam().flashAfter(before, model.state()));
    // Whatever the receiver refuses, it also logs.
    const bool refused = std::any_of(GetParam().exchanges.begin(), GetParam().exchanges.end(),
                                     [](const Exchange &e) { return e.status.size() > 5; });
    // Each refused exchange must log a problem, and a case with no refusal must log none.
    EXPECT_EQ(!model.problems().empty(), refused);
}

using State = const ReceiverState &;
bool flashUnchanged(State before, State after)
{
    // Boot loader, last 256 bytes and both copies are compared byte for byte; configuration
    // sectors are compared only by whether any exist.
    return before.flash.bootLoader == after.flash.bootLoader && before.flash.last256 == after.flash.last256
        && before.flash.configurationSectors.empty() == after.flash.configurationSectors.empty()
        && before.flash.copies[0].header == after.flash.copies[0].header
        && before.flash.copies[0].code == after.flash.copies[0].code
        && before.flash.copies[1].header == after.flash.copies[1].header
        && before.flash.copies[1].code == after.flash.copies[1].code;
}
bool bootSectorZeroIs(State after, const Bytes &block)
{
    // Compares only the first block.size() bytes of the boot loader.
    return std::equal(block.begin(), block.end(), after.flash.bootLoader.begin());
}

// kBlock is one 64-byte block and kCode is two blocks.
const Bytes kBlock = filled(64, 1);
const Bytes kCode = filled(128, 9);

INSTANTIATE_TEST_SUITE_P(
    WriteModes, FlashRules,
    ::testing::Values(
        RuleCase{"SectorWithoutWriteMode", {{sector(0, kBlock), "10 82 06 00"}}, flashUnchanged},
        RuleCase{"SectorWithModeOneOnly", {{writeMode(1), "10 40"}, {sector(0, kBlock), "10 82 06 00"}}, flashUnchanged},
        RuleCase{"ModeTwoWithoutModeOne", {{writeMode(2), "10 40 06 00"}, {sector(0, kBlock), "10 82 06 00"}},
                 flashUnchanged},
        RuleCase{"SectorWithModesOneAndTwo",
                 {{writeMode(1), "10 40"}, {writeMode(2), "10 40"}, {sector(0, kBlock), "10 82"}},
                 [](State, State after) { return bootSectorZeroIs(after, kBlock) && !after.flash.sectorArmed; }},
        RuleCase{"ModeTwoArmsOneSectorOnly",
                 {{writeMode(1), "10 40"},
                  {writeMode(2), "10 40"},
                  {sector(0, kBlock), "10 82"},
                  {sector(64, kBlock), "10 82 06 00"}},
                 [](State before, State after) {
                     // The second block must be unchanged: the second sector write was refused,
                     // because mode 2 armed only one write.
                     return bootSectorZeroIs(after, kBlock)
                         && std::equal(after.flash.bootLoader.begin() + 64, after.flash.bootLoader.begin() + 128,
                                       before.flash.bootLoader.begin() + 64);
                 }},
        RuleCase{"ModeZeroCloses",
                 {{writeMode(1), "10 40"}, {writeMode(0), "10 40"}, {header(flashHeader(kCopyTwoBase, kCode)), "10 43 06 00"}},
                 flashUnchanged},
        RuleCase{"NoSuchMode", {{writeMode(3), "10 40 04 00"}}, [](State, State after) { return !after.flash.writingOpen; }},
        RuleCase{"WrongKey",
                 {{{packet("01 40 6b 54 6f 76 6f 01")}, "10 40 02 00"}, {header(flashHeader(kCopyTwoBase, kCode)), "10 43 06 00"}},
                 flashUnchanged},
        RuleCase{"SectorSumWrong",
                 {{writeMode(1), "10 40"}, {writeMode(2), "10 40"}, {sector(0, kBlock, 1), "10 82 03 00"}},
                 flashUnchanged},
        RuleCase{"SectorInACopy",
                 {{writeMode(1), "10 40"}, {writeMode(2), "10 40"}, {sector(kCopyOneBase, kBlock), "10 82 04 00"}},
                 flashUnchanged},
        RuleCase{"SectorOffItsBoundary",
                 {{writeMode(1), "10 40"}, {writeMode(2), "10 40"}, {sector(0x20, kBlock), "10 82 04 00"}},
                 flashUnchanged},
        RuleCase{"SectorWhereNoFlashIs",
                 {{writeMode(1), "10 40"}, {writeMode(2), "10 40"}, {sector(0x50000, kBlock), "10 82 04 00"}},
                 flashUnchanged},
        RuleCase{"HeaderWithoutWriteMode", {{header(flashHeader(kCopyTwoBase, kCode)), "10 43 06 00"}}, flashUnchanged},
        RuleCase{"HeaderSumWrong",
                 {{writeMode(1), "10 40"}, {header(flashHeader(kCopyTwoBase, kCode), -1), "10 43 03 00"}},
                 flashUnchanged},
        RuleCase{"HeaderNamingNoCopy",
                 {{writeMode(1), "10 40"}, {header(flashHeader(kCopyTwoBase + 64, kCode)), "10 43 07 00"}},
                 flashUnchanged},
        RuleCase{"CodeWithoutWriteMode", {{code(0, kCode), "10 42 06 00"}}, flashUnchanged},
        RuleCase{"CodeWithoutHeader", {{writeMode(1), "10 40"}, {code(0, kCode), "10 42 07 00"}}, flashUnchanged},
        RuleCase{"CodeSumWrong",
                 {{writeMode(1), "10 40"},
                  {header(flashHeader(kCopyTwoBase, kCode)), "10 43"},
                  {code(0, kCode, 5), "10 42 03 00"}},
                 [](State, State after) { return after.flash.copies[1].codeLength == 0; }},
        RuleCase{"CodeOfSixBlocks",
                 {{writeMode(1), "10 40"},
                  {header(flashHeader(kCopyTwoBase, kCode)), "10 43"},
                  {code(0, filled(6 * 64, 0)), "10 42 04 00"}},
                 [](State, State after) { return after.flash.copies[1].codeLength == 0; }},
        RuleCase{"CodePastTheCopy",
                 {{writeMode(1), "10 40"},
                  {header(flashHeader(kCopyTwoBase, kCode)), "10 43"},
                  {code(0xFFC0, kCode), "10 42 04 00"}},
                 [](State, State after) { return after.flash.copies[1].codeLength == 0; }},
        RuleCase{"SerialNumberWithoutWriteMode", {{withData(packet("01 41"), filled(28, 0)), "10 41 06 00"}},
                 [](State before, State after) { return before.serialNumber == after.serialNumber; }},
        RuleCase{"SerialNumberReset", {{writeMode(1), "10 40"}, {withData(packet("01 41"), Bytes(28, 0)), "10 41"}},
                 [](State, State after) {
                     // Twenty-eight zero bytes sent under mode 1 leave the serial number all
                     // zeros.
                     return std::all_of(after.serialNumber.begin(), after.serialNumber.end(), [](auto b) { return !b; });
                 }}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Sectors ---------------------------------------------------------------------

TEST_F(FlashOnPty, SectorsLandInTheBootLoaderTheLastBlockAndTheConfiguration)
{
    // Written to both configuration addresses; the two must read back alike.
    Bytes marker(64, 0);
    marker[0] = 0x6A;
    marker[1] = 0xC0;
    // Written at 0x7F00 in four blocks, so the sector at 0x7FC0 carries these two marker bytes at
    // the very end.
    Bytes last(256, 0);
    last[254] = 0x12;
    last[255] = 0x34;
    const Bytes boot = filled(3 * 64, 0x55);
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    const auto write = [&](std::uint32_t address, const Bytes &block) {
        // Mode 2 is sent again before every sector, because it arms only one sector write.
        return status(writeMode(2)) == packet("10 40") && status(sector(address, block)) == packet("10 82");
    };
    for (std::uint32_t address : {0xF0000u, 0xFFF00u})
        EXPECT_TRUE(write(address, marker)) << address;
    for (std::uint32_t at = 0; at < boot.size(); at += 64)
        EXPECT_TRUE(write(at, Bytes(boot.begin() + at, boot.begin() + at + 64)));
    for (std::uint32_t at = 0; at < 256; at += 64)
        EXPECT_TRUE(write(0x7F00 + at, Bytes(last.begin() + at, last.begin() + at + 64)));

    const FlashState flash = model.state().flash;
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), flash.bootLoader.begin()));
    // Only 192 bytes are written, but the boot loader still reports 1024 bytes.
    EXPECT_EQ(get("boot-loader.size"), "1024") << "the made-up boot loader reaches further";
    EXPECT_EQ(Bytes(flash.last256.begin(), flash.last256.end()), last);
    EXPECT_EQ(get("flash.0xF0000"), get("flash.0xFFF00"));
    EXPECT_TRUE(get("flash.0xFFF00").starts_with("6a c0 00 00 00"));
    // 0xFFEC0 is never written, so it must read as erased.
    EXPECT_TRUE(get("flash.0xFFEC0").starts_with("ff ff")) << "an unwritten configuration sector is erased";
    EXPECT_TRUE(model.problems().empty());
}

// --- Copies, headers and restarts ----------------------------------------------------

TEST_F(FlashOnPty, CopyWrittenByHeaderAndCodeRunsAfterARestart)
{
    // 1000 bytes of image, sent and summed as 16 whole blocks, the last zero-padded.
    Bytes image = filled(1000, 3);
    // Padded to 1024 bytes before the header is made, so the header's sums cover the zero padding
    // too.
    image.resize(1024, 0);
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    // This is 16 blocks, sent in chunks of 5, 5, 5 and 1.
    ASSERT_TRUE(writeCopy(kCopyTwoBase, image));
    EXPECT_EQ(get("copy2"), "valid");
    EXPECT_EQ(get("copy2.size"), "1024");
    const FirmwareCopy copy = model.state().flash.copies[1];
    EXPECT_TRUE(std::equal(image.begin(), image.end(), copy.code.begin()));
    EXPECT_EQ(Bytes(copy.header.begin(), copy.header.end()), flashHeader(kCopyTwoBase, image));

    // Restarting into copy 2 returns 0x22, which shows the new copy runs.
    EXPECT_EQ(restartInto(2), 0x22);
    EXPECT_EQ(get("flash-writing"), "closed") << "a restart closes flash writing";
    // Now copy 1 is the one not running, and the one described.
    EXPECT_EQ(host.exchange({packet("01 09")}, 2), packets({"11 00 02 07 01 00 04 06", "10 09"}));
    EXPECT_TRUE(model.problems().empty());
}

// The receiver is running copy 1 when it rewrites copy 1. The header's base alone decides the
// target; 320 bytes land in copy 1, and copy 2 keeps its size of 4096.
TEST_F(FlashOnPty, HeaderNamesItsCopyWhicheverRuns)
{
    // The receiver runs copy 1 and rewrites copy 1 all the same.
    const Bytes image = filled(5 * 64, 0x11);
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_TRUE(writeCopy(kCopyOneBase, image));
    EXPECT_EQ(model.state().flash.copies[0].codeLength, image.size());
    EXPECT_EQ(get("copy2.size"), "4096") << "copy 2 untouched";
    EXPECT_EQ(restartInto(1), 0x11);
}

struct BrokenCopyCase {
    const char *name;
    // Runs after write mode 1 is open and must leave copy 2 reading "invalid: ".
    std::function<void(FlashOnPty &)> write;  // with flash writing open
};

void PrintTo(const BrokenCopyCase &c, std::ostream *out) { *out << c.name; }

class CopiesThatDoNotRun : public FlashOnPty, public ::testing::WithParamInterface<BrokenCopyCase> {};

TEST_P(CopiesThatDoNotRun, StartTheOtherCopyOrLeaveTheReceiverInItsBootLoader)
{
    // Each broken copy is tried under both settings of brokenCopyStart. OtherCopy falls back to
    // copy 1 (0x11) and logs it. BootLoader stays in the boot loader (0x00) and gives its reason.
    // A valid copy 2 written afterwards runs again.
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    GetParam().write(*this);
    EXPECT_TRUE(get("copy2").starts_with("invalid: ")) << get("copy2");
    // A boot loader that falls back starts copy 1, which runs.
    model.modify([](ReceiverState &s) { s.brokenCopyStart = ReceiverState::BrokenCopyStart::OtherCopy; });
    EXPECT_EQ(restartInto(2), 0x11);
    EXPECT_EQ(get("boot-loader-reason"), "");
    ASSERT_FALSE(model.problems().empty());
    EXPECT_TRUE(model.problems().back().find("restarted in copy 1") != std::string::npos) << model.problems().back();
    model.modify([](ReceiverState &s) { s.brokenCopyStart = ReceiverState::BrokenCopyStart::BootLoader; });
    EXPECT_EQ(restartInto(2), 0x00);
    // Both restarts count.
    EXPECT_EQ(model.state().restarts, 2u);
    // substr(9) drops the nine-character "invalid: " prefix, so the reason must be the same text
    // that copy2 reports.
    EXPECT_EQ(get("boot-loader-reason"), get("copy2").substr(9));
    ASSERT_FALSE(model.problems().empty());
    EXPECT_TRUE(model.problems().back().find("boot loader") != std::string::npos) << model.problems().back();
    // In its boot loader the receiver describes copy 2, and a valid copy 2 takes it out.
    EXPECT_EQ(host.exchange({packet("01 09")}, 2), packets({"11 00 08 07 01 00 04 06", "10 09"}));
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_TRUE(writeCopy(kCopyTwoBase, filled(128, 1)));
    EXPECT_EQ(restartInto(2), 0x22);
    EXPECT_EQ(get("boot-loader-reason"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Restarts, CopiesThatDoNotRun,
    ::testing::Values(
        // The sums are over 1000 bytes of data; what fills the last block
        // after them is not zero padding.
        BrokenCopyCase{"BytesOtherThanPaddingAfterTheData",
                       [](FlashOnPty &t) {
                           // The header sums cover only these 1000 bytes, while the code sent
                           // fills the rest of the last block with 0x55.
                           Bytes image = filled(1000, 3);
                           const Bytes sent = [&] {
                               Bytes padded = image;
                               padded.resize(1024, 0x55);
                               return padded;
                           }();
                           ASSERT_EQ(t.status(header(flashHeader(kCopyTwoBase, image))), packet("10 43"));
                           // Four blocks (256 bytes) a command; each is accepted, and the copy
                           // fails only when it is checked at restart.
                           for (std::size_t at = 0; at < sent.size(); at += 256)
                               ASSERT_EQ(t.status(code(std::uint16_t(at), Bytes(sent.begin() + at, sent.begin() + at + 256))),
                                         packet("10 42"));
                       }},
        BrokenCopyCase{"CodeCutShort",
                       [](FlashOnPty &t) {
                           // The header sums 640 bytes, but only the first 320 are sent.
                           const Bytes image = filled(640, 3);
                           ASSERT_EQ(t.status(header(flashHeader(kCopyTwoBase, image))), packet("10 43"));
                           ASSERT_EQ(t.status(code(0, Bytes(image.begin(), image.begin() + 320))), packet("10 42"));
                       }},
        BrokenCopyCase{"HeaderAlone",
                       [](FlashOnPty &t) {
                           ASSERT_EQ(t.status(header(flashHeader(kCopyTwoBase, kCode))), packet("10 43"));
                       }},
        BrokenCopyCase{"CodeChangedAfterwards",
                       [](FlashOnPty &t) {
                           // A valid copy whose second block is then overwritten with zeros, so
                           // the header's sums no longer match the code.
                           ASSERT_TRUE(t.writeCopy(kCopyTwoBase, kCode));
                           ASSERT_EQ(t.status(code(64, filled(64, 0))), packet("10 42"));
                       }},
        BrokenCopyCase{"HeaderOfTheOtherCopyBase",
                       [](FlashOnPty &t) {
                           // Set straight in the state: a header naming copy 1 sitting in copy 2.
                           ASSERT_TRUE(t.writeCopy(kCopyTwoBase, kCode));
                           std::string error;
                           Bytes h = flashHeader(kCopyOneBase, kCode);
                           std::string text;
                           for (auto b : h) {
                               char pair[4];
                               // Four chars hold two hex digits and the terminating NUL. The
                               // header is set through the state key, since over the line a header
                               // naming copy 1 would land in copy 1.
                               std::snprintf(pair, sizeof pair, "%02x", b);
                               text += pair;
                           }
                           ASSERT_TRUE(setStateValue(t.model, "copy2.header", text, &error)) << error;
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

struct BlockAddressCase {
    std::uint8_t major, minor, byte3;
    // 128 means address 2 was read as block number 2; 2 means it was read as a byte offset.
    std::size_t offset;  // where code sent with address 2 lands
};

class CodeAddresses : public FlashOnPty, public ::testing::WithParamInterface<BlockAddressCase> {};

// Only version 30.0 with byte3 27 reads the code address as a block number. Raising either the
// minor version or byte3 by one, or using version 72, makes it a byte offset. codeLength is the
// end of the block written.
TEST_P(CodeAddresses, AreBlockNumbersOnlyOnEarlyFirmware)
{
    model.modify([](ReceiverState &s) {
        s.version.major = GetParam().major;
        s.version.minor = GetParam().minor;
        s.version.byte3 = GetParam().byte3;
    });
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_EQ(status(header(flashHeader(kCopyTwoBase, kCode))), packet("10 43"));
    ASSERT_EQ(status(code(2, kBlock)), packet("10 42"));
    const FirmwareCopy copy = model.state().flash.copies[1];
    EXPECT_EQ(copy.codeLength, GetParam().offset + 64);
    EXPECT_TRUE(std::equal(kBlock.begin(), kBlock.end(), copy.code.begin() + GetParam().offset));
}

INSTANTIATE_TEST_SUITE_P(Firmware, CodeAddresses,
                         ::testing::Values(BlockAddressCase{30, 0, 27, 128}, BlockAddressCase{30, 0, 28, 2},
                                           BlockAddressCase{30, 1, 27, 2}, BlockAddressCase{72, 3, 1, 2}),
                         [](const auto &info) {
                             return "Version" + std::to_string(info.param.major) + "_" + std::to_string(info.param.minor)
                                 + "Byte" + std::to_string(info.param.byte3);
                         });

// --- Flash information -------------------------------------------------------------

struct InfoCase {
    // runningCopy 0 is described like 1: the information is about copy 2.
    std::uint8_t running;
    std::uint8_t shift;
    std::string reply;
};

class FlashInformation : public FlashOnPty, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(FlashInformation, DescribesTheCopyNotRunning)
{
    model.modify([](ReceiverState &s) {
        s.version.runningCopy = GetParam().running;
        s.flash.infoShift = GetParam().shift;
        // Shows up little-endian at bytes 3 and 4 of the reply as "0b 0a".
        s.flash.layoutId = 0x0A0B;
    });
    EXPECT_EQ(host.exchange({packet("01 09")}, 2), packets({GetParam().reply, "10 09"}));
}

INSTANTIATE_TEST_SUITE_P(Copies, FlashInformation,
                         ::testing::Values(InfoCase{1, 6, "11 00 08 0b 0a 00 04 06"}, InfoCase{2, 6, "11 00 02 0b 0a 00 04 06"},
                                           InfoCase{0, 6, "11 00 08 0b 0a 00 04 06"}, InfoCase{2, 8, "11 80 00 0b 0a 00 01 08"}));

// --- Faults at the host's Nth command ---------------------------------------------------

TEST_F(FlashOnPty, HostCommandsAreCountedNotTheirData)
{
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_EQ(status(header(flashHeader(kCopyTwoBase, kCode))), packet("10 43"));
    // Three commands are counted, though the header brought data packets as well.
    ASSERT_EQ(status({packet("01 01")}), packet("10 01"));
    EXPECT_EQ(get("host-commands"), "3");
}

TEST_F(FlashOnPty, LinkDroppedBeforeTheNthCommandLeavesItUndone)
{
    // Fires when the second command, the header, arrives: the link drops first and the header is
    // never applied.
    model.injectFault(*parseFault("@2:drop-before"));
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_TRUE(host.send(header(flashHeader(kCopyTwoBase, kCode))));
    EXPECT_TRUE(host.waitForHangUp(3000ms));
    // The restart after the drop shows as link generation 2.
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 5000ms));
    ASSERT_TRUE(host.openWithin(receiver.devicePath(), 5000ms));
    EXPECT_EQ(get("copy2"), "valid") << "the header never came";
    EXPECT_EQ(get("flash-writing"), "closed") << "the receiver restarted";
    // Byte 5 of the version reply is 0x11: the receiver is back in copy 1, the copy it ran.
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x11) << "in the copy it ran";
    EXPECT_EQ(get("link-drops"), "1");
}

TEST_F(FlashOnPty, LinkDroppedAfterTheNthCommandKeepsItDone)
{
    // A header for the running copy, taken and answered; then the link drops
    // and the receiver restarts in copy 1, which no longer runs.
    model.injectFault(*parseFault("@2:drop-after"));
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    EXPECT_EQ(status(header(flashHeader(kCopyOneBase, kCode))), packet("10 43"));
    EXPECT_TRUE(host.waitForHangUp(3000ms));
    ASSERT_TRUE(receiver.waitForLinkGeneration(2, 5000ms));
    ASSERT_TRUE(host.openWithin(receiver.devicePath(), 5000ms));
    // With copy 1 broken, the restart lands in the boot loader (0x00).
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x00);
    EXPECT_EQ(get("boot-loader-reason"), "copy 1 has no code after its header");
}

TEST_F(FlashOnPty, NthWriteOfACodeRefusedOrAnsweredWithAnError)
{
    const Bytes image = filled(3 * 64, 5);
    ASSERT_EQ(status(writeMode(1)), packet("10 40"));
    ASSERT_EQ(status(header(flashHeader(kCopyTwoBase, image))), packet("10 43"));
    // "42#2" refuses the second code command with 09. "@6" counts every host command since the
    // start: mode, header, the first code command, the refused one and its resend make five, so
    // the code at 128 is the sixth.
    model.injectFault(*parseFault("42#2:refuse=9"));
    model.injectFault(*parseFault("@6:error=0x10"));
    const auto block = [&](std::size_t n) { return Bytes(image.begin() + 64 * n, image.begin() + 64 * (n + 1)); };
    EXPECT_EQ(status(code(0, block(0))), packet("10 42"));
    EXPECT_EQ(status(code(64, block(1))), packet("10 42 09 00"));
    EXPECT_EQ(model.state().flash.copies[1].codeLength, 64u) << "the refused block is not written";
    // Resending the refused block succeeds, because the "42#2" fault fired only once.
    EXPECT_EQ(status(code(64, block(1))), packet("10 42"));
    // Command 6: written all the same, but answered with an error.
    EXPECT_EQ(status(code(128, block(2))), packet("10 42 10 00"));
    // The block answered with an error is written anyway, so all three blocks are present and copy
    // 2 checks out.
    EXPECT_EQ(get("copy2"), "valid");
}

// --- The second family ---------------------------------------------------------------

constexpr std::uint32_t kOrlixBoot = 0x90000000;
// Second-family addresses are full 32-bit values, sent LE32 by write().
constexpr std::uint32_t kOrlixCopyOne = 0x90010000;
constexpr std::uint32_t kOrlixCopyTwo = 0x90020000;

class OrlixFlashOnPty : public FlashLine {
protected:
    OrlixFlashOnPty() : FlashLine(Family::Orlix) {}

    // The mode is appended as a decimal digit after "0", so this works only for modes 0 to 9.
    Bytes writeMode(std::uint8_t mode) { return status({packet("21 40 77 44 61 73 71 0" + std::to_string(mode), 64)}); }

    // One sector write of any length, after write modes 1 and 2.
    Bytes write(std::uint32_t address, const Bytes &bytes)
    {
        // Modes 1 and 2 are sent before every write, since mode 2 arms one sector write. An empty
        // result means either mode was refused.
        if (writeMode(1) != packet("30 40", 64) || writeMode(2) != packet("30 40", 64))
            return {};
        // The command holds the address at byte 2, the length at byte 6 and a 32-bit byte sum at
        // byte 10, all LE32. The data follows in 64-byte packets of type 0x22, each carrying 63
        // bytes.
        Bytes command = packet("21 82", 64);
        std::uint32_t sum = 0;
        for (auto b : bytes)
            sum += b;
        for (int i = 0; i < 4; ++i) {
            command[2 + i] = std::uint8_t(address >> (8 * i));
            command[6 + i] = std::uint8_t(bytes.size() >> (8 * i));
            command[10 + i] = std::uint8_t(sum >> (8 * i));
        }
        std::vector<Bytes> out{command};
        for (Bytes &p : dataPackets(bytes, 0x22, 64))
            out.push_back(p);
        return status(out);
    }

    // The second family sums LE16 words; an odd last byte is a word of its own.
    static Bytes header(std::uint32_t base, const Bytes &codeBytes)
    {
        Bytes h(56, 0x41);
        unsigned first = 0xBEAD, second = 0xCAFE;
        for (std::size_t at = 0; at < codeBytes.size(); at += 2) {
            // An odd last byte becomes a word whose high byte is zero. 1001 bytes give 501 words,
            // the last holding byte 1000 alone. Only the low 16 bits of each sum are kept.
            const unsigned word = codeBytes[at] | (at + 1 < codeBytes.size() ? codeBytes[at + 1] << 8 : 0);
            first += word;
            second += 0xFFFF - word;
        }
        for (int i = 0; i < 4; ++i)
            h.push_back(std::uint8_t(base >> (8 * i)));
        h.push_back(std::uint8_t(first >> 8));
        h.push_back(std::uint8_t(first));
        h.push_back(std::uint8_t(second >> 8));
        h.push_back(std::uint8_t(second));
        return h;
    }
};

TEST_F(OrlixFlashOnPty, WholeCopyInOneWriteRunsAfterARestart)
{
    const Bytes codeBytes = filled(1001, 0x21);  // an odd length
    // Header and code go in one write at the base of copy 2; the code starts right after the
    // 64-byte header.
    Bytes copy = header(kOrlixCopyTwo, codeBytes);
    copy.insert(copy.end(), codeBytes.begin(), codeBytes.end());
    EXPECT_EQ(write(kOrlixCopyTwo, copy), packet("30 82", 64));
    EXPECT_EQ(stateValue(model, "copy2", nullptr), "valid");
    EXPECT_EQ(restartInto(2), 0x22);
}

TEST_F(OrlixFlashOnPty, HeaderThenCodeInPieces)
{
    const Bytes codeBytes = filled(200, 0x05);
    // The header alone leaves copy 1 invalid, since its sums need code that is not there yet.
    EXPECT_EQ(write(kOrlixCopyOne, header(kOrlixCopyOne, codeBytes)), packet("30 82", 64));
    // base + 64 is where the code starts, just past the header. After 100 of the 200 bytes the
    // sums still fail.
    EXPECT_EQ(write(kOrlixCopyOne + 64, Bytes(codeBytes.begin(), codeBytes.begin() + 100)), packet("30 82", 64));
    EXPECT_TRUE(stateValue(model, "copy1", nullptr)->starts_with("invalid: the sums in the header of copy 1"));
    // The second piece starts at +164, right after the first 100 bytes; once it lands the sums
    // match.
    EXPECT_EQ(write(kOrlixCopyOne + 164, Bytes(codeBytes.begin() + 100, codeBytes.end())), packet("30 82", 64));
    EXPECT_EQ(stateValue(model, "copy1", nullptr), "valid");
}

TEST_F(OrlixFlashOnPty, WritesTheReceiverRefuses)
{
    const Bytes codeBytes = filled(64, 0);
    // A header naming copy 1 at the base of copy 2; a write into a header; no flash.
    EXPECT_EQ(write(kOrlixCopyTwo, header(kOrlixCopyOne, codeBytes)), packet("30 82 07 00", 64));
    EXPECT_EQ(write(kOrlixCopyTwo + 8, codeBytes), packet("30 82 04 00", 64));
    EXPECT_EQ(write(0x80000000, codeBytes), packet("30 82 04 00", 64));
    // A second sector write needs write mode 2 again.
    Bytes command = packet("21 82 00 00 00 90 01 00 00 00 07", 64);
    EXPECT_EQ(status({command, packet("22 07", 64)}), packet("30 82 06 00", 64));
    EXPECT_EQ(stateValue(model, "copy2", nullptr), "valid");
    EXPECT_EQ(model.problems().size(), 4u);
}

TEST_F(OrlixFlashOnPty, BootLoaderAndInformation)
{
    const Bytes boot = filled(3000, 0x77);
    EXPECT_EQ(write(kOrlixBoot, boot), packet("30 82", 64));
    // The second family reports the exact length written, 3000, where the classic boot loader
    // reports 1024.
    EXPECT_EQ(stateValue(model, "boot-loader.size", nullptr), "3000");
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), model.state().flash.bootLoader.begin()));
    // Copy 2 described while copy 1 runs.
    EXPECT_EQ(stateValue(model, "flash-info", nullptr),
              std::to_string(kOrlixCopyTwo) + ",263,65472," + std::to_string(kOrlixBoot) + ",65536,2");
}

TEST_F(OrlixFlashOnPty, InformationTurnsToTheRunningCopyOnceTheOtherIsRewritten)
{
    // Running from RAM, the second family describes the copy its next load
    // is to go to: the other copy, then, once that has a new header, its own.
    const auto described = [this] { return stateValue(model, "flash-info", nullptr)->substr(0, 10); };
    EXPECT_EQ(described(), std::to_string(kOrlixCopyTwo));
    const Bytes codeBytes = filled(128, 0x3C);
    Bytes copy = header(kOrlixCopyTwo, codeBytes);
    copy.insert(copy.end(), codeBytes.begin(), codeBytes.end());
    EXPECT_EQ(write(kOrlixCopyTwo, copy), packet("30 82", 64));
    EXPECT_EQ(described(), std::to_string(kOrlixCopyOne));
    EXPECT_EQ(restartInto(1), 0x11);
    EXPECT_EQ(described(), std::to_string(kOrlixCopyTwo)) << "a restart starts afresh";
}

} // namespace
