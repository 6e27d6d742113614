#include "lumo_connection.h"

#include "hid_lumo_interface.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>

namespace vantor {

namespace {
constexpr auto kIdleReadPause = std::chrono::milliseconds(10);
} // namespace

LumoConnection::LumoConnection(const std::string &path) : interface_(std::make_unique<HidLumoInterface>(path)) {}

LumoConnection::LumoConnection(LumoInterface *interface) : interface_(interface) {}

LumoConnection::~LumoConnection()
{
    Disconnect();
    ReleaseThread();
    interface_.reset();
    // Events that delete themselves do so when cancelled; the others belong
    // to their requesters.
    std::list<unsigned char> types;
    for (const auto &[type, event] : type_table_)
        types.push_back(type);
    CancelLocked(types);
}

void LumoConnection::ReleaseThread()
{
    if (!read_thread_.joinable())
        return;
    if (read_thread_.get_id() == std::this_thread::get_id())
        read_thread_.detach();
    else
        read_thread_.join();
}

bool LumoConnection::Connect()
{
    // An earlier read thread is stopped and gone before the transport opens
    // again: a live one through the disconnect, one that ended on its own
    // through the join, so none can close what this connect opens.
    Disconnect();
    ReleaseThread();
    std::unique_lock lock(connection_mutex_);
    if (!interface_->Connect()) {
        std::fprintf(stderr, "couldn't connect to device\n");
        return false;
    }
    exiting_ = false;
    // The thread starts reading once read_thread_ holds it, so what it does
    // with read_thread_ (a disconnect of its own) sees the finished object,
    // and once the mutex is free, which it would take for a disconnect
    // under way.
    std::promise<void> assigned;
    read_thread_ = std::thread([this, ready = assigned.get_future()]() mutable {
        ready.wait();
        ReadThread();
    });
    lock.unlock();
    assigned.set_value();
    // The transport is open and being read. (Asking it again here would race
    // with a read thread that has already reached the end of a short
    // recording and closed it.)
    return true;
}

void LumoConnection::Disconnect()
{
    std::lock_guard lock(connection_mutex_);
    // The read thread notices the held mutex at its next read (reads wait
    // at most a short while, or are woken) and ends. One that is ending on
    // its own closes the transport itself, under this mutex, so the two
    // never overlap.
    if (!exiting_ && read_thread_.joinable() && read_thread_.get_id() != std::this_thread::get_id()) {
        interface_->Interrupt();
        read_thread_.join();
    }
    interface_->Disconnect();
}

bool LumoConnection::IsConnected()
{
    return interface_->IsConnected();
}

std::string LumoConnection::DevicePath()
{
    return interface_->DevicePath();
}

bool LumoConnection::WriteToSkrib(const PacketBuffer &bytes)
{
    for (int offset = 0; offset < bytes.size(); offset += kPacketSize) {
        const int chunk = std::min(kPacketSize, bytes.size() - offset);
        unsigned char packet[kPacketSize] = {};
        std::memcpy(packet, bytes.data() + offset, std::size_t(chunk));
        Packet outgoing;
        outgoing.set_data(packet, kPacketSize);
        if (interface_->WritePacket(outgoing) < chunk)
            return false;
    }
    return true;
}

bool LumoConnection::SetPacketOutput(PacketOutputStream *stream)
{
    std::lock_guard lock(data_mutex_);
    output_.reset(stream);
    if (output_ && !output_->OpenStream()) {
        output_.reset();  // nothing is recorded; the packets go on
        return false;
    }
    return true;
}

bool LumoConnection::RequestData(unsigned char type, PacketEvent *event)
{
    return RequestData(std::list<unsigned char>{type}, event);
}

bool LumoConnection::RequestData(const std::list<unsigned char> &types, PacketEvent *event)
{
    std::lock_guard lock(data_mutex_);
    for (unsigned char type : types)
        if (type_table_.count(type))
            return false;
    for (unsigned char type : types)
        type_table_[type] = event;
    return true;
}

bool LumoConnection::CancelDataRequest(unsigned char type)
{
    return CancelDataRequest(std::list<unsigned char>{type});
}

bool LumoConnection::CancelDataRequest(const std::list<unsigned char> &types)
{
    std::lock_guard lock(data_mutex_);
    CancelLocked(types);
    return true;
}

void LumoConnection::CancelLocked(const std::list<unsigned char> &types)
{
    for (unsigned char type : types) {
        const auto entry = type_table_.find(type);
        if (entry == type_table_.end())
            continue;
        PacketEvent *event = entry->second;
        if (event->auto_delete) {
            for (unsigned char own : event->types)
                type_table_.erase(own);
            type_table_.erase(type);
            delete event;
        } else {
            type_table_.erase(entry);
        }
    }
}

bool LumoConnection::SetDataCallbackFunction(unsigned char type, ConnectionCallback callback, PacketBuffer *buffer)
{
    return SetDataCallbackFunction(std::list<unsigned char>{type}, std::move(callback), buffer);
}

bool LumoConnection::SetDataCallbackFunction(const std::list<unsigned char> &types, ConnectionCallback callback,
                                             PacketBuffer *buffer)
{
    auto *event = new PacketEvent;
    event->buffer = buffer;
    event->callback = std::move(callback);
    event->types = types;
    event->auto_delete = true;
    if (RequestData(types, event))
        return true;
    delete event;
    return false;
}

bool LumoConnection::SetDisconnectCallback(ConnectionCallback callback)
{
    disconnect_callback_ = std::move(callback);
    return true;
}

void LumoConnection::SetUnclaimedPacketHandler(UnclaimedPacketHandler handler)
{
    std::lock_guard lock(data_mutex_);
    unclaimed_ = std::move(handler);
}

bool LumoConnection::PacketTypeInUse(unsigned char type)
{
    std::lock_guard lock(data_mutex_);
    return type_table_.count(type) != 0;
}

void LumoConnection::Dispatch(const Packet &packet)
{
    std::lock_guard lock(data_mutex_);
    if (output_)
        output_->WritePacket(packet);
    const auto entry = type_table_.find(packet.type());
    if (entry == type_table_.end()) {
        if (unclaimed_)
            unclaimed_(packet);
        return;
    }
    PacketEvent *event = entry->second;
    if (event->buffer)
        event->buffer->Append(packet.data(), packet.size());
    if (event->callback) {
        event->callback(this);
        if (event->buffer)
            event->buffer->Clear();
    } else if (--event->count == 0) {
        CancelLocked({packet.type()});
    }
}

void LumoConnection::ReadThread()
{
    Packet packet;
    for (;;) {
        if (!interface_->ReadPacket(&packet))
            break;
        if (!connection_mutex_.try_lock())
            break;  // a disconnect is under way
        connection_mutex_.unlock();
        if (!packet.isValid()) {
            std::this_thread::sleep_for(kIdleReadPause);
            continue;
        }
        Dispatch(packet);
    }

    // Ended on its own (the device went, or the recording ended): close the
    // transport and tell the client. During a disconnect there is nothing
    // more to do.
    if (!connection_mutex_.try_lock())
        return;
    exiting_ = true;
    connection_mutex_.unlock();
    Disconnect();
    if (disconnect_callback_)
        disconnect_callback_(this);
}

} // namespace vantor
