// The port manager of a serial line or a Bluetooth RFCOMM channel. The port
// is a device path (a raw 9600-baud line) or a Bluetooth address
// ("00:11:22:33:44:55", RFCOMM channel 1); a descriptor given at
// construction is used as the link instead (a socket a caller opened).
//
// The read thread cuts the byte stream into packets and routes them; a
// spell of LinkWatch::kPollLimit seconds without a byte runs the link watch.
// A read error or the line's hang-up ends the read thread.
//
// Threads: the read thread and the callers'. Lock order: the callback lock
// (B) before the connection lock (A); neither is held while the read thread
// is joined, so a subscriber may close the link from the read thread.
#pragma once

#include "portmanager.h"

#include <memory>
#include <string>
#include <thread>

class LinkWatch;

class SKRIBSYS_API CSerial_PM : public CPortManager {
public:
    CSerial_PM(const char *port, int fd = -1);
    ~CSerial_PM() override;

    [[nodiscard]] bool InitializeConnection() override;
    [[nodiscard]] bool PrepareToCloseConnection() override { return true; }
    bool CloseConnection() override;
    [[nodiscard]] bool WriteToSkrib(unsigned char *data, unsigned int length) override;
    [[nodiscard]] bool SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *target,
                                               PortManagerCallback member) override;

    void SetDisconnectPollData(unsigned char *data, unsigned int length);
    void SetDisconnectPollInterval(unsigned int ms);
    // Whether a packet of that type may start a message of the receiver.
    [[nodiscard]] static bool IsPacketStart(unsigned char type);

    // Whether the port text is a Bluetooth address: six two-digit groups
    // joined by colons.
    [[nodiscard]] static bool IsBluetoothAddress(const std::string &port);

protected:
    CSerial_PM(const char *port, int fd, int packetSize);

private:
    [[nodiscard]] int openLink();
    void readPackets();
    void joinReadThread();

    const std::string m_port;
    const int m_givenFd;  // -1: the link is opened from the port text
    int m_fd = -1;
    int m_wakeFd = -1;    // wakes the read thread out of its wait to stop
    myEvent *m_threadStarted;
    std::atomic<bool> m_stopping{false};  // what the read thread looks at
    std::thread m_readThread;
    pthread_mutex_t m_connectionLock;  // A
    std::mutex m_writeLock;            // one packet run at a time on the line
    std::unique_ptr<LinkWatch> m_linkWatch;  // with the callback lock (B)
};
