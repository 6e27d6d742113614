// The suite's programs live in one folder, installed or built, and start one
// another from there: the mouse driver and the service client library start
// the calibration client when the receiver's calibrate button is pressed,
// the tray application the service's start and stop programs.
#pragma once

#include <QString>
#include <QStringList>

namespace skrib {

inline constexpr const char *kCalibrationProgram = "Skrib_Calibration";
// The live view of the pen and the receiver, for a technician.
inline constexpr const char *kPenViewProgram = "skrib-pen-view";

// The folder the suite's programs are started from: this program's own,
// unless set (tests that link a program's classes point it at the suite's
// folder, or at one with stand-ins).
QString companionFolder();
void setCompanionFolder(const QString &folder);

// A program of the suite beside this one.
QString companionProgramPath(const char *name);
// Starts it detached; a failure is logged with the path and the reason.
bool startCompanionProgram(const char *name, const QStringList &arguments = {});
// The same for any program, in a working folder when one is given.
bool startDetachedProgram(const QString &path, const QStringList &arguments = {},
                          const QString &workingFolder = QString());

} // namespace skrib
