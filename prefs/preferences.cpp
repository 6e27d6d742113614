#include "preferences.h"

#include "ui_systemprefs.h"

#include <QDebug>
#include <QTime>

#include <algorithm>

namespace skrib::prefs {

namespace {

using enum PreferenceType;

constexpr std::nullopt_t none = std::nullopt;

// The driver's settings, the service's store: "vantor.com/skribstylusdriver".
constexpr const char *kDriverSettingsName = "skribstylusdriver";

constexpr Preference kPreferences[] = {
    // key, type, first use, restore, dialog widget, what it shows when missing, setting
    {key::kConnectMethod, Number, always(0), none, {}, 0, kSettingConnectionMethod},
    {key::kOpenAppOnLaunch, Switch, always(1), none, {}, 0, none},
    // Restore leaves it; the dialog shows a missing value as off.
    {key::kShowLowBattery, Switch, always(1), none, &Ui::SystemPrefs::lowBatteryCheckBox, 0, none},
    // Restore leaves it; the dialog shows a missing value as off.
    {key::kShowSystemTray, Switch, always(1), none, &Ui::SystemPrefs::showSystemTrayCheckBox, 0, none},
    // The dialog's box for it is hidden, and neither loaded nor saved.
    {key::kAutoLaunchApp, Switch, always(0), none, {}, 0, none},
    // Restore leaves it; the dialog shows a missing value as off.
    {key::kNotifyInactiveHardware, Switch, always(1), none, &Ui::SystemPrefs::notifyInactiveCheckBox, 0, none},
    {key::kCheckForUpdates, Switch, always(1), none, {}, 0, none},
    {key::kButton1, StylusFunction, always(kFirstUseButton1), always(kFirstUseButton1),
     &Ui::SystemPrefs::bigButtonMenu, SKRIB_STYLUS_RIGHT_CLICK, kSettingButton1},
    // Restore gives the standalone setup the middle click where its first use
    // gave cursor moves; the dialog shows a missing or unknown value as cursor
    // moves in either setup.
    {key::kButton2, StylusFunction, {kFirstUseButton2Scrapbook, kFirstUseButton2Standalone},
     BySetup{kFirstUseButton2Scrapbook, SKRIB_STYLUS_MIDDLE_CLICK}, &Ui::SystemPrefs::littleButtonMenu,
     SKRIB_STYLUS_MOVE_CURSOR, kSettingButton2},
    // The time of day of the first use, without a date: no check has
    // completed yet.
    {key::kLastSoftwareUpdateCheck, TimeOfDay, always(0), none, {}, 0, none},
    {key::kLastCalibrationCheck, TimeOfDay, always(0), none, {}, 0, none},
};

constexpr bool widgetFitsType(const Preference &preference)
{
    switch (preference.type) {
    case Switch:
        return !std::holds_alternative<FunctionMenu>(preference.widget);
    case StylusFunction:
        return !std::holds_alternative<SwitchBox>(preference.widget);
    default:
        return std::holds_alternative<std::monostate>(preference.widget);
    }
}
static_assert(std::ranges::all_of(kPreferences, widgetFitsType));
static_assert(std::ranges::all_of(kPreferences, [](const Preference &preference) {
    return !preference.restore || !std::holds_alternative<std::monostate>(preference.widget);
}));
static_assert(std::ranges::all_of(kPreferences, [](const Preference &preference) {
    return !preference.setting || preference.type == Number || preference.type == StylusFunction;
}));

// The service has always heard the settings in the order of their ids.
constexpr bool settingsInIdOrder()
{
    int last = 0;
    for (const Preference &preference : kPreferences) {
        if (!preference.setting)
            continue;
        if (*preference.setting <= last)
            return false;
        last = *preference.setting;
    }
    return true;
}
static_assert(settingsInIdOrder());

} // namespace

std::span<const Preference> preferenceTable() { return kPreferences; }

int serviceValue(const QSettings &store, const Preference &preference, int setupMode)
{
    const int fallback = preference.firstUse.in(setupMode);
    return preference.type == StylusFunction ? buttonFunction(store, preference.key, fallback)
                                             : intValue(store, preference.key, fallback);
}

std::unique_ptr<QSettings> openPreferenceStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisationDomain), QStringLiteral("skribpreferences"));
}

int driverSetupMode()
{
    // The user's driver settings first, then the machine's (/etc/xdg).
    const QSettings driver{QLatin1String(kOrganisationDomain), QLatin1String(kDriverSettingsName)};
    const int mode = intValue(driver, "standalonemode", kSetupScrapbook);
    qDebug() << "KeloAppController::getSkribStylusDriverMode : " << mode << " kSETUP_SCRAPBOOK: " << kSetupScrapbook;
    return mode;
}

QString driverSettingsFile()
{
    return QSettings(QLatin1String(kOrganisationDomain), QLatin1String(kDriverSettingsName)).fileName();
}

void loadPreferences(QSettings &store, int setupMode)
{
    store.setValue(QLatin1String(key::kDriverSetup), setupMode);
    if (!store.contains(QLatin1String(key::kConnectMethod))) {
        const QTime now = QTime::currentTime();
        for (const Preference &preference : kPreferences)
            store.setValue(QLatin1String(preference.key), preference.type == TimeOfDay
                                                              ? QVariant(now)
                                                              : QVariant(preference.firstUse.in(setupMode)));
        store.sync();
    }
    qDebug() << "lastsoftwareupdatecheck: " << store.value(QLatin1String(key::kLastSoftwareUpdateCheck)).toTime();
    qDebug() << "lastcalibrationcheck: " << store.value(QLatin1String(key::kLastCalibrationCheck)).toTime();
}

int intValue(const QSettings &store, const char *key, int defaultValue)
{
    bool ok = false;
    const int value = store.value(QLatin1String(key), defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

int buttonFunction(const QSettings &store, const char *key, int defaultValue)
{
    const int value = intValue(store, key, defaultValue);
    return value >= 0 && value <= kLastButtonFunction ? value : defaultValue;
}

} // namespace skrib::prefs
