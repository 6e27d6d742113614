// What a user sees of the tray in the tests: the menu's entry with a text,
// and the balloon on screen.
#pragma once

#include "sysmenu.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>

#include <cstring>

namespace skrib::prefs {

// The menu's entry with that text; null when the menu has none.
inline QAction *menuAction(SysMenu &menu, const QString &text)
{
    for (QAction *action : menu.menu()->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// The tray's balloon on screen; null when none is.
inline QWidget *shownBalloon()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (std::strcmp(w->metaObject()->className(), "QBalloonTip") == 0 && w->isVisible())
            return w;
    return nullptr;
}

// Whether the balloon on screen says text.
inline bool balloonSays(const QString &text)
{
    QWidget *shown = shownBalloon();
    if (!shown)
        return false;
    for (const QLabel *label : shown->findChildren<QLabel *>())
        if (label->text().contains(text))
            return true;
    return false;
}

} // namespace skrib::prefs
