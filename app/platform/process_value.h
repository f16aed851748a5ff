// Runs a short query program and takes its answer: the trimmed standard output of a run that
// ended in time with exit code 0.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace norvu {

// None when the program cannot be started, crashes, exits with another code, prints only blanks
// or is still running when the limit passes (it is then killed). Never fails.
QCoro::Task<std::optional<QString>> readProcessValue(QString program, QStringList arguments,
                                                     std::chrono::milliseconds limit);

}  // namespace norvu
