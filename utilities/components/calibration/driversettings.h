// The service's persistent store: the numbered driver settings that the
// preferences change, their first-run defaults, the calibration points and
// screen size, and the monitor the calibration was made on. One QSettings
// file in the user's configuration folder.
//
// Threads: main thread only.
#pragma once

#include "monitorplacement.h"
#include "protocol.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace skrib {

inline constexpr const char *kOrganisationName = "Vantor";
inline constexpr const char *kOrganisationDomain = "vantor.com";
inline constexpr const char *kDriverApplicationName = "skribstylusdriver";

enum SetupMode { kSETUP_SCRAPBOOK = 1, kSETUP_STANDALONE = 2 };

class DriverSettings {
public:
    // Sets the application identity, opens the store and writes the
    // first-run defaults for the scrapbook setup.
    DriverSettings();
    ~DriverSettings();
    DriverSettings(const DriverSettings &) = delete;
    DriverSettings &operator=(const DriverSettings &) = delete;

    // The organisation and application names the service's other settings
    // objects use (the connection choice among them).
    static void setApplicationIdentity();

    // -1 when not ready, absent, or not an integer.
    int getSetting(int key) const;
    void setSetting(int key, int value);
    void initDefaults(int mode);
    void sync();

    // The receiver the user chose in the preferences ("connectionType",
    // "connectionPath"), if any. A choice that earlier versions kept in a
    // file of its own is moved here once.
    struct ConnectionChoice {
        int type;
        QString path;
    };
    std::optional<ConnectionChoice> connectionChoice();
    void storeConnectionChoice(const ConnectionChoice &choice);
    // Where earlier versions kept the connection choice.
    static QString formerConnectionStorePath();

    // The monitor the calibration was made on ("CalibratedMonitor",
    // "CalibratedMonitorName", "CalibratedMonitorGeometry" as x,y,w,h,
    // "CalibratedMonitorCount"), beside the calibration's own keys, which
    // keep their meaning. Nothing stored removes the keys of an earlier one.
    std::optional<CalibratedMonitor> calibratedMonitor() const;
    void storeCalibratedMonitor(const std::optional<CalibratedMonitor> &monitor);

    // The store itself, for the calibration keys.
    QSettings *settings() const { return m_settings.get(); }

    static QString settingKey(int key);

private:
    void setAsideIfUnreadable();
    void takeFormerConnectionChoice();
    static bool keepAside(const QString &path, const QString &why);

    std::unique_ptr<QSettings> m_settings;
    bool m_ready = false;
};

} // namespace skrib
