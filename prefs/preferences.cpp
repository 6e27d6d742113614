#include "preferences.h"

#include <QDebug>
#include <QTime>

namespace skrib::prefs {

std::unique_ptr<QSettings> openPreferenceStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisationDomain), QStringLiteral("skribpreferences"));
}

int driverSetupMode()
{
    // The user's driver settings first, then the machine's (/etc/xdg).
    const QSettings driver(QLatin1String(kOrganisationDomain), QStringLiteral("skribstylusdriver"));
    const int mode = intValue(driver, "standalonemode", kSetupScrapbook);
    qDebug() << "KeloAppController::getSkribStylusDriverMode : " << mode << " kSETUP_SCRAPBOOK: " << kSetupScrapbook;
    return mode;
}

void loadPreferences(QSettings &store, int setupMode)
{
    store.setValue(QLatin1String(key::kDriverSetup), setupMode);
    if (!store.contains(QLatin1String(key::kConnectMethod))) {
        const QTime now = QTime::currentTime();
        const std::pair<const char *, QVariant> firstUse[] = {
            {key::kConnectMethod, 0},
            {key::kOpenAppOnLaunch, 1},
            {key::kShowLowBattery, 1},
            {key::kShowSystemTray, 1},
            {key::kAutoLaunchApp, 0},
            {key::kNotifyInactiveHardware, 1},
            {key::kCheckForUpdates, 1},
            {key::kButton1, SKRIB_STYLUS_RIGHT_CLICK},
            {key::kButton2, defaultButton2(setupMode)},
            {key::kLastSoftwareUpdateCheck, now},
            {key::kLastCalibrationCheck, now},
        };
        for (const auto &[name, value] : firstUse)
            store.setValue(QLatin1String(name), value);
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
