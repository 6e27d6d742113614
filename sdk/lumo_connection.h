// One receiver connection: a transport, the thread that reads its packets
// and hands each to the consumer registered for its type, the command
// writer, an optional recording, and the report of a lost device.
//
// Threads: the read thread runs dispatch, consumer callbacks, recording and
// the disconnect callback. connection_mutex_ guards connect, disconnect and
// the thread's shutdown; the read thread only ever try-locks it, so a
// disconnect never waits on a thread that waits on the disconnect.
// data_mutex_ guards the type table, the output stream and each dispatch.
// Consumer callbacks run with data_mutex_ held and must not register,
// cancel or change recording on the same connection.
#pragma once

#include "callback.h"
#include "lumo_interface.h"
#include "packet_event.h"
#include "packet_output_stream.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vantor {

class LumoConnection {
public:
    explicit LumoConnection(const std::string &path);  // a USB HID receiver
    explicit LumoConnection(LumoInterface *interface); // adopts the transport
    virtual ~LumoConnection();
    LumoConnection(const LumoConnection &) = delete;
    LumoConnection &operator=(const LumoConnection &) = delete;

    [[nodiscard]] bool Connect();
    void Disconnect();
    bool IsConnected();
    std::string DevicePath();

    // Sends the bytes as 8-byte packets, the last one zero-filled.
    [[nodiscard]] bool WriteToSkrib(const PacketBuffer &bytes);
    // Copies every packet received to the stream (owned); null stops.
    [[nodiscard]] bool SetPacketOutput(PacketOutputStream *stream);

    [[nodiscard]] bool RequestData(unsigned char type, PacketEvent *event);
    // All or nothing: false when any type is taken.
    [[nodiscard]] bool RequestData(const std::list<unsigned char> &types, PacketEvent *event);
    virtual bool CancelDataRequest(unsigned char type);
    virtual bool CancelDataRequest(const std::list<unsigned char> &types);
    [[nodiscard]] virtual bool SetDataCallbackFunction(unsigned char type, ConnectionCallback callback, PacketBuffer *buffer);
    [[nodiscard]] virtual bool SetDataCallbackFunction(const std::list<unsigned char> &types, ConnectionCallback callback,
                                         PacketBuffer *buffer);
    virtual bool SetDisconnectCallback(ConnectionCallback callback);
    bool PacketTypeInUse(unsigned char type);
    // Every packet no consumer has asked for goes here, on the read thread
    // with the type table locked (the same rules as a consumer callback);
    // an empty function lets them go again.
    using UnclaimedPacketHandler = std::function<void(const Packet &)>;
    void SetUnclaimedPacketHandler(UnclaimedPacketHandler handler);

    template <class Target>
    [[nodiscard]] bool SetDataCallbackFunction(const std::list<unsigned char> &types, Target *target,
                                 void (Target::*function)(LumoConnection *), PacketBuffer *buffer)
    {
        return SetDataCallbackFunction(types, MakeConnectionCallback(target, function), buffer);
    }
    template <class Target>
    bool SetDisconnectCallback(Target *target, void (Target::*function)(LumoConnection *))
    {
        return SetDisconnectCallback(MakeConnectionCallback(target, function));
    }

    LumoInterface *interface() { return interface_.get(); }

private:
    void ReadThread();
    void Dispatch(const Packet &packet);
    void CancelLocked(const std::list<unsigned char> &types);
    // A finished read thread is joined (or let go, when it is this one).
    void ReleaseThread();

    std::unique_ptr<LumoInterface> interface_;
    std::unique_ptr<PacketOutputStream> output_;
    std::mutex connection_mutex_;
    std::thread read_thread_;
    std::atomic<bool> exiting_{false};
    std::map<unsigned char, PacketEvent *> type_table_;
    ConnectionCallback disconnect_callback_;
    UnclaimedPacketHandler unclaimed_;
    std::mutex data_mutex_;
};

} // namespace vantor
