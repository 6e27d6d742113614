// A second X client for tests: the windows on a display as another program
// sees them (name, class, where they are, whether they are mapped, whose
// child they are), a screenshot, and clicks and keys through XTest.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace skrib::test {

struct XWindow {
    unsigned long id = 0;
    unsigned long parent = 0;
    QString name;       // WM_NAME
    QString className;  // the class part of WM_CLASS
    QRect geometry;     // in root coordinates
    bool viewable = false;
    bool overrideRedirect = false;
};

class XClient {
public:
    explicit XClient(const QString &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    std::vector<XWindow> windows() const;
    std::optional<XWindow> find(const std::function<bool(const XWindow &)> &match) const;
    // Waits (polling, at most timeoutMs) for a window that matches.
    std::optional<XWindow> waitFor(const std::function<bool(const XWindow &)> &match, int timeoutMs = 10000) const;
    // The icon a program has in the tray host's panel (trayer): the viewable
    // window of a program's inside the panel, from one look at the tree.
    std::optional<XWindow> trayIcon() const;
    // The names of the atoms a window's property of type ATOM lists (such as
    // _NET_WM_STATE); empty when it has none.
    std::vector<QString> atoms(unsigned long window, const char *property) const;

    void click(int x, int y, int button = 1) const;
    void key(const char *keysym) const;
    // Gives a window the keyboard (there is no window manager to do it).
    void focus(unsigned long window) const;
    bool screenshot(const QString &path) const;

private:
    void *m_display = nullptr;  // Display*, kept out of this header
    QString m_name;
};

} // namespace skrib::test
