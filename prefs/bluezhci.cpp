/*
 * Implements BluetoothHci on libbluetooth. It keeps the adapter's route id for inquiries and an
 * open device socket for name reads. Opening closes any earlier socket first, so one object can
 * serve repeated searches.
 */
#include "bluezhci.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>

namespace skrib::prefs {

namespace {

// The longest remote name Bluetooth allows.
constexpr int kMaxRemoteNameLength = 248;

} // namespace

BlueZHci::~BlueZHci() { closeAdapter(); }

bool BlueZHci::openFirstAdapter()
{
    closeAdapter();
    m_adapterId = hci_get_route(nullptr);
    // A negative route id means there is no adapter, so the socket stays -1 and the open reports
    // failure.
    m_adapter = m_adapterId < 0 ? -1 : hci_open_dev(m_adapterId);
    return m_adapter >= 0;
}

std::optional<QStringList> BlueZHci::inquiry(int length, int maxResponses)
{
    inquiry_info *responses = nullptr;  // allocated by hci_inquiry
    // This takes the adapter id rather than the open socket. The response array is freed on both
    // the failure and success paths.
    const int count = hci_inquiry(m_adapterId, length, maxResponses, nullptr, &responses, IREQ_CACHE_FLUSH);
    if (count < 0) {
        bt_free(responses);
        return std::nullopt;
    }
    QStringList addresses;
    for (int i = 0; i < count; ++i) {
        // 18 bytes hold the 17-character colon-separated address and its terminator.
        char text[18] = {};
        ba2str(&responses[i].bdaddr, text);
        addresses << QString::fromLatin1(text);
    }
    bt_free(responses);
    return addresses;
}

std::optional<QString> BlueZHci::remoteName(const QString &address, int timeoutMs)
{
    bdaddr_t device{};
    str2ba(address.toLatin1().constData(), &device);
    // The extra byte beyond the length read keeps the text terminated, and qstrnlen still caps the
    // length at 248.
    char name[kMaxRemoteNameLength + 1] = {};
    if (hci_read_remote_name(m_adapter, &device, kMaxRemoteNameLength, name, timeoutMs) < 0)
        return std::nullopt;
    return QString::fromUtf8(name, int(qstrnlen(name, kMaxRemoteNameLength)));
}

void BlueZHci::closeAdapter()
{
    if (m_adapter >= 0)
        hci_close_dev(m_adapter);
    // The socket is reset even when nothing was open, so the destructor's close after a search
    // closes nothing twice.
    m_adapter = -1;
}

std::shared_ptr<BluetoothHci> makeBlueZHci() { return std::make_shared<BlueZHci>(); }

} // namespace skrib::prefs
