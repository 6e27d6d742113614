#include "processcheck.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace skrib::prefs {

void ProcessCheck::run(const QString &name, QObject *context, std::function<void(bool running)> done)
{
    // Not the context's child: a child still running when the context goes
    // would end, and answer, inside the context's destructor, to an object
    // half gone. It goes, unheard, once the context has gone instead.
    auto *pgrep = new QProcess;
    QObject::connect(context, &QObject::destroyed, pgrep, [pgrep] {
        pgrep->disconnect();
        delete pgrep;
    });
    auto *limit = new QTimer(pgrep);
    limit->setSingleShot(true);
    // One answer only, whichever comes first (pgrep's end, its failure to
    // start, the limit): the first cuts the others off.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [pgrep, limit, answer](bool running) {
        pgrep->disconnect();
        limit->disconnect();
        pgrep->kill();  // after the limit; nothing is waited for
        pgrep->deleteLater();
        (*answer)(running);
    };
    QObject::connect(pgrep, &QProcess::finished, context,
                     [pgrep, finish] { finish(!pgrep->readAllStandardOutput().isEmpty()); });
    QObject::connect(pgrep, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    QObject::connect(limit, &QTimer::timeout, context, [finish] { finish(false); });
    pgrep->start(QStringLiteral("pgrep"), {name});
    limit->start(kLimitMs);
}

} // namespace skrib::prefs
