// The receiver's Bluetooth module through serial pass-through, against the
// simulated receiver's module in each dialect: every operation's bytes and
// answers, what each dialect refuses without sending, the ring, and the
// module lock free again after every operation.
#include "bluetoothmodule.h"
#include "simulatedreceiver.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace skrib;
using namespace skrib::test;
using Dialect = sim::module::Dialect;
using Module = CSkribBluetoothCommandHandler;

// The lock is free: no path kept it.
bool accessFree()
{
    // trylock fails while any holder still has RN41BGAccess; on success the lock is let go at
    // once, so the next row can take it.
    if (pthread_mutex_trylock(&RN41BGAccess) != 0)
        return false;
    pthread_mutex_unlock(&RN41BGAccess);
    return true;
}

class ModuleTest : public SimulatedReceiverTest {
protected:
    // A receiver whose firmware says it has that module, its module open.
    void open(Dialect dialect)
    {
        // The firmware version picks the module's dialect: 72.5 gives BlueGiga, 72.3 RN41 and 50.0
        // the legacy one.
        model.modify([dialect](sim::ReceiverState &s) {
            switch (dialect) {
            case Dialect::BlueGiga: s.version.major = 72, s.version.minor = 5; break;
            case Dialect::RN41: s.version.major = 72, s.version.minor = 3; break;
            case Dialect::Legacy: s.version.major = 50, s.version.minor = 0; break;
            }
        });
        handler->SetReplyTimeout(1000);
        // The module is built on the fixture's handler and port manager, and InitializeConnection
        // must succeed before any row runs.
        module = std::make_unique<Module>(handler.get(), pm.get());
        ASSERT_TRUE(module->InitializeConnection());
        // Clearing the log keeps what InitializeConnection sent out of the first row's sent().
        model.clearLog();
    }
    void TearDown() override
    {
        // Every test that opened a module checks here that CloseConnection succeeds and leaves
        // serial pass-through off (0) in the model.
        if (module) {
            EXPECT_TRUE(module->CloseConnection());
            EXPECT_EQ(model.state().serialPassthroughMode, 0) << "pass-through is off again";
        }
        // The module was built from handler.get() and pm.get(), which the base fixture owns, so it
        // goes before the base tear-down runs.
        module.reset();
        SimulatedReceiverTest::TearDown();
    }
    // What went to the module since the last look, as text.
    std::string sent()
    {
        std::string text;
        // Only host packets of type 0x01 with command 0x0E carry a byte to the module, one byte
        // each in packet[2]; WriteToSerial('x') in the command table goes out as 01 0e 78.
        for (const sim::Packet &packet : model.hostPackets())
            if (packet[0] == 0x01 && packet[1] == 0x0E)
                text += char(packet[2]);
        // Clearing after each look makes every call report only what went out since the previous
        // one, so each row sees just its own bytes.
        model.clearLog();
        return text;
    }

    std::unique_ptr<Module> module;
};

// One operation of the module, named for the failure message, with the text it must send.
struct Row {
    const char *name;
    std::function<bool(Module &, sim::ReceiverModel &)> run;  // the operation and its outcome
    // An empty string means the operation must send nothing at all.
    const char *sent;                                          // what the module was sent
};

// Each row is checked three ways: the operation's result, the text the module got, and the module
// lock free afterwards, so a path that leaves RN41BGAccess held fails at the row that did it.
void runRows(ModuleTest &test, Module &module, sim::ReceiverModel &model, const std::vector<Row> &rows,
             const std::function<std::string()> &sent)
{
    for (const Row &row : rows) {
        EXPECT_TRUE(row.run(module, model)) << row.name;
        EXPECT_EQ(sent(), row.sent) << row.name;
        EXPECT_TRUE(accessFree()) << row.name << " kept the module lock";
    }
    (void)test;
}

TEST_F(ModuleTest, BlueGigaSpeaksInSetLines)
{
    open(Dialect::BlueGiga);
    // Rows run in order on one module and build on each other: GetFriendlyName reads back the name
    // the first row set. GetDiscoverable and GetMACAddress each send a bare SET line, while
    // GetFriendlyName sends nothing and still finds the name.
    const std::vector<Row> rows = {
        {"SetFriendlyName", [](Module &m, sim::ReceiverModel &r) { return m.SetFriendlyName("Room 12") && r.state().module.name == "Room 12"; },
         "SET BT NAME Room 12\n"},
        {"SetDiscoverableOff",
         [](Module &m, sim::ReceiverModel &r) { return m.SetDiscoverable(false) && r.state().module.pageMode == 2; },
         "SET BT PAGEMODE 2 4000 1\n"},
        {"GetDiscoverable",
         [](Module &m, sim::ReceiverModel &) {
             bool on = true;
             return m.GetDiscoverable(&on) && !on;
         },
         "SET\n"},
        {"GetFriendlyNameFromTheListing",
         [](Module &m, sim::ReceiverModel &) {
             char name[Module::kMaxNameLength + 1] = {};
             return m.GetFriendlyName(name) && std::strcmp(name, "Room 12") == 0;
         },
         ""},
        {"GetMACAddress",
         [](Module &m, sim::ReceiverModel &) {
             unsigned char address[18] = {};
             return m.GetMACAddress(address) && std::strcmp(reinterpret_cast<char *>(address), "00:07:80:5a:1b:2c") == 0;
         },
         "SET\n"},
        {"SetPINCode", [](Module &m, sim::ReceiverModel &r) { return m.SetPINCode("4321") && r.state().module.pin == "4321"; },
         "SET BT AUTH * 4321\n"},
        {"SetSecurityModeZeroClearsThePin",
         [](Module &m, sim::ReceiverModel &r) { return m.SetSecurityMode(Module::SECURITY_MODE_0) && r.state().module.pin.empty(); },
         "SET BT AUTH *\n"},
        {"SetSecurityModeThreeSendsNothing", [](Module &m, sim::ReceiverModel &) { return m.SetSecurityMode(Module::SECURITY_MODE_3); },
         ""},
        {"NoCommandMode", [](Module &m, sim::ReceiverModel &) { return !m.EnterCommandMode() && !m.ExitCommandMode() && !m.Reboot(); },
         ""},
        {"NoConnectable",
         [](Module &m, sim::ReceiverModel &) {
             bool on = false;
             return !m.SetConnectable(true) && !m.GetConnectable(&on);
         },
         ""},
    };
    runRows(*this, *module, model, rows, [this] { return sent(); });
}

TEST_F(ModuleTest, BlueGigaPageModeSaysWhetherItIsDiscoverable)
{
    open(Dialect::BlueGiga);
    // Page modes 3 and 4 read as discoverable, 1 and 0 as not.
    for (const auto &[mode, discoverable] : {std::pair{3, true}, std::pair{4, true}, std::pair{1, false}, std::pair{0, false}}) {
        model.modify([mode](sim::ReceiverState &s) { s.module.pageMode = std::uint8_t(mode); });
        // on starts as the opposite of the expected answer, so a GetDiscoverable that leaves it
        // untouched fails.
        bool on = !discoverable;
        EXPECT_TRUE(module->GetDiscoverable(&on)) << mode;
        EXPECT_EQ(on, discoverable) << mode;
    }
}

TEST_F(ModuleTest, Rn41SpeaksInCommandMode)
{
    open(Dialect::RN41);
    // In this dialect GetFriendlyName sends $$$, GN and --- as three carriage-return lines, while
    // the set rows and GetConnectable send a single line each.
    const std::vector<Row> rows = {
        {"SetFriendlyName", [](Module &m, sim::ReceiverModel &r) { return m.SetFriendlyName("Room 7") && r.state().module.name == "Room 7"; },
         "SN,Room 7\r"},
        {"GetFriendlyName",
         [](Module &m, sim::ReceiverModel &) {
             char name[Module::kMaxNameLength + 1] = {};
             return m.GetFriendlyName(name) && std::strcmp(name, "Room 7") == 0;
         },
         "$$$\rGN\r---\r"},
        {"SetConnectableOff",
         [](Module &m, sim::ReceiverModel &r) { return m.SetConnectable(false) && !r.state().module.connectable; },
         "C0OFF\r"},
        {"GetConnectable",
         [](Module &m, sim::ReceiverModel &) {
             bool on = true;
             return m.GetConnectable(&on) && !on;
         },
         "?C0\r"},
        {"DiscoverableAlways",
         [](Module &m, sim::ReceiverModel &) {
             bool on = false;
             return m.SetDiscoverable(false) && m.GetDiscoverable(&on) && !on;  // untouched
         },
         ""},
        {"NoAddressNorSecurityMode",
         [](Module &m, sim::ReceiverModel &) {
             unsigned char address[18];
             Module::SECURITY_MODE mode;
             // Here the address and mode reads fail, yet setting mode 2 succeeds; the row's empty
             // text shows that none of the three reached the module.
             return !m.GetMACAddress(address) && !m.GetSecurityMode(mode) && m.SetSecurityMode(Module::SECURITY_MODE_2);
         },
         ""},
        {"SetPINCode", [](Module &m, sim::ReceiverModel &r) { return m.SetPINCode("1234") && r.state().module.pin == "1234"; },
         "SP,1234\r"},
        {"Reboot", [](Module &m, sim::ReceiverModel &r) { return m.Reboot() && r.state().module.reboots == 1; }, "R,1\r"},
    };
    runRows(*this, *module, model, rows, [this] { return sent(); });
}

TEST_F(ModuleTest, LegacySpeaksInShortCommands)
{
    open(Dialect::Legacy);
    // Legacy commands are short codes, with a question mark in front for reads: F0 and ?F0 for the
    // name, D0 and ?D0 for discoverable, L1 for security mode 2, S4 before the PIN.
    const std::vector<Row> rows = {
        {"QueryDevice", [](Module &m, sim::ReceiverModel &) { return m.QueryDevice(); }, "?\r"},
        {"SetFriendlyName", [](Module &m, sim::ReceiverModel &r) { return m.SetFriendlyName("Lab") && r.state().module.name == "Lab"; },
         "F0Lab\r"},
        {"GetFriendlyName",
         [](Module &m, sim::ReceiverModel &) {
             char name[Module::kMaxNameLength + 1] = {};
             return m.GetFriendlyName(name) && std::strcmp(name, "Lab") == 0;
         },
         "?F0\r"},
        {"SetDiscoverableOff",
         [](Module &m, sim::ReceiverModel &r) { return m.SetDiscoverable(false) && !r.state().module.discoverable; },
         "D0OFF\r"},
        {"GetDiscoverable",
         [](Module &m, sim::ReceiverModel &) {
             bool on = true;
             return m.GetDiscoverable(&on) && !on;
         },
         "?D0\r"},
        {"SetSecurityModeTwo", [](Module &m, sim::ReceiverModel &) { return m.SetSecurityMode(Module::SECURITY_MODE_2); }, "L1\r"},
        {"GetSecurityMode",
         [](Module &m, sim::ReceiverModel &) {
             Module::SECURITY_MODE mode = Module::SECURITY_MODE_0;
             return m.GetSecurityMode(mode) && mode == Module::SECURITY_MODE_2;
         },
         "?L\r"},
        {"SetSecurityModeFiveIsRefusedUnsent",
         [](Module &m, sim::ReceiverModel &) { return !m.SetSecurityMode(Module::SECURITY_MODE(5)); }, ""},
        {"SetPINCode", [](Module &m, sim::ReceiverModel &r) { return m.SetPINCode("0000") && r.state().module.pin == "0000"; },
         "S40000\r"},
        {"NoAddress",
         [](Module &m, sim::ReceiverModel &) {
             unsigned char address[18];
             return !m.GetMACAddress(address);
         },
         ""},
    };
    runRows(*this, *module, model, rows, [this] { return sent(); });
}

TEST_F(ModuleTest, ALegacyAnswerEndingInALineFeedFailsTheQuery)
{
    open(Dialect::Legacy);
    // With the module's answers ending in a line feed where a carriage return belongs, QueryDevice
    // must report failure and still let go of the module lock.
    sim::Fault fault;
    fault.target = sim::Fault::Target::Module;
    fault.kind = sim::FaultKind::LineFeedForReturn;
    model.injectFault(fault);
    EXPECT_FALSE(module->QueryDevice());
    EXPECT_TRUE(accessFree());
}

TEST_F(ModuleTest, ThreeHundredBytesThroughTheRingComeBackInOrder)
{
    open(Dialect::RN41);
    // Fifty packets of type 0x07 and length 6, 2 ms apart, carry the bytes 0 to 299 in order
    // (packet 3 carries 18 to 23), while the test thread is already reading.
    std::thread receiverSide([this] {
        for (int packet = 0; packet < 50; ++packet) {
            sim::Packet bytes{0x07, 6};
            for (int i = 0; i < 6; ++i)
                bytes.push_back(std::uint8_t(packet * 6 + i));
            receiver.sendUnsolicited(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    unsigned char got[300] = {};
    // The assertion below needs this one read to gather all 300 bytes across the fifty packets.
    const int count = module->ReadFromBluetoothModule(got, 300);
    receiverSide.join();
    ASSERT_EQ(count, 300);
    // got[i] == i for every i shows that no byte was lost, repeated or reordered on its way
    // through the ring.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(got[i], std::uint8_t(i)) << i;
}

} // namespace
