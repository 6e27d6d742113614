// Where a data processor sends what it makes of the packets: board points,
// messages for the clients, and the end of the connection.
#pragma once

#include "board_point.h"

namespace vantor {

class DataSubscriber {
public:
    virtual ~DataSubscriber() = default;
    virtual void ProcessOutput(const BoardPoint &point) = 0;
    virtual void SendMessageToClient(const wbapi::Event &event) = 0;
    virtual void OnDisconnect() = 0;
};

} // namespace vantor
