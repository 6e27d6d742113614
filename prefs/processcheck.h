// Whether a process of a name runs, asked of pgrep without holding up the
// event loop: the answer comes to a callback once pgrep has printed and
// ended, or as "not running" when it has not within 30 s (or cannot run).
// The tray and its dialogs stay responsive while a check runs.
//
// Threads: the main thread; the callback runs there, and not at all once
// the context object is gone.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace skrib::prefs {

// Process names, as pgrep matches them (the first 15 characters).
inline constexpr const char *kDriverProcess = "Skrib_Stylus_Dr";
inline constexpr const char *kCalibrationProcess = "Skrib_Calibrati";
inline constexpr const char *kScrapbookProcess = "SkribScrapbook";
inline constexpr const char *kToolPaletteProcess = "SkribToolPal";
inline constexpr const char *kHomeProcess = "SkribHome";

class ProcessCheck {
public:
    static constexpr int kLimitMs = 30000;

    static void run(const QString &name, QObject *context, std::function<void(bool running)> done);
};

} // namespace skrib::prefs
