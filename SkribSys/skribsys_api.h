// What the library exports, and the result of its lookups.
#pragma once

#define SKRIBSYS_API __attribute__((visibility("default")))

enum SKRIBSYS_ERROR {
    SKRIBSYS_FOUND = 0,
    SKRIBSYS_PORT_FAILED = 1,  // a serial or Bluetooth port did not open, or no receiver answered on it
    SKRIBSYS_NOT_FOUND = 2,
};
