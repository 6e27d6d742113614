// The pod functions: the Bluetooth settings of a receiver ("pod") and of
// its dongle, read and written in one call each, on the first USB receiver
// of the products that carry a module.
#pragma once

#include "skribsys_api.h"

#include <cstddef>

struct CMDHAND_POD_INFOstruct {
    int kind;                 // 0 the receiver's module, 1 the dongle
    char address[18];         // "aa:bb:cc:dd:ee:ff" and a NUL (BlueGiga; the dongle)
    bool discoverable;
    char friendlyName[193];   // NUL-terminated, at most 128 characters used
    int securityMode;         // 0 to 3
    char pin[32];             // NUL-terminated
};
static_assert(offsetof(CMDHAND_POD_INFOstruct, address) == 4);
static_assert(offsetof(CMDHAND_POD_INFOstruct, discoverable) == 22);
static_assert(offsetof(CMDHAND_POD_INFOstruct, friendlyName) == 23);
static_assert(offsetof(CMDHAND_POD_INFOstruct, securityMode) == 54 * sizeof(int));

// What the pod functions return.
enum PodResult {
    kPodDone = 0,
    kPodNoReceiver = 3,
    kPodNoModule = 8,  // the module handler did not start
    kPodNameFailed = 9,
    kPodDiscoverableFailed = 10,
    kPodSecurityFailed = 11,
    kPodPinFailed = 12,
    kPodAddressFailed = 13,
    kPodDongleFailed = 14,
};

[[nodiscard]] SKRIBSYS_API int GetPodInformation(CMDHAND_POD_INFOstruct *info);
[[nodiscard]] SKRIBSYS_API int SetPodInformation(CMDHAND_POD_INFOstruct *info);
[[nodiscard]] SKRIBSYS_API int GetDongleInformation(CMDHAND_POD_INFOstruct *info);
[[nodiscard]] SKRIBSYS_API int PairPodDongle(CMDHAND_POD_INFOstruct *info);
