// Writes realistic receiver recordings from a small text description of
// strokes, for tests, demonstrations and bug reports:
//
//   # a comment
//   rate 100                  samples per second while the pen is down (a
//                             divisor of 1000: delays are whole milliseconds)
//   form distance             distance (default), position or timing packets
//   noise 1.5 42              Gaussian noise of that many board units, seeded
//   screen 1024 768           the projected screen's size in pixels, and
//   projector X Y X Y X Y X Y where its corners (top left, top right, bottom
//                             left, bottom right) fall on the wall
//   receiver X Y              where the receiver bar's centre is on the wall
//   units screen              coordinates that follow are screen pixels
//                             ("board" for the receiver's own units)
//   down X Y                  the pen touches the board
//   line X Y [STEP]           it moves in a straight line, samples STEP apart
//   hold MS                   it rests where it is, sampled all the while
//   stray X Y                 one wrong sample there; the pen stays put
//   up                        it leaves the board
//   wait MS                   nothing for a while
//   button down|up|dr         a receiver button
//   packet 05 00 00 00 00 00 00 00
//                             one packet of exactly these bytes (hex)
//
// Board units are those the SDK reports: the bar's centre at (0, 227),
// y growing down the board. Wall coordinates are board units with the bar's
// centre at the receiver position.
#pragma once

#include "packet_record.h"

#include <string>
#include <vector>

namespace vantor {

struct SynthResult {
    std::vector<PacketRecord> records;
    std::string error;  // empty when the description was understood
};

SynthResult SynthesizeRecording(const std::string &description);
// Where a screen pixel falls in board units under a description's geometry
// (its screen, projector and receiver lines).
bool ScreenPointToBoard(const std::string &description, double x, double y, double *boardX, double *boardY);
bool WriteRecording(const std::string &path, const std::vector<PacketRecord> &records);

// The distances (d1, d2) and times (t1, t2) of a board point.
void BoardPointToDistances(double x, double y, double *d1, double *d2);
bool BoardPointToTimes(double x, double y, double *t1, double *t2);

} // namespace vantor
