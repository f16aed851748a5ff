/*
 * Runs one program while blocking the calling thread, and folds every failure into nullopt, so a
 * crash looks the same as empty output.
 */
#include "platform/process_value.h"

#include <QProcess>

namespace norvu {

// A limit of -1 ms would switch the timeout off, as waitForFinished defines it.
std::optional<QString> readProcessValue(const QString& program, const QStringList& arguments,
                                        std::chrono::milliseconds limit,
                                        QString (*decode)(const QByteArray&)) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // A run still going when the limit passes is killed by ~QProcess.
    if (!process.waitForFinished(static_cast<int>(limit.count())) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    // Output of " 42\n" yields "42"; a lone "\n" trims to nothing and yields nullopt.
    const QString value = decode(process.readAllStandardOutput()).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

}  // namespace norvu
