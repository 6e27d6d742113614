// A whiteboard API for tests: the test decides whether a port opens and what
// the receiver reports, and fires the library's callback from a thread of
// its own, as the real library does.
#pragma once

#include "wbapi.h"

#include <string>

namespace fakewbapi {

void reset();
// What the next opens return (WB_OK opens port handle 1).
void setOpenResult(int result);
void setHardwareInfo(const WBHardwareInfo &info, int result = WB_OK);
int openCalls();
// The port name of the last open.
std::string lastPortName();
int closeCalls();
bool isOpen();

struct LedCall {
    int handle;
    unsigned char colour[4];
    int mode;
};
int ledCalls();
LedCall lastLedCall();

// What the receiver answers to the questions asked through the port; by
// default it answers none (WB_ERR_NOT_SUPPORTED), as a recording.
struct ReceiverAnswers {
    int result = WB_ERR_NOT_SUPPORTED;
    WBDeviceInfo deviceInfo{};
    int powerDownMode = WB_POWER_DOWN_AFTER_IDLE;  // a set changes it
    std::int32_t diagnostics[4]{};
    std::string serialNumber;
};
void setReceiverAnswers(const ReceiverAnswers &answers);
ReceiverAnswers receiverAnswers();

// Calls the callback registered by the last open on a new thread and waits
// for it to return.
void fire(int message, int subCommand, WBInfo info = {});
// The same on the calling thread, which plays the library's read thread: no
// thread is started, for measurements of what the callback itself costs.
void fireOnThisThread(int message, int subCommand, WBInfo info = {});

} // namespace fakewbapi
