#include "lumo_connection_manager.h"

#include "file_lumo_interface.h"
#include "lumo_connection.h"
#include "serial_lumo_interface.h"

namespace vantor {

LumoConnectionManager &LumoConnectionManager::instance()
{
    static LumoConnectionManager manager;
    return manager;
}

LumoConnectionManager::LumoConnectionManager()
{
    devices_.Update();
}

void LumoConnectionManager::UpdateDeviceList()
{
    std::lock_guard lock(mutex_);
    devices_.Update();
}

LumoConnection *LumoConnectionManager::MakeConnection(const wbapi::Port &port)
{
    std::lock_guard lock(mutex_);
    if (port.has_path() && connections_.count(port.path()))
        return nullptr;  // already in use
    switch (port.type()) {
    case wbapi::Port::FILE:
        return new LumoConnection(new FileLumoInterface(port.path()));
    case wbapi::Port::USB: {
        devices_.Update();
        if (devices_.IsEmpty())
            return nullptr;
        const std::string &path = devices_.paths().front();
        auto *connection = new LumoConnection(path);
        connections_[path] = connection;
        return connection;
    }
    case wbapi::Port::BLUETOOTH: {
        // The receiver at the port's address, else the first one nearby.
        LumoInterface *transport =
            port.has_path() ? new SerialLumoInterface(port.path()) : SerialLumoInterface::findSerialLumo();
        return transport ? new LumoConnection(transport) : nullptr;
    }
    default:
        // A serial line or a stitched board: the SDK has no transport of
        // its own for them (the caller hands the connection in); never a
        // receiver on another port.
        return nullptr;
    }
}

void LumoConnectionManager::CloseConnection(const wbapi::Port &port)
{
    std::lock_guard lock(mutex_);
    if (port.has_path())
        connections_.erase(port.path());
}

} // namespace vantor
