// A consumer's standing request for packets of some types: where their
// bytes go, and either a callback for each packet or a count of packets
// still wanted.
#pragma once

#include "buffer.h"
#include "callback.h"

#include <list>

namespace vantor {

struct PacketEvent {
    PacketBuffer *buffer = nullptr;  // owned by the requester
    ConnectionCallback callback;     // may be empty
    int count = 0;                   // used when there is no callback
    std::list<unsigned char> types;  // the types it is registered under
    bool auto_delete = true;         // cancelling one type deletes it and all its types
};

} // namespace vantor
