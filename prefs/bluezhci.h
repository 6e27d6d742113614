// The receiver search's HCI calls on BlueZ (libbluetooth): the first
// adapter by hci_get_route, the inquiry by hci_inquiry with the general
// inquiry access code, names by hci_read_remote_name. On a machine without
// Bluetooth the adapter does not open and the search finds nothing.
//
// Threads: the search's worker thread, one search at a time.
#pragma once

#include "bluetoothsearch.h"

#include <atomic>
#include <memory>

namespace skrib::prefs {

class BlueZHci : public BluetoothHci {
public:
    BlueZHci() = default;
    ~BlueZHci() override;
    BlueZHci(const BlueZHci &) = delete;
    BlueZHci &operator=(const BlueZHci &) = delete;

    bool openFirstAdapter() override;
    std::optional<QStringList> inquiry(int length, int maxResponses) override;
    std::optional<QString> remoteName(const QString &address, int timeoutMs) override;
    void closeAdapter() override;

private:
    // Atomic: one search at a time uses them, but the next search's thread
    // starts once the last one's end has crossed Qt's event queue, which
    // ThreadSanitizer cannot see.
    std::atomic<int> m_adapterId = -1;  // for the inquiry, which opens its own socket
    std::atomic<int> m_adapter = -1;    // the open adapter, for the name requests
};

std::shared_ptr<BluetoothHci> makeBlueZHci();

} // namespace skrib::prefs
