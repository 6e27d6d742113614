// The pod functions on receivers plugged into USB: a receiver's Bluetooth
// settings read and written through its module in each dialect, a dongle's
// address and version, and no receiver of theirs found.
#include "emulatedusb.h"
#include "podinfo.h"

#include <cstring>
#include <utility>

namespace {

using namespace skrib;
using namespace skrib::test;
using sim::module::Dialect;

constexpr std::uint16_t kPodProduct = 0x1320, kDongleProduct = 0x1313;

class PodTest : public UsbTest {
protected:
    // A pod whose firmware version stands for the module's dialect, as the
    // library tells them apart.
    sim::ReceiverModel &podWith(Dialect dialect)
    {
        sim::ReceiverModel &model = plugIn(kPodProduct);
        model.modify([dialect](sim::ReceiverState &s) {
            s.version.major = dialect == Dialect::Legacy ? 50 : 72;
            s.version.minor = dialect == Dialect::BlueGiga ? 5 : dialect == Dialect::RN41 ? 3 : 0;
        });
        return model;
    }
};

struct ReadCase {
    const char *name;
    Dialect dialect;
    const char *address;  // empty: the module does not tell
    bool discoverable;    // false also where the module does not tell
    int securityMode;
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class PodRead : public PodTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(PodRead, GetPodInformationReadsWhatTheModuleHolds)
{
    sim::ReceiverModel &model = podWith(GetParam().dialect);
    model.modify([](sim::ReceiverState &s) {
        s.module.name = "Room 12";
        s.module.pageMode = 3;  // BlueGiga: discoverable
        s.module.pin = "1234";  // BlueGiga: an AUTH line with it
        s.module.securityMode = 1;  // legacy: L1
    });
    CMDHAND_POD_INFOstruct info{};
    ASSERT_EQ(GetPodInformation(&info), kPodDone);
    EXPECT_EQ(info.kind, 0);
    EXPECT_STREQ(info.address, GetParam().address);
    EXPECT_EQ(info.discoverable, GetParam().discoverable);
    EXPECT_STREQ(info.friendlyName, "Room 12");
    EXPECT_EQ(info.securityMode, GetParam().securityMode);
    EXPECT_TRUE(model.problems().empty()) << model.problems().front();
}

INSTANTIATE_TEST_SUITE_P(Dialects, PodRead,
                         ::testing::Values(ReadCase{"BlueGiga", Dialect::BlueGiga, "00:07:80:5a:1b:2c", true, 3},
                                           ReadCase{"Rn41", Dialect::RN41, "", false, 0},
                                           ReadCase{"Legacy", Dialect::Legacy, "", true, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PodTest, SetPodInformationWritesNameDiscoverableAndPin)
{
    // The RN41 is always discoverable.
    for (const auto &[dialect, discoverable] :
         {std::pair{Dialect::BlueGiga, false}, std::pair{Dialect::RN41, true}, std::pair{Dialect::Legacy, false}}) {
        SCOPED_TRACE(int(dialect));
        sim::ReceiverModel &model = podWith(dialect);
        CMDHAND_POD_INFOstruct info{};
        std::strcpy(info.friendlyName, "Board 3");
        info.discoverable = false;
        std::strcpy(info.pin, "4711");
        ASSERT_EQ(SetPodInformation(&info), kPodDone);
        const sim::BluetoothModuleState module = model.state().module;
        EXPECT_EQ(module.name, "Board 3");
        EXPECT_EQ(dialect == Dialect::BlueGiga ? module.pageMode >= 3 : module.discoverable, discoverable);
        EXPECT_EQ(module.pin, "4711");
        EXPECT_TRUE(model.problems().empty()) << model.problems().front();
        receivers.clear();  // unplugged before the next one
        models.clear();
    }
}

TEST_F(PodTest, TheDonglesAddressAndVersionAndItsPairing)
{
    sim::ReceiverModel &model = plugIn(kDongleProduct);
    CMDHAND_POD_INFOstruct info{};
    ASSERT_EQ(GetDongleInformation(&info), kPodDone);
    EXPECT_EQ(info.kind, 1);
    EXPECT_STREQ(info.address, "00:1A:7D:DA:71:13");
    EXPECT_STREQ(info.friendlyName, "Skrib dongle 1.4.2");
    std::strcpy(info.address, "00:07:80:5a:1b:2c");
    EXPECT_EQ(PairPodDongle(&info), kPodDone);
    EXPECT_EQ(model.hostPackets().back(), (sim::Packet{0xa0, 0x01, 0x00, 0x07, 0x80, 0x5a, 0x1b, 0x2c}));
    std::strcpy(info.address, "not an address");
    EXPECT_EQ(PairPodDongle(&info), kPodAddressFailed);
    EXPECT_TRUE(model.problems().empty()) << model.problems().front();
}

TEST_F(PodTest, WithoutAReceiverOfTheirsEachSaysSo)
{
    plugIn(0x1312);  // a receiver without a module
    CMDHAND_POD_INFOstruct info{};
    EXPECT_EQ(GetPodInformation(&info), kPodNoReceiver);
    EXPECT_EQ(SetPodInformation(&info), kPodNoReceiver);
    EXPECT_EQ(GetDongleInformation(&info), kPodNoReceiver);
    EXPECT_EQ(PairPodDongle(&info), kPodNoReceiver);
}

} // namespace
