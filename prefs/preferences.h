// The tray application's preference store and what it reads from the
// driver's: the keys, and the table of preferences that the first use, the
// preferences dialog and the settings sent to the service all go by; and
// reading a stylus button function so that a damaged store never sends the
// service a value it does not know.
#pragma once

#include "protocol.h"

#include <QSettings>

#include <memory>
#include <optional>
#include <span>
#include <variant>

class QCheckBox;
class QComboBox;

namespace Ui {
class SystemPrefs;
}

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

// How a preference is stored.
enum class PreferenceType {
    Number,
    // On or off: 1 or 0 at first use, true or false once the dialog has
    // saved it.
    Switch,
    // A SkribStylusSetting; a stored value the service does not know counts
    // as none.
    StylusFunction,
    // The time of day of the first use.
    TimeOfDay,
};

// A value by the driver's setup mode: the scrapbook setup's, and that of
// any other.
struct BySetup {
    int scrapbook = 0;
    int otherwise = 0;

    constexpr int in(int setupMode) const { return setupMode == kSetupScrapbook ? scrapbook : otherwise; }
};

constexpr BySetup always(int value) { return {value, value}; }

// A widget of the preferences dialog's form.
using SwitchBox = QCheckBox *Ui::SystemPrefs::*;
using FunctionMenu = QComboBox *Ui::SystemPrefs::*;

struct Preference {
    const char *key = nullptr;
    PreferenceType type = PreferenceType::Number;
    // Written at first use (a TimeOfDay: the time instead), and sent to the
    // service when the stored value cannot be used.
    BySetup firstUse;
    // What Restore Defaults sets; none: it leaves the preference as it is.
    std::optional<BySetup> restore;
    // The dialog's widget for it (a SwitchBox for a Switch, a FunctionMenu
    // for a StylusFunction), and what it shows when the stored value is
    // missing or cannot be used.
    std::variant<std::monostate, SwitchBox, FunctionMenu> widget;
    int dialogFallback = 0;
    // The setting of the service it is sent as, if any.
    std::optional<SkribDriverSetting> setting;
};

// Every preference of the store, in the order first use writes them.
std::span<const Preference> preferenceTable();

// The value a preference is sent to the service with: the stored one, or
// its first-use value for the setup mode when the stored one is no number
// or, for a stylus function, one the service does not know.
int serviceValue(const QSettings &store, const Preference &preference, int setupMode);

// The store: INI, this user's, "vantor.com/skribpreferences".
std::unique_ptr<QSettings> openPreferenceStore();

// The driver's setup mode: "standalonemode" of the driver's settings (this
// user's, falling back to the machine's, which the package ships with the
// standalone setup), kSetupScrapbook when absent.
int driverSetupMode();
// This user's file of the driver's settings (the service's and the setup mode).
QString driverSettingsFile();

// Writes the driver setup mode and, on first use (no "connectmethod"),
// every first-use value.
void loadPreferences(QSettings &store, int setupMode);

// A stylus button function (a SkribStylusSetting) from the store: the
// stored value when the service knows it, else the default.
int buttonFunction(const QSettings &store, const char *key, int defaultValue);
// An int from the store, the default when the value is no number.
int intValue(const QSettings &store, const char *key, int defaultValue);

} // namespace skrib::prefs
