/*
 * Parses googletest's flags, starts a virtual X display and points this process at it through
 * DISPLAY and the xcb platform, optionally starts a tray host there, and only then creates the
 * QApplication and runs every test. When the display or the tray does not come up, it ends with
 * status 1 before any test runs.
 */
#include "widgettests.h"

#include "trayhost.h"
#include "xvfbserver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace skrib::test {

int runWidgetTests(int argc, char **argv, TrayHostWanted trayHost)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so it returns before Xvfb is started.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    XvfbServer display;
    if (!display.isRunning()) {
        std::fprintf(stderr, "no virtual display\n");
        return 1;
    }
    qputenv("DISPLAY", display.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The tray is there before the application looks for it.
    std::unique_ptr<TrayHost> tray;
    if (trayHost == TrayHostWanted::kYes) {
        tray = std::make_unique<TrayHost>(display.display());
        if (!tray->isRunning()) {
            std::fprintf(stderr, "the tray host did not start\n");
            return 1;
        }
    }
    // Created after the environment is set, so the application connects to the virtual display.
    QApplication application(argc, argv);
    // Closing a test's windows does not quit the application between tests.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

} // namespace skrib::test
