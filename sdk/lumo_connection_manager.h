// Builds connections from ports: the receiver found on USB, one over
// Bluetooth, or a recording to replay; a port it has no transport for (a
// serial line) gets none. It remembers which USB device paths are in use.
//
// Threads: instance() is first called before any concurrent use; the other
// calls take the manager's mutex.
#pragma once

#include "usb_device_list.h"
#include "WBApi.pb.h"

#include <map>
#include <mutex>
#include <string>

namespace vantor {

class LumoConnection;

class LumoConnectionManager {
public:
    static LumoConnectionManager &instance();

    void UpdateDeviceList();
    // A new connection to a receiver on the port asked for (caller owns it),
    // or null when the device is in use, there is none, or the SDK cannot
    // reach that kind of port by itself.
    LumoConnection *MakeConnection(const wbapi::Port &port);
    void CloseConnection(const wbapi::Port &port);

private:
    LumoConnectionManager();

    std::mutex mutex_;
    UsbDeviceList devices_;
    std::map<std::string, LumoConnection *> connections_;
};

} // namespace vantor
