/*
 * Builds the Bluetooth transport over its Linux implementation and finds one from a nearby
 * receiver's address.
 */
#include "serial_lumo_interface.h"

namespace vantor {

SerialLumoInterface::SerialLumoInterface(const std::string &address)
    : impl_(std::make_unique<SerialLumoImpl>(address))
{
}

SerialLumoInterface *SerialLumoInterface::findSerialLumo()
{
    const std::string address = SerialLumoImpl::findSerialPort();
    return address.empty() ? nullptr : new SerialLumoInterface(address);
}

} // namespace vantor
