// The Bluetooth receivers paired with this machine, as BlueZ knows them on
// the system bus: devices whose name is a receiver's. Asking BlueZ opens no
// link: a receiver's radio module takes one link at a time, and the pen
// driver service may hold it.
#pragma once

#include <string>
#include <vector>

namespace skribsys::tool {

struct PairedReceiver {
    std::string address;
    std::string name;
    bool connected = false;
};

// False, with why in one line, when BlueZ cannot be asked.
bool pairedReceivers(std::vector<PairedReceiver> &found, std::string &why);

} // namespace skribsys::tool
