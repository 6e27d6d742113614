#include "driversettings.h"

#include "protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

namespace skrib {

namespace {
const QString kInitializedKey = QStringLiteral("settings_initialized");
// No store of ours comes near this size; a larger file is something else.
constexpr qint64 kLargestSettingsFile = 1 << 20;

std::unique_ptr<QSettings> openStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisationDomain), QLatin1String(kDriverApplicationName));
}

// Whether a file can be the settings store: text whose every line is blank,
// a comment, a [section] or a key=value pair. The settings reader takes
// anything else as keys, and would write the junk back as settings.
bool isSettingsText(QFile &file)
{
    if (file.size() > kLargestSettingsFile || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    if (text.contains('\0') || QString::fromUtf8(text).toUtf8() != text)
        return false;
    for (const QByteArray &raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith(';') && !line.startsWith('#')
            && !(line.startsWith('[') && line.endsWith(']')) && !line.contains('='))
            return false;
    }
    return true;
}
} // namespace

void DriverSettings::setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QLatin1String(kOrganisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(kOrganisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(kDriverApplicationName));
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}

DriverSettings::DriverSettings()
{
    setApplicationIdentity();

    m_settings = openStore();
    setAsideIfUnreadable();
    m_ready = true;
    initDefaults(kSETUP_SCRAPBOOK);
}

// A store that cannot be read as settings is kept for the user, once, beside
// where it was, and the service starts from the defaults: it is neither
// rewritten with its junk nor lost.
void DriverSettings::setAsideIfUnreadable()
{
    const QString path = m_settings->fileName();
    QFile file(path);
    if (!file.exists() || (m_settings->status() != QSettings::FormatError && isSettingsText(file)))
        return;
    file.close();
    m_settings.reset();
    const QString kept = path + QStringLiteral(".unreadable");
    QFile::remove(kept);
    if (QFile::rename(path, kept))
        qWarning().noquote() << QStringLiteral("the driver settings %1 cannot be read as settings: kept as %2, "
                                               "starting from the defaults")
                                    .arg(path, kept);
    else
        qWarning().noquote() << QStringLiteral("the driver settings %1 cannot be read as settings, nor kept as %2: "
                                               "starting from the defaults without them")
                                    .arg(path, kept);
    m_settings = openStore();
    m_settings->clear();  // when it could not be moved aside, it is not read either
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
    if (m_settings->status() == QSettings::AccessError)
        qWarning() << "cannot write the driver settings" << m_settings->fileName();
}

} // namespace skrib
