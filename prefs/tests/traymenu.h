// The tray menu's entry with that text, as a user finds it; null when the
// menu has none.
#pragma once

#include "sysmenu.h"

#include <QAction>
#include <QMenu>

namespace skrib::prefs {

inline QAction *menuAction(SysMenu &menu, const QString &text)
{
    for (QAction *action : menu.menu()->findChildren<QAction *>())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace skrib::prefs
