#include "processcheck.h"

#include <QProcess>
#include <QTimer>

#include <memory>

namespace skrib::prefs {

void ProcessCheck::run(const QString &name, QObject *context, std::function<void(bool running)> done)
{
    auto *pgrep = new QProcess(context);
    auto *limit = new QTimer(pgrep);
    limit->setSingleShot(true);
    // One answer only, whichever comes first: pgrep's end, its failure to
    // start, or the limit.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    auto finish = [pgrep, answer](bool running) {
        if (!*answer)
            return;
        const auto callback = std::move(*answer);
        *answer = nullptr;
        pgrep->disconnect();
        if (pgrep->state() != QProcess::NotRunning) {
            pgrep->kill();
            pgrep->waitForFinished(1000);
        }
        pgrep->deleteLater();
        callback(running);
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
