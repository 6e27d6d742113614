// Builds connections from ports: the receiver found on USB, or a recording
// to replay. It remembers which device paths are in use.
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
    // A new connection (caller owns it), or null when the device is in use
    // or there is none.
    LumoConnection *MakeConnection(const wbapi::Port &port);
    void CloseConnection(const wbapi::Port &port);

private:
    LumoConnectionManager();

    std::mutex mutex_;
    UsbDeviceList devices_;
    std::map<std::string, LumoConnection *> connections_;
};

} // namespace vantor
