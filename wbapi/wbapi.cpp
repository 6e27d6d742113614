// The whiteboard API without a receiver back end: every open reports that
// no receiver is present, so the service runs and serves its clients while
// it keeps looking for one.
#include "wbapi.h"

extern "C" {

int WBOpenPort(char *, int *handle, WBCallback, long)
{
    if (handle)
        *handle = -1;
    return WB_ERR_NO_DEVICE;
}

int WBClosePort(int)
{
    return WB_ERR_ALREADY_CLOSED;
}

int WBGetHardwareInfo(int, WBHardwareInfo *)
{
    return WB_ERR_BAD_HANDLE;
}

int WBSetLEDColorMode(int, unsigned char, unsigned char, unsigned char, unsigned char, int)
{
    return WB_ERR_BAD_HANDLE;
}
}
