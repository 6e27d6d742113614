// The Bluetooth transport's work on Linux: finding a receiver among the
// devices nearby and carrying packets over an RFCOMM stream on channel 1.
//
// Threads: ReadPacket runs on the connection's read thread, the rest on the
// caller's; the stream is only closed by Disconnect, which the connection
// calls after its read thread has ended or from it (the receiver gone),
// while a command may be writing: writeMutex_ keeps the two apart.
#pragma once

#include "packet.h"
#include "stream_packet_reader.h"

#include <mutex>
#include <string>

namespace vantor {

class SerialLumoImpl {
public:
    static constexpr int kRfcommChannel = 1;

    explicit SerialLumoImpl(const std::string &address);
    ~SerialLumoImpl();

    // The address of the first device nearby with a receiver's name;
    // empty when there is none or no adapter.
    static std::string findSerialPort();

    [[nodiscard]] bool Connect();
    void Disconnect();
    bool IsConnected() const;
    std::string DevicePath() const { return path_; }
    [[nodiscard]] bool ReadPacket(Packet *out);
    int WritePacket(const Packet &packet);

    // The next Connect takes this stream, connected elsewhere, instead of
    // dialing the address (the transport owns and closes it).
    void AttachSocket(int socket);

private:
    void Close(int &socket);

    std::string path_;
    mutable std::mutex writeMutex_;  // socket_'s changes and the writes
    int socket_ = -1;
    int attached_ = -1;
    StreamPacketReader reader_;
};

} // namespace vantor
