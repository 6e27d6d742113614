// What main() of the in-process tests of the suite's windows does: a
// virtual display exists for the whole run (with a tray host on it when
// asked, so that tray icons really embed) and the Qt application runs on
// it, so windows really map and a second X client sees them.
#pragma once

namespace skrib::test {

enum class TrayHostWanted { kNo, kYes };

int runWidgetTests(int argc, char **argv, TrayHostWanted trayHost);

} // namespace skrib::test
