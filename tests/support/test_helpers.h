// Small helpers that tests of every kind share: broker messages written as member lists and read
// as text, files, and helper programs run to their end. It needs only Qt Core, GoogleTest and the
// JSON codec of base, so the broker's own tests use it as well as the application's.
#pragma once

#include "base/json_codec.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <ostream>
#include <utility>

// Failure messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* stream) {
    *stream << '"' << text.toStdString() << '"';
}

namespace norvu::test {

// A JSON object with the given members, in the order given.
inline QCborMap message(std::initializer_list<std::pair<QString, QCborValue>> members) {
    QCborMap map;
    for (const auto& [key, value] : members) {
        map.insert(key, value);
    }
    return map;
}

// The object as the JSON text the program sends, for comparing whole messages in one line.
inline QString text(const QCborMap& map) {
    return QString::fromUtf8(encodeJson(map));
}

// One member as text; empty when it is missing or not text.
inline QString text(const QCborMap& map, const QString& key) {
    return map.value(key).toString();
}

// True when the whole content was written.
inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

struct ProgramResult {
    // -1 when the program did not start, crashed or was stopped at the time limit.
    int exitCode;
    QString out;
    QString err;
};

// Runs a program to its end with the given standard input.
inline ProgramResult runProgram(
    const QString& program, const QStringList& arguments, const QByteArray& input = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    const bool finished = process.waitForFinished(static_cast<int>(limit.count()));
    if (!finished && process.state() != QProcess::NotRunning) {
        ADD_FAILURE() << program.toStdString() << " did not end in time";
        process.kill();
        process.waitForFinished();
    }
    return {finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

#ifdef NORVU_CLI_PATH
// The command-line tool, in the targets that build it.
inline ProgramResult runCli(
    const QStringList& arguments, const QByteArray& input = {},
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    return runProgram(QStringLiteral(NORVU_CLI_PATH), arguments, input, environment);
}
#endif

}  // namespace norvu::test
