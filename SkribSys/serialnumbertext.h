// The receiver's serial number record as a person reads it: the text it
// holds (NUL-padded, "SIM-2650-000001"), or, where its bytes are no text,
// the bytes in hexadecimal.
#pragma once

#include "commandrecords.h"
#include "skribsys_api.h"

#include <string>

SKRIBSYS_API std::string SerialNumberText(const CMDHAND_SERNUMstruct &serial);
