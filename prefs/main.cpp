// Skrib_Stylus_Preference: the tray icon and preferences of the Skrib pen
// suite, one per user.
#include "keloappcontroller.h"
#include "languageselection.h"
#include "preferences.h"
#include "quitonsignal.h"
#include "singleinstanceguard.h"
#include "tracing.h"

#include <QApplication>
#include <QDebug>

int main(int argc, char **argv)
{
    skrib::keepTracesOffUnlessAsked();
    QApplication application(argc, argv);
    skrib::SingleInstanceGuard guard(QStringLiteral("Skrib Stylus Preference"));
    if (!guard.hasPrivateFolder()) {
        qWarning().noquote() << guard.problem();
        return 1;
    }
    if (guard.isRunning())
        return 0;
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setOrganizationName(QLatin1String(skrib::prefs::kOrganisationName));
    QCoreApplication::setOrganizationDomain(QLatin1String(skrib::prefs::kOrganisationDomain));
    QCoreApplication::setApplicationName(QLatin1String(skrib::prefs::kApplicationName));
    const skrib::prefs::LanguageSelection language;
    Q_INIT_RESOURCE(prefs);

    skrib::QuitOnSignal quitOnSignal;  // SIGTERM and SIGINT end the loop, so the store is synced
    auto *controller = new skrib::prefs::KeloAppController(skrib::prefs::realCollaborators());
    const int status = QApplication::exec();
    delete controller;
    return status;
}
