// Starting the programs the tray application works with, all detached and
// never waited for: the service's start and stop programs and the
// calibration client beside this program, the tool palette and the
// scrapbook ("cavora") in the suite's folders next to the program folder;
// and the web pages it opens. The tray starts programs through a
// CompanionLauncher: CompanionPrograms starts them, the tests hand in a
// stand-in that notes what would have started.
#pragma once

#include <QString>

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

class CompanionLauncher {
public:
    virtual ~CompanionLauncher() = default;

    virtual void startService() = 0;
    virtual void stopService() = 0;
    virtual void startCalibration() = 0;
    virtual void startPenView() = 0;
    virtual void startToolPalette() = 0;
    virtual void launchScrapbook() = 0;
    // Whether the companion programs are installed where they are started
    // from: the tray offers only what is there.
    virtual bool hasToolPalette() const = 0;
    virtual bool hasScrapbook() const = 0;
};

class CompanionPrograms final : public CompanionLauncher {
public:
    void startService() override;
    void stopService() override;
    void startCalibration() override;
    void startPenView() override;
    void startToolPalette() override;
    void launchScrapbook() override;
    bool hasToolPalette() const override;
    bool hasScrapbook() const override;
};

// Whether the scrapbook may be started: not within a second of its last
// exit ("exittime" in its own settings).
bool canLaunchScrapbook();

} // namespace skrib::prefs
