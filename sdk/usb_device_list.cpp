/*
 * Refills the path list by hidapi enumeration, trying receiver product ids in order and stopping
 * at the first with devices; none leaves it empty.
 */
#include "usb_device_list.h"

#include <hidapi/hidapi.h>

namespace vantor {

void UsbDeviceList::Update()
{
    paths_.clear();
    for (std::uint16_t product : kReceiverProductIds) {
        hid_device_info *devices = hid_enumerate(kReceiverVendorId, product);
        for (hid_device_info *d = devices; d; d = d->next)
            paths_.emplace_back(d->path);
        hid_free_enumeration(devices);
        if (!paths_.empty())
            return;
    }
}

} // namespace vantor
