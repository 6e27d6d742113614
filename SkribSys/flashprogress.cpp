/*
 * Turns the updater's reported work into a bar fraction and a time left, scaling by the rates
 * measured so far; m_fraction holds the highest fraction given, so the bar never falls back.
 */
#include "flashprogress.h"

#include <algorithm>

namespace skribsys {

FlashUpdateProgress::Estimate FlashUpdateProgress::update(const FlashUpdateWork &work, double elapsed)
{
    Estimate estimate;
    // Until the first restart has ended, one takes at least its floor.
    const double restartSeconds = work.restartsDone >= 1 ? work.secondsRestarting / work.restartsDone
                                                         : work.restartFloorSeconds;
    const bool rateKnown = work.bytesDone >= kBytesBeforeARate && work.secondsWriting > 0;
    if (rateKnown || work.bytesLeft == 0) {
        const double writing = work.bytesLeft == 0 ? 0 : work.bytesLeft * work.secondsWriting / work.bytesDone;
        // For example, 1000 bytes written in 10 s with 3000 left gives 30 s; one restart averaging
        // 20 s, with 5 s under way, makes 45 s; after 15 s elapsed, the fraction is 15/60.
        const double left =
            writing + work.restartsLeft * restartSeconds - std::min(work.secondsIntoRestart, restartSeconds);
        estimate.secondsLeft = left;
        if (elapsed + left > 0)
            m_fraction = std::max(m_fraction, std::min(1.0, elapsed / (elapsed + left)));
    }
    estimate.fraction = m_fraction;
    return estimate;
}

FlashUpdateProgress::Estimate FlashUpdateProgress::finished()
{
    m_fraction = 1;
    return {1, 0.0};
}

} // namespace skribsys
