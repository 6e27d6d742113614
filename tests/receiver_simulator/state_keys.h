// The simulated receiver's state and settings by name, as text: what the
// program's --set option and its "set"/"get" control lines use. Numbers are
// decimal or 0x-prefixed hexadecimal; byte strings are hexadecimal pairs;
// lists are comma-separated. The keys and their forms are listed by
// stateKeyHelp() and in README.md.
#pragma once

#include "receiver_model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skrib::sim {

// False, with the reason in `error`, for an unknown key, a read-only key or a
// value of the wrong form.
bool setStateValue(ReceiverModel &model, std::string_view key, std::string_view value, std::string *error);
std::optional<std::string> stateValue(const ReceiverModel &model, std::string_view key, std::string *error);
// One "key  form: meaning" line a key.
std::vector<std::string> stateKeyHelp();

} // namespace skrib::sim
