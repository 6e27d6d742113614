// The receivers on USB: the first product id, in order of preference, that
// hidapi finds for the receiver vendor
// (kReceiverProductIds, made by the build from the suite's receiver table).
#pragma once

#include "penkit2_receivers.h"

#include <string>
#include <vector>

namespace vantor {

class UsbDeviceList {
public:
    // Enumerates again; the device paths of the first product id found.
    void Update();
    const std::vector<std::string> &paths() const { return paths_; }
    bool IsEmpty() const { return paths_.empty(); }

private:
    std::vector<std::string> paths_;
};

} // namespace vantor
