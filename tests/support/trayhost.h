// A system tray on a test's virtual display: trayer, an XEmbed tray host,
// as a panel at the bottom right of the screen. Stopped with the test.
#pragma once

#include <QProcess>
#include <QString>

namespace skrib::test {

class TrayHost {
public:
    explicit TrayHost(const QString &display);
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // True once the tray has taken its selection on the display.
    bool isRunning() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

} // namespace skrib::test
