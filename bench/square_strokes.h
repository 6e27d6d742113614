// The pen load the process benchmarks play: strokes of 200 samples round a
// square, a little noise, no delays between the packets.
#pragma once

#include "recording_synth.h"

#include <sstream>
#include <vector>

namespace skrib::bench {

inline std::vector<vantor::PacketRecord> squareStrokes(long samples)
{
    std::ostringstream description;
    description << "rate 1000\nnoise 0.5 3\n";
    for (long s = 0; s < samples / 200; ++s)
        description << "down 1000 1000\nline 1400 1000 8\nline 1400 1400 8\nline 1000 1400 8\nline 1000 1000 8\nup\n";
    vantor::SynthResult synth = vantor::SynthesizeRecording(description.str());
    for (vantor::PacketRecord &record : synth.records)
        record.delayMs = 0;
    return synth.records;
}

} // namespace skrib::bench
