// Why the pen cannot reach the desktop, as the mouse driver last found it,
// for the tray to show the teacher: one line in a file of the user's
// private runtime folder, there while the driver cannot move the pointer
// and gone once it can. The driver writes it; the tray reads and watches it.
//
// Threads: any; no state.
#pragma once

#include <QString>

#include <optional>

namespace skrib {

// The file's path; empty when the user has no private runtime folder.
QString pointerProblemPath();

// Puts the line in the file (whole or not at all); false, with a warning,
// when it cannot.
bool reportPointerProblem(const QString &line);
// The driver can move the pointer: the file goes.
void clearPointerProblem();
// The line the driver left; nothing when there is none.
std::optional<QString> readPointerProblem();

} // namespace skrib
