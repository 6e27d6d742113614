/*
 * Finds the feed addresses, decides whether the start-up check is due, and opens help through an
 * UpdateCheck that asks the suite feed for its help address.
 */
#include "updatefeeds.h"

#include "companions.h"
#include "preferences.h"
#include "updatecheck.h"

#include <QDebug>

#include <memory>

namespace skrib::prefs {

namespace {

// The maker's server: its home page's scheme and host.
QString makersServer()
{
    // Any path or port of the home page is dropped, so the feed paths go straight after the host.
    const QUrl home{QLatin1String(kHomePage)};
    return home.scheme() + QStringLiteral("://") + home.host();
}

} // namespace

UpdateFeeds updateFeeds(const QSettings *prefs)
{
    QString server = qEnvironmentVariable(kUpdateServerVariable);
    if (server.isEmpty() && prefs)
        server = prefs->value(QLatin1String(key::kUpdateServer)).toString();
    server = server.trimmed();
    // The preference is read only when the variable is empty, so an unusable variable falls back
    // to the maker's server, not to the preference.
    if (!server.isEmpty() && !UpdateCheck::isWebAddress(server)) {
        qWarning() << "update server" << server << "is not an http or https address; the maker's is used";
        server.clear();
    }
    if (server.isEmpty())
        server = makersServer();
    // Both feed paths begin with a slash, so none may be left at the end here.
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    return {QUrl(server + QLatin1String(kSuiteFeedPath)), QUrl(server + QLatin1String(kUpdatePageFeedPath))};
}

bool updateCheckDue(const QSettings &prefs, const QDateTime &now)
{
    if (!prefs.value(QLatin1String(key::kCheckForUpdates), false).toBool())
        return false;
    const QVariant stored = prefs.value(QLatin1String(key::kLastSoftwareUpdateCheck));
    const QDateTime last = stored.typeId() == QMetaType::QTime ? QDateTime() : stored.toDateTime();
    // None yet, unreadable, or later than now (the clock was set back): look.
    if (!last.isValid() || last > now)
        return true;
    // Example: last check at 10:00, now 09:59 the next day gives 86340 seconds, under 86400, so
    // not yet due.
    return last.secsTo(now) >= kUpdateCheckIntervalSecs;
}

void recordUpdateCheck(QSettings &prefs, const QDateTime &when)
{
    prefs.setValue(QLatin1String(key::kLastSoftwareUpdateCheck), when);
    prefs.sync();
}

void openHelp(QObject *owner, const QSettings *prefs)
{
    auto *check = new UpdateCheck(owner);
    // finished comes after any help address, so this flag tells the fallback whether a page was
    // already opened.
    auto opened = std::make_shared<bool>(false);
    QObject::connect(check, &UpdateCheck::passRetrieveHelpUrl, check, [opened](const QString &address) {
        *opened = true;
        openWebPage(address);
    });
    // The user asked for help: without the feed's page, the maker's.
    QObject::connect(check, &UpdateCheck::finished, check, [check, opened] {
        if (!*opened)
            openWebPage(QLatin1String(kHelpPage));
        // Deleted later because this runs inside the checker's own signal.
        check->deleteLater();
    });
    check->retrieveHelpUrl(updateFeeds(prefs).suite);
}

} // namespace skrib::prefs
