// Starting the programs the tray application works with, all detached and
// never waited for: the service's start and stop programs and the
// calibration client beside this program, the tool palette and the
// scrapbook ("cavora") in the suite's folders next to the program folder;
// and the web pages it opens.
#pragma once

#include <QString>

namespace skrib::client {
class SkribMonitor;
}

namespace skrib::prefs {

inline constexpr const char *kStartProgram = "start-kelo";
inline constexpr const char *kStopProgram = "stop-kelo";

// The maker's web pages: its home page, and the help the menu and the
// preferences open.
inline constexpr const char *kHomePage = "https://www.vantor.com/";
inline constexpr const char *kHelpPage = "https://www.vantor.com/support/";

// Opens a web address with the desktop's browser.
void openWebPage(const QString &address);

// "cavora/bin/" and "cavora/bin/SkribToolPalette/" under the parent of the
// program folder.
QString scrapbookFolder();
QString toolPaletteFolder();

void startService();
void stopService();
void startCalibration();
// Asks the service to show the palette (command 14), then starts it.
void startToolPalette(client::SkribMonitor &monitor);
void launchScrapbook();
// Asks the service to show the scrapbook (command 24), then starts it.
void showScrapbook(client::SkribMonitor &monitor);

// Whether the scrapbook may be started: not within a second of its last
// exit ("exittime" in its own settings).
bool canLaunchScrapbook();

} // namespace skrib::prefs
