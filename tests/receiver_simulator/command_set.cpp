/*
 * Looks up a command's spec by packet type and code in the family's table, Classic or else the
 * second family's; nullptr when none matches.
 */
#include "command_set.h"

#include <algorithm>

namespace skrib::sim {

const CommandSpec *findCommand(Family family, std::uint8_t type, std::uint8_t code)
{
    const auto table = family == Family::Classic ? classicCommands() : orlixCommands();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const CommandSpec &spec) { return spec.type == type && spec.code == code; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace skrib::sim
