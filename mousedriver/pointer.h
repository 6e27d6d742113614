// The X pointer as the mouse driver moves and clicks it, through one
// connection to the default display kept for the driver's life. When the X
// server goes away the connection is opened again; the driver gives up only
// when no display comes back within a few seconds.
#pragma once

namespace skrib {

// The X button a position record's mask stands for (first match: bit 2 →
// button 3, bit 4 → button 2, bit 1 → button 1), or 0 for none.
int xButtonForMask(int mask);

// False when no display can be had.
bool movePointerTo(int x, int y);
bool sendButton(int xButton, bool press);

// The three steps of a replayed stroke. They end the program with
// "Error opening display." and status 1 when there is no display.
void mouseDown(double x, double y, int mask);
void mouseDrag(double x, double y, int mask);
void mouseUp(double x, double y, int mask);

} // namespace skrib
