// Desktop programs under ThreadSanitizer. Qt starts threads of its own in a
// desktop program (the D-Bus connection, the X event queue, the network
// manager's transfers of the update check) that hand data to
// the main thread under Qt's internal locks and thread joins: futexes inside
// libraries built without ThreadSanitizer, which it cannot see. The X event
// queue thread frees, inside libxcb, the events Qt's main thread asked for. Its reports
// about them are Qt's, not ours; the suite's own threads are in the service
// and the SDK, which are checked without this.
#if defined(__SANITIZE_THREAD__)
// A desktop program forks while Qt's threads run (QProcess: the process
// checks, the companion programs); the child only runs the new program, and
// must not be killed for being a child of a threaded parent.
extern "C" const char *__tsan_default_options()
{
    return "die_after_fork=0";
}

extern "C" const char *__tsan_default_suppressions()
{
    return "race:libQt6Core.so\n"
           "race:libQt6Gui.so\n"
           "race:libQt6Widgets.so\n"
           "race:libQt6DBus.so\n"
           "race:libdbus-1.so\n"
           "race:libQt6Network.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libxcb.so\n"
           // libdbus takes its connection's locks in either order on Qt's
           // D-Bus thread (a session bus: the tray's StatusNotifierItem).
           "deadlock:libdbus-1.so\n"
           // Qt's Wayland platform, at the program's end, frees its
           // display's lock before it unlocks it, and destroys its event
           // queues after their display.
           "race:libQt6WaylandClient.so\n"
           "mutex:libQt6WaylandClient.so\n"
           "mutex:libwayland-client.so\n";
}
#endif
