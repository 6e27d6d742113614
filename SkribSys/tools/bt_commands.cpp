// bt: the receiver's Bluetooth radio module, through the module handler, in
// whatever dialect the module speaks.
#include "bluetoothmodule.h"
#include "tool.h"

namespace skribsys::tool {

namespace {

using Module = CSkribBluetoothCommandHandler;

// For discoverable and connectable, only these two words are accepted as a setting.
bool isOnOff(const std::string &text) { return text == "on" || text == "off"; }

// Checks argument shapes before the module is contacted: "security 2" passes, while "security 4",
// "pin" with no code, or "address x" print usage. The mode parsed here is only range-checked; bt
// parses it again.
int checkBt(const std::vector<std::string> &args)
{
    if (args.empty())
        return usage("bt takes name, pin, discoverable, connectable, security, address or reboot");
    const std::string &what = args[0];
    const std::size_t more = args.size() - 1;
    long mode = 0;
    const bool fits = (what == "name" && more <= 1) || (what == "pin" && more == 1)
        || ((what == "discoverable" || what == "connectable") && (more == 0 || (more == 1 && isOnOff(args[1]))))
        || (what == "security" && (more == 0 || (more == 1 && parseNumber(args[1], mode) && mode >= 0 && mode <= 3)))
        || ((what == "address" || what == "reboot") && more == 0);
    return fits ? 0 : usage(("bt " + what + ": not understood").c_str());
}

// The module's failure: its own words, since no exchange error says it.
int moduleFailed(const Tool &tool, const std::string &what)
{
    // If the exchange itself failed, tool.failed reports that error. Otherwise the exchange
    // completed and the module refused, which only this message says.
    if (tool.handler.GetLastResult().error != kExchangeComplete)
        return tool.failed(("bt " + what).c_str());
    std::fprintf(err, "skribsys: bt %s: the Bluetooth module did not do it\n", what.c_str());
    return kExitFailed;
}

// Runs only after checkBt, so args[0] exists and pin always has its code.
int bt(Tool &tool)
{
    // The module answers through the receiver, a byte at a time and after
    // pauses of its own: seconds of silence otherwise.
    std::fprintf(err, "skribsys: bt %s: talking to the Bluetooth module, this takes a few seconds\n",
                 tool.args[0].c_str());
    // Flushed so the waiting notice shows before the slow exchange begins.
    std::fflush(err);
    Module module(&tool.handler, &tool.pm);
    // Nothing is sent when the connection to the module cannot be set up.
    if (!module.InitializeConnection())
        return tool.failed("bt");
    const std::string &what = tool.args[0];
    const bool setting = tool.args.size() > 1;
    bool done = false;
    if (what == "name") {
        // Zeroed, with one byte past the longest name, so the name is terminated even at full
        // length.
        char name[Module::kMaxNameLength + 1] = {};
        done = setting ? module.SetFriendlyName(tool.args[1].c_str()) : module.GetFriendlyName(name);
        if (done)
            tool.print("name", setting ? tool.args[1] : std::string(name));
    } else if (what == "pin") {
        done = module.SetPINCode(tool.args[1].c_str());
        if (done)
            tool.print("pin", "set");
    } else if (what == "discoverable" || what == "connectable") {
        const bool discoverable = what == "discoverable";
        // For a read, on starts false and the Get call overwrites it.
        bool on = setting && tool.args[1] == "on";
        if (setting)
            done = discoverable ? module.SetDiscoverable(on) : module.SetConnectable(on);
        else
            done = discoverable ? module.GetDiscoverable(&on) : module.GetConnectable(&on);
        if (done)
            tool.print(what.c_str(), on ? "on" : "off");
    } else if (what == "security") {
        Module::SECURITY_MODE mode = Module::SECURITY_MODE_0;
        if (setting) {
            long value = 0;
            // The parse result is ignored because checkBt already accepted only 0 to 3.
            parseNumber(tool.args[1], value);
            mode = Module::SECURITY_MODE(value);
            done = module.SetSecurityMode(mode);
        } else {
            done = module.GetSecurityMode(mode);
        }
        if (done)
            tool.print("security mode", static_cast<unsigned long>(mode));
    } else if (what == "address") {
        // Zeroed before the module writes it; it is printed as a C string.
        unsigned char address[18] = {};
        done = module.GetMACAddress(address);
        if (done)
            tool.print("address", reinterpret_cast<const char *>(address));
    } else if (what == "reboot") {
        done = module.Reboot();
        if (done)
            tool.print("reboot", "sent");
    }
    (void)module.CloseConnection();  // what was asked is done or not; the module is let go either way
    // A module that refused the command, or an exchange that failed, both give a nonzero exit.
    return done ? 0 : moduleFailed(tool, what);
}

} // namespace

// One command, bt, with checkBt run before bt.
const Commands &bluetoothCommands()
{
    static const Commands commands = {{"bt", {checkBt, bt}}};
    return commands;
}

} // namespace skribsys::tool
