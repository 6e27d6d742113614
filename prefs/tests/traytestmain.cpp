// main() of the tray application's in-process tests: a virtual display with
// a tray host (trayer) exists for the whole run, and the Qt application runs
// on it, so the tray icon really embeds and dialogs really show.
#include "trayhost.h"
#include "xvfbserver.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    skrib::test::XvfbServer display;
    if (!display.isRunning()) {
        std::fprintf(stderr, "no virtual display\n");
        return 1;
    }
    qputenv("DISPLAY", display.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    skrib::test::TrayHost tray(display.display());
    if (!tray.isRunning()) {
        std::fprintf(stderr, "the tray host did not start\n");
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
