// One bar for a whole firmware update and the time it has left, from the
// work the updater reports (CFlashUpdater::GetWork): the bar only moves
// forward, though a plan may add work as it goes, and the time left comes
// from the rates measured so far on this link (bytes a second while
// writing, seconds a restart), never from an assumed rate.
#pragma once

#include "flashupdater.h"
#include "skribsys_api.h"

#include <optional>

namespace skribsys {

class SKRIBSYS_API FlashUpdateProgress {
public:
    // Bytes written before the writing rate is trusted: a few exchanges.
    static constexpr double kBytesBeforeARate = 256;

    struct Estimate {
        double fraction = 0;                // of the whole update, 0 to 1, never less than before
        std::optional<double> secondsLeft;  // none until a writing rate is measured
    };

    // The work now, `elapsed` seconds after the update began.
    Estimate update(const FlashUpdateWork &work, double elapsed);
    // The update has ended well: the bar is full.
    Estimate finished();

private:
    double m_fraction = 0;
};

} // namespace skribsys
