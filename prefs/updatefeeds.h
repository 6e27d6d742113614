// What the tray asks of the maker's update feeds: where they are, when the
// check at start is due, and the help page. The feeds live on the maker's
// web server, or on the one the preference "updateserver" names; the
// variable SKRIB_UPDATE_SERVER, when set, names it instead (tests, a
// mirror).
//
// Threads: main thread only.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <QUrl>

class QObject;

namespace skrib::prefs {

inline constexpr const char *kUpdateServerVariable = "SKRIB_UPDATE_SERVER";
inline constexpr const char *kSuiteFeedPath = "/cgi-bin/oem/kest3.xml";       // version and help
inline constexpr const char *kUpdatePageFeedPath = "/cgi-bin/oem/tolvex.xml";  // the update page

// The check at start looks again after this long.
inline constexpr qint64 kUpdateCheckIntervalSecs = 24 * 60 * 60;

struct UpdateFeeds {
    QUrl suite;       // the version check and the help address
    QUrl updatePage;  // the update page's address
};

// The two feeds on the server in use: the variable's, else the
// preference's, else the maker's (an address that is not an http or https
// one is passed over, with a warning).
UpdateFeeds updateFeeds(const QSettings *prefs);

// Whether the check at start is due: checks are asked for
// ("checkforupdates") and the last one that completed
// ("lastsoftwareupdatecheck") is a day old or more, or there was none. The
// value written at first use is a time of day without a date, which says
// no check has completed yet.
bool updateCheckDue(const QSettings &prefs, const QDateTime &now);
// Records a check that completed at that time.
void recordUpdateCheck(QSettings &prefs, const QDateTime &when);

// Opens the help: the address the suite feed gives, or the maker's help
// page when the feed cannot be had or gives none. The checker is owner's
// child until it is done.
void openHelp(QObject *owner, const QSettings *prefs);

} // namespace skrib::prefs
