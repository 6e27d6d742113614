// Building the command records a client sends.
#pragma once

#include "protocol.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>

namespace skrib {

// A command record in host order with the code only.
inline SkribCommandRecord hostCommand(std::int32_t code)
{
    SkribCommandRecord record{};
    record.code = code;
    return record;
}

// A big-endian command record: the code, then (with words) the data length
// and the words.
inline SkribCommandRecord netCommand(std::int32_t code, std::initializer_list<std::int32_t> words = {})
{
    SkribCommandRecord record{};
    assert(words.size() <= std::size(record.net.words));
    record.net.code = netWord(code);
    record.net.length = netWord(std::int32_t(4 * words.size()));
    std::size_t i = 0;
    for (std::int32_t word : words)
        record.net.words[i++] = netWord(word);
    return record;
}

} // namespace skrib
