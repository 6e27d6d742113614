// The language a desktop program of the suite speaks: the session's locale
// (LANGUAGE, LC_ALL, LC_MESSAGES or LANG, without its encoding; the Chinese
// locales that share a catalogue mapped to it) and compiled catalogues from
// the program's own folder, the language's for another territory when the
// locale's own is missing.
#pragma once

#include <QString>

class QTranslator;

namespace skrib {

QString sessionLocale();

// Loads the catalogue NAME (for example "dedazizez_de_DE") from a folder
// (the program's own when none is given) into translator and installs it.
// A missing catalogue is said on the debug output, unless the locale is
// en_US, whose texts are built in.
bool installCatalogue(QTranslator &translator, const QString &name, const QString &locale,
                      const QString &folder = QString());

} // namespace skrib
