#include "lumo_connection_manager.h"

#include "file_lumo_interface.h"
#include "lumo_connection.h"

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
    devices_.Update();
    if (port.has_path() && connections_.count(port.path()))
        return nullptr;  // already in use
    if (port.type() == wbapi::Port::FILE)
        return new LumoConnection(new FileLumoInterface(port.path()));
    if (devices_.IsEmpty())
        return nullptr;
    const std::string &path = devices_.paths().front();
    auto *connection = new LumoConnection(path);
    connections_[path] = connection;
    return connection;
}

void LumoConnectionManager::CloseConnection(const wbapi::Port &port)
{
    std::lock_guard lock(mutex_);
    if (port.has_path())
        connections_.erase(port.path());
}

} // namespace vantor
