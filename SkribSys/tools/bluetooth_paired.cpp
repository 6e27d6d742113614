/*
 * Lists the paired receivers by asking BlueZ's object manager on the system bus for all of its
 * objects in one call, then walking the nested reply. pairedReceivers opens the bus, calls
 * GetManagedObjects, and steps through each object and each of its interfaces. Only
 * org.bluez.Device1 entries go to readDevice, which fills a PairedReceiver plus a separate paired
 * flag from the property dictionary. A device is kept only when it is paired and its name passes
 * the receiver-name check. Every sd-bus step returns a negative errno on failure, carried in one
 * variable that stops every loop.
 */
#include "bluetooth_paired.h"

#include "penkit2_receivers.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <memory>

namespace skribsys::tool {

namespace {

// Lets unique_ptr release the bus connection; flush-close-unref sends anything still queued before
// dropping the reference.
struct BusDeleter {
    void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
};
// Drops the reply's reference when its unique_ptr goes out of scope, on every return path.
struct MessageDeleter {
    void operator()(sd_bus_message *message) const { sd_bus_message_unref(message); }
};

// sd-bus reports errors as negative errno values, so the sign is flipped before strerror: -13 is
// looked up as 13.
std::string errorText(int result) { return std::strerror(-result); }

// One a{sv} of a device's properties: the three a listing needs.
int readDevice(sd_bus_message *reply, PairedReceiver &device, bool &paired)
{
    // A failure to enter the array leaves r negative, which skips the loop and is returned as is.
    // The loop ends when entering the next dict entry returns 0 (no more entries) or an error.
    int r = sd_bus_message_enter_container(reply, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char *key = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &key)) < 0)
            break;
        const std::string name = key;
        if (name == "Address" || name == "Name") {
            const char *text = nullptr;
            // A variant holding anything but a string makes this read fail, which ends the loop
            // with that error.
            r = sd_bus_message_read(reply, "v", "s", &text);
            (name == "Address" ? device.address : device.name) = text ? text : "";
        } else if (name == "Paired" || name == "Connected") {
            int flag = 0;
            // sd-bus reads a D-Bus boolean into an int, not a bool.
            r = sd_bus_message_read(reply, "v", "b", &flag);
            (name == "Paired" ? paired : device.connected) = flag != 0;
        } else {
            // Properties not needed are skipped whole, so the cursor lands at the end of the dict
            // entry for the exit below.
            r = sd_bus_message_skip(reply, "v");
        }
        // The entry is left only after a successful read, so an earlier error stays in r and is
        // returned.
        if (r >= 0)
            r = sd_bus_message_exit_container(reply);
    }
    // After a clean loop r is 0, and the outer array is left so the caller's cursor is past this
    // a{sv}.
    return r < 0 ? r : sd_bus_message_exit_container(reply);
}

} // namespace

// Appends to found without clearing it, and returns true even when no device matches.
bool pairedReceivers(std::vector<PairedReceiver> &found, std::string &why)
{
    sd_bus *opened = nullptr;
    if (const int r = sd_bus_open_system(&opened); r < 0) {
        why = "the system bus cannot be reached (" + errorText(r) + ")";
        return false;
    }
    const std::unique_ptr<sd_bus, BusDeleter> bus(opened);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *answered = nullptr;
    const int r = sd_bus_call_method(bus.get(), "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                     "GetManagedObjects", &error, &answered, "");
    // Wrapped before r is checked, so the reply is released on the failure path as well.
    const std::unique_ptr<sd_bus_message, MessageDeleter> reply(answered);
    if (r < 0) {
        // The D-Bus error's own message is preferred; the errno text is used only when BlueZ gave
        // none.
        why = std::string("BlueZ does not answer (") + (error.message ? error.message : errorText(r).c_str()) + ")";
        sd_bus_error_free(&error);
        return false;
    }
    // a{oa{sa{sv}}}: each object, each of its interfaces, their properties.
    int q = sd_bus_message_enter_container(reply.get(), 'a', "{oa{sa{sv}}}");
    while (q >= 0 && (q = sd_bus_message_enter_container(reply.get(), 'e', "oa{sa{sv}}")) > 0) {
        const char *path = nullptr;
        q = sd_bus_message_read(reply.get(), "o", &path);
        if (q >= 0)
            q = sd_bus_message_enter_container(reply.get(), 'a', "{sa{sv}}");
        while (q >= 0 && (q = sd_bus_message_enter_container(reply.get(), 'e', "sa{sv}")) > 0) {
            const char *interface = nullptr;
            q = sd_bus_message_read(reply.get(), "s", &interface);
            // Only the device interface is read; each other interface's property array is skipped
            // below.
            if (q >= 0 && std::strcmp(interface, "org.bluez.Device1") == 0) {
                PairedReceiver device;
                bool paired = false;
                // readDevice consumes the whole a{sv}, so this branch needs no skip before the
                // entry is left.
                q = readDevice(reply.get(), device, paired);
                if (q >= 0 && paired && vantor::isReceiverBluetoothName(device.name))
                    found.push_back(device);
            } else if (q >= 0) {
                q = sd_bus_message_skip(reply.get(), "a{sv}");
            }
            if (q >= 0)
                q = sd_bus_message_exit_container(reply.get());
        }
        if (q >= 0)
            q = sd_bus_message_exit_container(reply.get());  // the interfaces
        if (q >= 0)
            q = sd_bus_message_exit_container(reply.get());  // the object
    }
    // An error at any depth of the walk ends here. Devices already appended stay in found, but the
    // call still reports failure.
    if (q < 0) {
        why = "BlueZ's answer could not be read (" + errorText(q) + ")";
        return false;
    }
    return true;
}

} // namespace skribsys::tool
