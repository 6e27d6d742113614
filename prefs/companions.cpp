#include "companions.h"

#include "companionprogram.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QSettings>
#include <QUrl>

namespace skrib::prefs {

namespace {

// The scrapbook may start again this long after it ended.
constexpr qint64 kScrapbookRestartMs = 1000;

QString besideProgramFolder(const QString &relative)
{
    return QDir(companionFolder() + QStringLiteral("/../") + relative).absolutePath();
}

} // namespace

QString scrapbookFolder() { return besideProgramFolder(QStringLiteral("cavora/bin")); }
QString toolPaletteFolder() { return besideProgramFolder(QStringLiteral("cavora/bin/SkribToolPalette")); }

void openWebPage(const QString &address) { QDesktopServices::openUrl(QUrl(address)); }

void CompanionPrograms::startService() { startCompanionProgram(kStartProgram); }
void CompanionPrograms::stopService() { startCompanionProgram(kStopProgram); }
void CompanionPrograms::startCalibration() { startCompanionProgram(kCalibrationProgram); }

void CompanionPrograms::startToolPalette()
{
    startDetachedProgram(toolPaletteFolder() + QStringLiteral("/init-tp"));
}

void CompanionPrograms::launchScrapbook()
{
    const QString folder = scrapbookFolder();
    startDetachedProgram(folder + QStringLiteral("/cavora"), {}, folder);
}

bool canLaunchScrapbook()
{
    QSettings scrapbook(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantor"),
                        QStringLiteral("Scrapbook"));
    const QString key = QStringLiteral("exittime");
    if (!scrapbook.contains(key))
        return true;
    const QVariant value = scrapbook.value(key);
    const QDateTime exitTime = value.toDateTime();
    const QDateTime now = QDateTime::currentDateTime();
    if (!exitTime.isValid() || exitTime > now) {
        scrapbook.remove(key);  // not a time, or one yet to come: no reason to wait
        return true;
    }
    return exitTime.msecsTo(now) > kScrapbookRestartMs;
}

} // namespace skrib::prefs
