// main() of the in-process tests of the suite's windows: a virtual display
// exists for the whole run and the Qt application runs on it, so windows
// really map and a second X client sees them.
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
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
