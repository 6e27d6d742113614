// The tray application's preference store and what it reads from the
// driver's: the keys, their first-use values, and reading a stylus button
// function so that a damaged store never sends the service a value it does
// not know.
#pragma once

#include "protocol.h"

#include <QSettings>

#include <memory>

namespace skrib::prefs {

inline constexpr const char *kOrganisationName = "Vantor";
inline constexpr const char *kOrganisationDomain = "vantor.com";
inline constexpr const char *kApplicationName = "skrib";

// The driver's setup modes ("standalonemode"): 1 is the scrapbook setup.
inline constexpr int kSetupStandalone = 0;
inline constexpr int kSetupScrapbook = 1;

// The stylus button functions the service knows run from 0 to this one; a
// stored value past it is damage.
inline constexpr int kLastButtonFunction = SKRIB_STYLUS_HOVER_OR_PALETTE;

namespace key {
inline constexpr const char *kDriverSetup = "driversetup";
inline constexpr const char *kConnectMethod = "connectmethod";
inline constexpr const char *kOpenAppOnLaunch = "openapponlaunch";
inline constexpr const char *kShowLowBattery = "showlowbattery";
inline constexpr const char *kShowSystemTray = "showsystemtray";
inline constexpr const char *kAutoLaunchApp = "autolaunchapp";
inline constexpr const char *kNotifyInactiveHardware = "notifyInactivehardware";
inline constexpr const char *kCheckForUpdates = "checkforupdates";
inline constexpr const char *kButton1 = "button1setting";
inline constexpr const char *kButton2 = "button2setting";
inline constexpr const char *kLastSoftwareUpdateCheck = "lastsoftwareupdatecheck";
inline constexpr const char *kLastCalibrationCheck = "lastcalibrationcheck";
// The server of the update feeds, when not the maker's (not written at first use).
inline constexpr const char *kUpdateServer = "updateserver";
} // namespace key

// The store: INI, this user's, "vantor.com/skribpreferences".
std::unique_ptr<QSettings> openPreferenceStore();

// The driver's setup mode: "standalonemode" of the driver's settings (this
// user's, falling back to the machine's), kSetupScrapbook when absent.
int driverSetupMode();

// Writes the driver setup mode and, on first use (no "connectmethod"),
// every first-use value.
void loadPreferences(QSettings &store, int setupMode);

// A stylus button function (a SkribStylusSetting) from the store: the
// stored value when the service knows it, else the default.
int buttonFunction(const QSettings &store, const char *key, int defaultValue);
// An int from the store, the default when the value is no number.
int intValue(const QSettings &store, const char *key, int defaultValue);

// The default of button 2 for a setup mode.
constexpr int defaultButton2(int setupMode)
{
    return setupMode == kSetupScrapbook ? SKRIB_STYLUS_HOVER_OR_PALETTE : SKRIB_STYLUS_MOVE_CURSOR;
}

} // namespace skrib::prefs
