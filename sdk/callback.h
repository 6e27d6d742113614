// How the SDK calls its clients back: an object and one of its member
// functions, kept as a callable.
#pragma once

#include <functional>

namespace vantor {

class LumoConnection;

using ConnectionCallback = std::function<void(LumoConnection *)>;

template <class Target>
ConnectionCallback MakeConnectionCallback(Target *target, void (Target::*function)(LumoConnection *))
{
    if (!target || !function)
        return {};
    return [target, function](LumoConnection *connection) { (target->*function)(connection); };
}

} // namespace vantor
