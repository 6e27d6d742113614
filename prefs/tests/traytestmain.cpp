// main() of the tray application's in-process tests: the windows' test
// set-up with a tray host (trayer), so the tray icon really embeds and
// dialogs really show.
#include "widgettests.h"

int main(int argc, char **argv)
{
    return skrib::test::runWidgetTests(argc, argv, skrib::test::TrayHostWanted::kYes);
}
