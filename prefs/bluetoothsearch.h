// The search for the receivers nearby over Bluetooth: the first local
// adapter, an inquiry (once more, longer, when the first fails), the remote
// name of each device found, and the receivers among them (by the SDK's
// rule for receivers' names). The HCI calls sit behind BluetoothHci, so
// that the search runs on BlueZ on a machine (bluezhci.h) and on a scripted
// stand-in in the tests.
//
// Threads: a search runs on the thread that calls findReceivers (the
// pairing window's worker) and blocks it for the inquiry and the name
// reads; an HCI object serves one search at a time.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace skrib::prefs {

// Inquiry lengths, in units of 1.28 s: about 5 s, then about 10 s.
inline constexpr int kInquiryLength = 4;
inline constexpr int kRetryInquiryLength = 8;
inline constexpr int kMaxInquiryResponses = 25;
// A device that does not answer a name request within this long is passed
// over; without a limit BlueZ waits for its answer forever.
inline constexpr int kRemoteNameTimeoutMs = 5000;

class BluetoothHci {
public:
    virtual ~BluetoothHci() = default;
    // Opens the first local adapter; false when there is none or it cannot
    // be opened.
    virtual bool openFirstAdapter() = 0;
    // An inquiry on the open adapter of length x 1.28 s for at most
    // maxResponses devices, the adapter's inquiry cache flushed first: the
    // addresses ("00:11:22:33:44:55") in the order of the responses, or
    // nothing when the inquiry failed.
    virtual std::optional<QStringList> inquiry(int length, int maxResponses) = 0;
    // The remote name of the device at address, or nothing when it could
    // not be read within timeoutMs.
    virtual std::optional<QString> remoteName(const QString &address, int timeoutMs) = 0;
    virtual void closeAdapter() = 0;
};

struct BluetoothReceiver {
    QString name;
    QString address;

    bool operator==(const BluetoothReceiver &) const = default;
};

// How a search ended.
enum class SearchOutcome {
    Completed,       // the inquiry ran; every receiver found was passed on
    NoAdapter,       // no local adapter, or none that could be opened
    InquiryFailed,   // the adapter did not run the inquiry, twice
    Stopped,         // goOn said no
};

// Runs one search. found gets each receiver as soon as its name is read, in
// the order of the inquiry's responses; before each device goOn is asked
// whether the search is still wanted (false closes the adapter and ends it).
SearchOutcome findReceivers(BluetoothHci &hci, const std::function<void(const BluetoothReceiver &)> &found,
                   const std::function<bool()> &goOn);

} // namespace skrib::prefs
