// One pen sample on the board, in the units of the receiver's distances.
#pragma once

#include "WBApi.pb.h"

namespace vantor {

enum BoardPointState { kPenDown = 1, kPenUp = 2 };

// What the stroke filter made of a point.
enum BoardPointValidity {
    kValidityRejected = 0,
    kValidityValid = 1,
    kValidityUnjudged = 2,
    kValidityUnchecked = 3,
    kValidityEmitted = 10,
};

struct BoardPoint {
    double x = 0.0;
    double y = 0.0;
    int state = 0;
    int validity = kValidityUnjudged;
    int tag = 0;
    unsigned sequence = 0;  // the pen packet it came from (PacketTrace::sequence)
    wbapi::PodLocation location;
    wbapi::PenInfo info;
};

double length(const BoardPoint &a, const BoardPoint &b);

} // namespace vantor
