// The tray application's language: the session's locale, its own catalogue
// ("dedazizez_" + locale) and the toolkit's ("qt_" + locale), both from the
// program's folder.
#pragma once

#include <QString>
#include <QTranslator>

namespace skrib::prefs {

class LanguageSelection {
public:
    // Chooses the locale and installs what loads from the folder (the
    // program's own when none is given); the rest is said on the debug
    // output and the built-in English texts stay.
    explicit LanguageSelection(const QString &folder = QString());

private:
    QTranslator m_own;
    QTranslator m_toolkit;
};

} // namespace skrib::prefs
