// Runs a short query program and takes its answer: the trimmed standard output of a run that
// ended in time with exit code 0, decoded from the character set the program writes in.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace norvu {

// Waits for the run, so it belongs on a thread of its own. None when the program cannot be started,
// crashes, exits with another code, prints only blanks or is still running when the limit passes
// (it is then killed). Never fails.
std::optional<QString> readProcessValue(
    const QString& program, const QStringList& arguments, std::chrono::milliseconds limit,
    QString (*decode)(const QByteArray&) = [](const QByteArray& output) {
        return QString::fromLocal8Bit(output);
    });

}  // namespace norvu
