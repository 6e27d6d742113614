/*
 * Runs one blocking search through a BluetoothHci: open the adapter, inquire (once more with the
 * longer length on failure), then read each address's name and pass on the receivers. Every return
 * after a successful open closes the adapter first.
 */
#include "bluetoothsearch.h"

#include "penkit2_receivers.h"

#include <QDebug>

namespace skrib::prefs {

SearchOutcome findReceivers(BluetoothHci &hci, const std::function<void(const BluetoothReceiver &)> &found,
                   const std::function<bool()> &goOn)
{
    if (!hci.openFirstAdapter()) {
        qDebug() << "Error opening socket";
        return SearchOutcome::NoAdapter;
    }
    std::optional<QStringList> addresses = hci.inquiry(kInquiryLength, kMaxInquiryResponses);
    if (!addresses) {
        qDebug() << "   inquiry retry";
        addresses = hci.inquiry(kRetryInquiryLength, kMaxInquiryResponses);
    }
    if (!addresses) {
        qDebug() << "Error hci_inquiry";
        hci.closeAdapter();
        return SearchOutcome::InquiryFailed;
    }
    qDebug() << " Found " << addresses->size() << " devices";
    SearchOutcome outcome = SearchOutcome::Completed;
    for (const QString &address : std::as_const(*addresses)) {
        // goOn is checked only between name reads, so a stop waits for the read in progress, which
        // can take up to kRemoteNameTimeoutMs.
        if (!goOn()) {
            outcome = SearchOutcome::Stopped;
            break;
        }
        const std::optional<QString> name = hci.remoteName(address, kRemoteNameTimeoutMs);
        // A device whose name cannot be read is skipped and leaves the outcome Completed.
        if (name && vantor::isReceiverBluetoothName(name->toStdString()))
            found({*name, address});
    }
    hci.closeAdapter();
    return outcome;
}

} // namespace skrib::prefs
