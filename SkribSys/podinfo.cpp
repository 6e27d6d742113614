/*
 * Each pod function finds the first suitable USB receiver, does its one job, and lets the Receiver
 * and OpenModule guards release everything on return. The module functions read or write Bluetooth
 * settings through a CSkribBluetoothCommandHandler in pass-through. The dongle functions talk
 * straight to the receiver's own command handler. Every early return names the first step that
 * failed as a PodResult; fields of info that later steps would have filled are left as the caller
 * passed them.
 */
#include "podinfo.h"

#include "bluetoothmodule.h"
#include "lookup.h"
#include "skribsys_receivers.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kPodProduct = skribsys::kPodProductId;
constexpr int kDongleProduct = skribsys::kDongleProductId;
// The pause SetPodInformation waits after each setting before it sends the next one.
constexpr unsigned int kStepPauseMs = 500;

// A receiver found on USB, released when done.
struct Receiver {
    CCommandHandler *handler = nullptr;
    CPortManager *pm = nullptr;
    ~Receiver()
    {
        DeleteCommandHandler(handler);
        DeletePortManager(pm);
    }
    explicit operator bool() const { return handler != nullptr; }
};

// Tries the asked-for product first, then each Bluetooth-only product in table order, and stops at
// the first receiver found; the caller tests the outcome through Receiver's operator bool.
void find(Receiver &receiver, int firstProduct)
{
    if (LookForSkribWithSpecifiedPID(firstProduct, "USB", &receiver.handler, &receiver.pm, 0) == SKRIBSYS_FOUND)
        return;
    // Then the receivers whose only link to a pod is Bluetooth.
    for (int product : skribsys::kBluetoothOnlyProductIds)
        if (LookForSkribWithSpecifiedPID(product, "USB", &receiver.handler, &receiver.pm, 0) == SKRIBSYS_FOUND)
            return;
}

// The module handler in pass-through for the length of a call.
class OpenModule {
public:
    // m_module is declared before m_open, so it is built first and InitializeConnection runs on a
    // constructed handler; swapping the two members would break this.
    explicit OpenModule(Receiver &receiver)
        : m_module(receiver.handler, receiver.pm), m_open(m_module.InitializeConnection())
    {
    }
    ~OpenModule()
    {
        if (m_open)
            (void)m_module.CloseConnection();  // the call's own result is what its caller hears
    }
    bool isOpen() const { return m_open; }
    CSkribBluetoothCommandHandler *operator->() { return &m_module; }

private:
    CSkribBluetoothCommandHandler m_module;
    bool m_open;
};

} // namespace

int GetPodInformation(CMDHAND_POD_INFOstruct *info)
{
    Receiver receiver;
    find(receiver, kPodProduct);
    if (!receiver)
        return kPodNoReceiver;
    OpenModule module(receiver);
    if (!module.isOpen())
        return kPodNoModule;
    info->kind = 0;
    // The address is read only when isThisSys5BG is set; otherwise info->address keeps whatever
    // the caller passed in.
    if (isThisSys5BG && !module->GetMACAddress(reinterpret_cast<unsigned char *>(info->address)))
        return kPodAddressFailed;
    if (!module->GetDiscoverable(&info->discoverable))
        return kPodDiscoverableFailed;
    // Zero-filled and one byte longer than the longest name, so the text stays NUL-terminated; the
    // snprintf below then cuts it to the size of friendlyName.
    char name[CSkribBluetoothCommandHandler::kMaxNameLength + 1] = {};
    if (!module->GetFriendlyName(name))
        return kPodNameFailed;
    std::snprintf(info->friendlyName, sizeof info->friendlyName, "%s", name);
    CSkribBluetoothCommandHandler::SECURITY_MODE mode = CSkribBluetoothCommandHandler::SECURITY_MODE_0;
    // When the RN41 gives no security mode, info->securityMode keeps the caller's value and the
    // call still ends in kPodDone.
    if (module->GetSecurityMode(mode))
        info->securityMode = mode;
    else if (!isThisSys5RN41)  // the RN41 does not say
        return kPodSecurityFailed;
    return kPodDone;
}

int SetPodInformation(CMDHAND_POD_INFOstruct *info)
{
    Receiver receiver;
    find(receiver, kPodProduct);
    if (!receiver)
        return kPodNoReceiver;
    OpenModule module(receiver);
    if (!module.isOpen())
        return kPodNoModule;
    if (isThisSys5RN41) {
        char current[CSkribBluetoothCommandHandler::kMaxNameLength + 1] = {};
        (void)module->GetFriendlyName(current);  // the RN41 wants its name read before it takes a new one
    }
    if (!module->SetFriendlyName(info->friendlyName))
        return kPodNameFailed;
    Sleep(kStepPauseMs);
    if (!module->SetDiscoverable(info->discoverable))
        return kPodDiscoverableFailed;
    Sleep(kStepPauseMs);
    if (!module->SetSecurityMode(CSkribBluetoothCommandHandler::SECURITY_MODE(info->securityMode)))
        return kPodSecurityFailed;
    Sleep(kStepPauseMs);
    // An empty PIN skips this step, so it cannot fail the call.
    if (info->pin[0] != '\0' && !module->SetPINCode(info->pin))
        return kPodPinFailed;
    return kPodDone;
}

int GetDongleInformation(CMDHAND_POD_INFOstruct *info)
{
    Receiver receiver;
    find(receiver, kDongleProduct);
    if (!receiver)
        return kPodNoReceiver;
    CMDHAND_DONGLE_GETMACstruct mac{};
    CMDHAND_DONGLE_VERSIONstruct version{};
    // No module is opened here: the dongle answers on the receiver's command handler, and both the
    // address and the version must be read before info is touched.
    if (!receiver.handler->GetDongleMACAddress(mac) || !receiver.handler->GetDongleVersion(version))
        return kPodDongleFailed;
    // The %.17s below copies at most 17 characters, the length of such an address, so address[18]
    // ends in a NUL even if mac.bytes has none.
    info->kind = 1;
    // The dongle gives its address as text, "00:1A:7D:DA:71:13".
    std::snprintf(info->address, sizeof info->address, "%.17s", reinterpret_cast<const char *>(mac.bytes));
    // The dongle's version text serves as its friendly name.
    std::snprintf(info->friendlyName, sizeof info->friendlyName, "%s", version.text);
    return kPodDone;
}

int PairPodDongle(CMDHAND_POD_INFOstruct *info)
{
    Receiver receiver;
    find(receiver, kDongleProduct);
    if (!receiver)
        return kPodNoReceiver;
    CMDHAND_DONGLE_SETMACstruct address{};
    unsigned int bytes[6] = {};
    // Each %2x takes up to two hex digits, so "00:1A:7D:DA:71:13" gives 0x00, 0x1A, 0x7D, 0xDA,
    // 0x71 and 0x13; fewer than six fields fails before the dongle is touched.
    if (std::sscanf(info->address, "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &bytes[4],
                    &bytes[5]) != 6)
        return kPodAddressFailed;
    for (int i = 0; i < 6; ++i)
        address.address[i] = static_cast<unsigned char>(bytes[i]);
    return receiver.handler->SetDongleMACAddress(address) ? kPodDone : kPodDongleFailed;
}
