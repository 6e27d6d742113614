#include "driversettings.h"

#include "protocol.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace skrib {

namespace {
const QString kInitializedKey = QStringLiteral("settings_initialized");
const QString kConnectionTypeKey = QStringLiteral("connectionType");
const QString kConnectionPathKey = QStringLiteral("connectionPath");
const QString kMonitorIdentityKey = QStringLiteral("CalibratedMonitor");
const QString kMonitorNameKey = QStringLiteral("CalibratedMonitorName");
const QString kMonitorGeometryKey = QStringLiteral("CalibratedMonitorGeometry");
const QString kMonitorCountKey = QStringLiteral("CalibratedMonitorCount");
// No store of ours comes near this size; a larger file is something else.
constexpr qint64 kLargestSettingsFile = 1 << 20;

// The store's file as the settings reader names it, known before the
// reader opens it.
QString storePath(const char *folder = kOrganisationDomain)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QLatin1String(folder) + QLatin1Char('/') + QLatin1String(kDriverApplicationName)
        + QStringLiteral(".conf");
}

// Whether the store's place holds a regular file, or nothing. A FIFO there
// would block the reader before the service listens, a device (or a link to
// /dev/zero) would feed it without end: neither may reach the reader.
bool isRegularOrAbsent(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT;
    return S_ISREG(status.st_mode);
}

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

    const QString path = storePath();
    if (!isRegularOrAbsent(path) && !keepAside(path, QStringLiteral("is no regular file"))) {
        // Still in the store's place: not to be read, and nothing to write to.
        m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
        m_ready = true;
        initDefaults(kSETUP_SCRAPBOOK);
        return;
    }
    m_settings = openStore();
    if (m_settings->fileName() != path)
        qWarning().noquote() << QStringLiteral("the driver settings are read from %1, not %2 as looked at")
                                    .arg(m_settings->fileName(), path);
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
    const bool kept = keepAside(path, QStringLiteral("cannot be read as settings"));
    m_settings = openStore();
    if (!kept)
        m_settings->clear();  // when it could not be moved aside, it is not read either
}

// Moves what is in the store's place aside, once, for the user to look at;
// says so, and why.
bool DriverSettings::keepAside(const QString &path, const QString &why)
{
    const QString kept = path + QStringLiteral(".unreadable");
    QFile::remove(kept);
    // The entry itself moves, never what a link leads to.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()) == 0) {
        qWarning().noquote() << QStringLiteral("the driver settings %1 %2: kept as %3, starting from the defaults")
                                    .arg(path, why, kept);
        return true;
    }
    qWarning().noquote() << QStringLiteral("the driver settings %1 %2, nor kept as %3: "
                                           "starting from the defaults without them")
                                .arg(path, why, kept);
    return false;
}

QString DriverSettings::formerConnectionStorePath()
{
    return storePath(kOrganisationName);
}

std::optional<DriverSettings::ConnectionChoice> DriverSettings::connectionChoice()
{
    if (!m_ready)
        return std::nullopt;
    takeFormerConnectionChoice();
    bool ok = false;
    const int type = m_settings->value(kConnectionTypeKey).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return ConnectionChoice{type, m_settings->value(kConnectionPathKey).toString()};
}

void DriverSettings::storeConnectionChoice(const ConnectionChoice &choice)
{
    if (!m_ready)
        return;
    m_settings->setValue(kConnectionTypeKey, choice.type);
    m_settings->setValue(kConnectionPathKey, choice.path);
    sync();
}

std::optional<CalibratedMonitor> DriverSettings::calibratedMonitor() const
{
    CalibratedMonitor monitor;
    monitor.identity = m_settings->value(kMonitorIdentityKey).toString();
    monitor.name = m_settings->value(kMonitorNameKey).toString();
    monitor.monitorCount = m_settings->value(kMonitorCountKey).toInt();
    const QStringList place = m_settings->value(kMonitorGeometryKey).toString().split(QLatin1Char(','));
    if (monitor.identity.isEmpty() || place.size() != 4)
        return std::nullopt;
    const auto geometry = monitorRect(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
    if (!geometry)
        return std::nullopt;
    monitor.geometry = *geometry;
    return monitor;
}

void DriverSettings::storeCalibratedMonitor(const std::optional<CalibratedMonitor> &monitor)
{
    if (!monitor) {
        for (const QString &key : {kMonitorIdentityKey, kMonitorNameKey, kMonitorGeometryKey, kMonitorCountKey})
            m_settings->remove(key);
        return;
    }
    m_settings->setValue(kMonitorIdentityKey, monitor->identity);
    m_settings->setValue(kMonitorNameKey, monitor->name);
    m_settings->setValue(kMonitorGeometryKey, geometryText(monitor->geometry));
    m_settings->setValue(kMonitorCountKey, QString::number(monitor->monitorCount));
}

// Earlier versions kept the connection choice in a file of its own, which
// the checks above never saw. A choice found there, read as carefully as the
// store, moves into the store and the file goes; one that cannot be read is
// left where it is, with a word, and the store's choice (or none) holds.
void DriverSettings::takeFormerConnectionChoice()
{
    const QString former = formerConnectionStorePath();
    const QFileInfo formerInfo(former);
    if (!formerInfo.exists() && !formerInfo.isSymLink())
        return;
    QFile file(former);
    if (formerInfo.isSymLink() || !formerInfo.isFile() || !isSettingsText(file)) {
        qWarning().noquote() << QStringLiteral("the former connection choice %1 cannot be read as settings: "
                                               "not used, and left where it is")
                                    .arg(former);
        return;
    }
    file.close();
    {
        const QSettings formerStore(former, QSettings::NativeFormat);
        if (!m_settings->contains(kConnectionTypeKey) && formerStore.contains(kConnectionTypeKey)) {
            m_settings->setValue(kConnectionTypeKey, formerStore.value(kConnectionTypeKey));
            m_settings->setValue(kConnectionPathKey, formerStore.value(kConnectionPathKey));
            sync();
            if (m_settings->status() != QSettings::NoError)
                return;  // kept where it was until it can be moved
        }
    }
    if (QFile::remove(former)) {
        qInfo().noquote() << QStringLiteral("the connection choice moved from %1 into %2")
                                 .arg(former, m_settings->fileName());
        QDir().rmdir(formerInfo.path());  // the folder only when it is empty
    }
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
    setSetting(kSettingButton1, kFirstUseButton1);
    setSetting(kSettingButton2, mode == kSETUP_SCRAPBOOK ? kFirstUseButton2Scrapbook : kFirstUseButton2Standalone);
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
