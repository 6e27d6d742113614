/*
 * Finds and starts the suite's companion programs and opens web pages. The scrapbook and tool
 * palette folders are worked out from the parent of the folder companionFolder() returns. The
 * presence checks test the same paths the start calls use, so the tray offers only what it could
 * start. canLaunchScrapbook reads the scrapbook's own recorded exit time and holds a restart back
 * for a short while after it ended.
 */
#include "companions.h"

#include "companionprogram.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace skrib::prefs {

namespace {

// The scrapbook may start again this long after it ended.
constexpr qint64 kScrapbookRestartMs = 1000;

// Joins the parts with "/../" and lets absolutePath() fold away the parent step. For example, a
// companion folder /opt/x/bin and "cavora/bin" give /opt/x/cavora/bin.
QString besideProgramFolder(const QString &relative)
{
    return QDir(companionFolder() + QStringLiteral("/../") + relative).absolutePath();
}

} // namespace

QString scrapbookFolder() { return besideProgramFolder(QStringLiteral("cavora/bin")); }
QString toolPaletteFolder() { return besideProgramFolder(QStringLiteral("cavora/bin/SkribToolPalette")); }

namespace {

QString toolPaletteProgram() { return toolPaletteFolder() + QStringLiteral("/init-tp"); }
QString scrapbookProgram() { return scrapbookFolder() + QStringLiteral("/cavora"); }

// Both tests are needed: a folder, or a file without execute permission, exists at the path but
// could not be started.
bool isProgram(const QString &path)
{
    const QFileInfo program(path);
    return program.isFile() && program.isExecutable();
}

} // namespace

void openWebPage(const QString &address) { QDesktopServices::openUrl(QUrl(address)); }

void CompanionPrograms::startService() { startCompanionProgram(kStartProgram); }
void CompanionPrograms::stopService() { startCompanionProgram(kStopProgram); }
void CompanionPrograms::startCalibration() { startCompanionProgram(kCalibrationProgram); }
void CompanionPrograms::startPenView() { startCompanionProgram(kPenViewProgram); }

void CompanionPrograms::startToolPalette() { startDetachedProgram(toolPaletteProgram()); }
// Unlike the palette, the scrapbook is also handed its own folder and an empty argument list.
void CompanionPrograms::launchScrapbook() { startDetachedProgram(scrapbookProgram(), {}, scrapbookFolder()); }
bool CompanionPrograms::hasToolPalette() const { return isProgram(toolPaletteProgram()); }
bool CompanionPrograms::hasScrapbook() const { return isProgram(scrapbookProgram()); }

bool canLaunchScrapbook()
{
    // This is the scrapbook's own INI store in the user scope, not the tray's.
    QSettings scrapbook(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Vantor"),
                        QStringLiteral("Scrapbook"));
    const QString key = QStringLiteral("exittime");
    // With no recorded exit there is nothing to wait for.
    if (!scrapbook.contains(key))
        return true;
    const QVariant value = scrapbook.value(key);
    const QDateTime exitTime = value.toDateTime();
    const QDateTime now = QDateTime::currentDateTime();
    if (!exitTime.isValid() || exitTime > now) {
        scrapbook.remove(key);  // not a time, or one yet to come: no reason to wait
        return true;
    }
    // An exit 800 ms ago gives false and one 1200 ms ago gives true. Exactly 1000 ms is still too
    // soon.
    return exitTime.msecsTo(now) > kScrapbookRestartMs;
}

} // namespace skrib::prefs
