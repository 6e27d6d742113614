#include "fakewbapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One mutex guards every variable below, and each entry point takes it, so the library's functions
// and the test's setters can run on different threads.
std::mutex mutex;
// It starts as a failure, so no port opens until a test calls setOpenResult(WB_OK).
int openResult = WB_ERR_NO_DEVICE;
WBHardwareInfo hardwareInfo{};
int hardwareInfoResult = WB_OK;
int opens = 0;
int closes = 0;
bool open = false;
WBCallback callback = nullptr;
int leds = 0;
fakewbapi::LedCall lastLed{};
std::string lastPort;
fakewbapi::ReceiverAnswers answers;

} // namespace

namespace fakewbapi {

// Returns every value to its starting state, including dropping the registered callback, so one
// test's setup and counts do not carry into the next.
void reset()
{
    std::lock_guard lock(mutex);
    openResult = WB_ERR_NO_DEVICE;
    hardwareInfo = {};
    hardwareInfoResult = WB_OK;
    opens = closes = leds = 0;
    open = false;
    callback = nullptr;
    lastLed = {};
    lastPort.clear();
    answers = {};
}

void setReceiverAnswers(const ReceiverAnswers &given)
{
    std::lock_guard lock(mutex);
    answers = given;
}

ReceiverAnswers receiverAnswers()
{
    std::lock_guard lock(mutex);
    return answers;
}

std::string lastPortName()
{
    std::lock_guard lock(mutex);
    return lastPort;
}

void setOpenResult(int result)
{
    std::lock_guard lock(mutex);
    openResult = result;
}

void setHardwareInfo(const WBHardwareInfo &info, int result)
{
    std::lock_guard lock(mutex);
    hardwareInfo = info;
    hardwareInfoResult = result;
}

int openCalls()
{
    std::lock_guard lock(mutex);
    return opens;
}

int closeCalls()
{
    std::lock_guard lock(mutex);
    return closes;
}

bool isOpen()
{
    std::lock_guard lock(mutex);
    return open;
}

int ledCalls()
{
    std::lock_guard lock(mutex);
    return leds;
}

LedCall lastLedCall()
{
    std::lock_guard lock(mutex);
    return lastLed;
}

namespace {
// Copies the callback under the lock and releases the lock before the caller invokes it. A
// callback that calls back into the API, which takes the same non-recursive mutex, therefore does
// not deadlock.
WBCallback currentCallback()
{
    std::lock_guard lock(mutex);
    return callback;
}
} // namespace

void fire(int message, int subCommand, WBInfo info)
{
    // Nothing is called when no open has registered a callback. The join makes fire return only
    // after the callback has finished, even though the callback runs off the test's thread.
    if (const WBCallback target = currentCallback())
        std::thread([=] { target(0, subCommand, info, message); }).join();
}

void fireOnThisThread(int message, int subCommand, WBInfo info)
{
    if (const WBCallback target = currentCallback())
        target(0, subCommand, info, message);
}

} // namespace fakewbapi

extern "C" {

int WBOpenPort(char *portName, int *handle, WBCallback cb, long)
{
    std::lock_guard lock(mutex);
    ++opens;
    // strnlen stops at kWBPortNameSize, so a name with no terminator within that size is cut there
    // rather than read past.
    lastPort.assign(portName, ::strnlen(portName, kWBPortNameSize));
    // On failure the handle becomes -1 and neither `open` nor the callback changes, but the open
    // is still counted.
    if (openResult != WB_OK) {
        *handle = -1;
        return openResult;
    }
    *handle = 1;
    open = true;
    callback = cb;
    return WB_OK;
}

int WBClosePort(int)
{
    std::lock_guard lock(mutex);
    ++closes;
    // The callback stays registered after a close, so fire still reaches it until reset or the
    // next successful open.
    open = false;
    return WB_OK;
}

int WBGetHardwareInfo(int, WBHardwareInfo *info)
{
    std::lock_guard lock(mutex);
    *info = hardwareInfo;
    return hardwareInfoResult;
}

int WBSetLEDColorMode(int handle, unsigned char c0, unsigned char c1, unsigned char c2, unsigned char c3, int mode)
{
    std::lock_guard lock(mutex);
    ++leds;
    lastLed = {handle, {c0, c1, c2, c3}, mode};
    return WB_OK;
}

int WBGetDeviceInfo(int, WBDeviceInfo *info)
{
    std::lock_guard lock(mutex);
    // Each query from here on fills its output only when the configured result is WB_OK; otherwise
    // it leaves the output as the caller passed it and returns the error.
    if (answers.result == WB_OK)
        *info = answers.deviceInfo;
    return answers.result;
}

int WBGetSerialNumber(int, char text[WB_SERIAL_NUMBER_TEXT_SIZE])
{
    std::lock_guard lock(mutex);
    if (answers.result == WB_OK)
        std::snprintf(text, WB_SERIAL_NUMBER_TEXT_SIZE, "%s", answers.serialNumber.c_str());
    return answers.result;
}

int WBGetPowerDownMode(int, int *mode)
{
    std::lock_guard lock(mutex);
    if (answers.result == WB_OK)
        *mode = answers.powerDownMode;
    return answers.result;
}

int WBSetPowerDownMode(int, int mode)
{
    std::lock_guard lock(mutex);
    // A successful set changes the stored answer, so a later WBGetPowerDownMode returns the new
    // mode.
    if (answers.result == WB_OK)
        answers.powerDownMode = mode;
    return answers.result;
}

int WBGetDiagnostics(int, std::int32_t values[4])
{
    std::lock_guard lock(mutex);
    if (answers.result == WB_OK)
        std::copy(std::begin(answers.diagnostics), std::end(answers.diagnostics), values);
    return answers.result;
}
}

int WBSetPenDiagnostics(int, std::shared_ptr<vantor::PenDiagnosticsSink>)
{
    return WB_ERR_NOT_SUPPORTED;  // the fake has no packets to trace
}
