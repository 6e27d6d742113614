// Whether a process of a name runs, asked without holding up the event
// loop: the answer comes to a callback. The tray asks through a
// ProcessLookup; ProcessCheck asks pgrep, and answers once pgrep has printed
// and ended, or "not running" when it has not within 30 s (or cannot run);
// the tests hand in a stand-in answering from a table. The tray and its
// dialogs stay responsive while a check runs.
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

class ProcessLookup {
public:
    virtual ~ProcessLookup() = default;

    virtual void run(const QString &name, QObject *context, std::function<void(bool running)> done) = 0;
};

class ProcessCheck final : public ProcessLookup {
public:
    static constexpr int kLimitMs = 30000;

    void run(const QString &name, QObject *context, std::function<void(bool running)> done) override;
};

} // namespace skrib::prefs
