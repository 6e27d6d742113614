// main() of the suite's GoogleTest programs: a Qt application object exists
// for the whole run, so tests can use sockets, timers and settings.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
