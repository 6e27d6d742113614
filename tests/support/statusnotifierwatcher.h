// A desktop's tray without XEmbed on a private session bus (a stand-in of
// ours, status_notifier_watcher.py): the StatusNotifierWatcher an item
// registers with, and a host that reads the item and clicks its menu as a
// panel does. Programs reach it through DBUS_SESSION_BUS_ADDRESS.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace skrib::test {

class StatusNotifierWatcher {
public:
    // Whether dbus-daemon and Python's D-Bus and GLib bindings are installed.
    static bool isAvailable();

    StatusNotifierWatcher();
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher &) = delete;
    StatusNotifierWatcher &operator=(const StatusNotifierWatcher &) = delete;

    // Empty when the bus did not come up.
    QString address() const { return m_address; }
    // The lines a command answers ("item MS", "show", "menu", "click LABEL":
    // see the script), without its final "ok"; nothing when it failed, and
    // why in error().
    std::optional<QStringList> ask(const QString &command);
    QString error() const { return m_error; }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_address;
    QString m_error;
};

} // namespace skrib::test
