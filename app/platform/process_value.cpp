#include "platform/process_value.h"

#include "base/completion.h"

#include <QProcess>

namespace norvu {

QCoro::Task<std::optional<QString>> readProcessValue(QString program, QStringList arguments,
                                                     std::chrono::milliseconds limit,
                                                     QString (*decode)(const QByteArray&)) {
    Completion ended;
    QProcess process;
    QObject::connect(&process, &QProcess::finished, &ended, [&ended] { ended.complete(); });
    QObject::connect(&process, &QProcess::errorOccurred, &ended,
                     [&ended](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart) {
                             ended.complete();
                         }
                     });
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);

    // A run still going when the limit passes is killed by ~QProcess.
    const bool endedInTime = co_await ended.wait(limit);
    if (!endedInTime || process.error() == QProcess::FailedToStart ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        co_return std::nullopt;
    }
    const QString value = decode(process.readAllStandardOutput()).trimmed();
    co_return value.isEmpty() ? std::nullopt : std::optional(value);
}

}  // namespace norvu
