// main() of the in-process tests of the suite's windows, without a tray.
#include "widgettests.h"

int main(int argc, char **argv)
{
    return skrib::test::runWidgetTests(argc, argv, skrib::test::TrayHostWanted::kNo);
}
