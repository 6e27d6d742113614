#include "driversettings.h"

#include <QCoreApplication>
#include "protocol.h"

#include <QDebug>

namespace skrib {

namespace {
const QString kInitializedKey = QStringLiteral("settings_initialized");
} // namespace

DriverSettings::DriverSettings()
{
    QCoreApplication::setOrganizationName(QLatin1String(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(kOrganisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(kDriverApplicationName));
    QSettings::setDefaultFormat(QSettings::NativeFormat);

    m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QLatin1String(kOrganisationDomain),
                                             QLatin1String(kDriverApplicationName));
    m_ready = true;
    initDefaults(kSETUP_SCRAPBOOK);
}

DriverSettings::~DriverSettings()
{
    sync();
}

QString DriverSettings::settingKey(int key)
{
    return QStringLiteral("kelosetting%1").arg(key);
}

int DriverSettings::getSetting(int key) const
{
    if (!m_ready)
        return -1;
    const QVariant value = m_settings->value(settingKey(key));
    bool ok = false;
    const int number = value.toInt(&ok);
    // A value someone wrote by hand that is no number counts as absent, so
    // callers fall back to their defaults.
    return ok ? number : -1;
}

void DriverSettings::setSetting(int key, int value)
{
    if (!m_ready)
        return;
    m_settings->setValue(settingKey(key), value);
}

void DriverSettings::initDefaults(int mode)
{
    if (m_settings->contains(kInitializedKey))
        return;
    if (mode == kSETUP_SCRAPBOOK)
        qDebug() << "defaultsettings FIRST TIME setMode kSETUP_SCRAPBOOK: " << 1;
    else
        qDebug() << "defaultsettings FIRST TIME setMode kSETUP_STANDALONE: " << mode;

    setSetting(kSettingConnectionMethod, 0);
    setSetting(kSettingButton1, SKRIB_STYLUS_RIGHT_CLICK);
    setSetting(kSettingButton2, mode == kSETUP_SCRAPBOOK ? SKRIB_STYLUS_HOVER_OR_PALETTE : SKRIB_STYLUS_MOVE_CURSOR);
    m_settings->setValue(kInitializedKey, true);
    sync();
}

void DriverSettings::sync()
{
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qWarning() << "cannot write the driver settings" << m_settings->fileName();
}

} // namespace skrib
