/*
 * Drives a shell script as child processes and turns what they print into lines a test can wait
 * for. Machines starts the script once, reads a directory from its first output line and hands it
 * to each MachineProcess, which calls the same script to run a command in a machine. Output
 * arrives through QProcess signals, so the waits here are also what lets lines come in. TurnRelay
 * and deviceOf are built on start() and run(), so they need machines that came up.
 */
#include "machines.h"

#include "support/event_loop.h"
#include "support/test_helpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace norvu::e2e {

using test::waitUntil;
using test::writeFile;

MachineProcess::MachineProcess(const QString& machinesDir, const QString& machine,
                               const QStringList& command)
    : _name(machine + ": " + command.join(' ')) {
    // Setting an environment replaces the inherited one, so this starts from a copy of it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORVU_MACHINES"), machinesDir);
    _process.setProcessEnvironment(environment);
    // Connected before the start, so that no early output is missed.
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { _readLines(); });
    QObject::connect(&_process, &QProcess::readyReadStandardError,
                     [this] { _errors += _process.readAllStandardError(); });
    _process.start(QStringLiteral(NORVU_MACHINES_SCRIPT),
                   QStringList{QStringLiteral("run"), machine} + command);
}

// The process must end here, while _lines and _errors still exist: they are declared after
// _process, so they are destroyed before it, and its signals write to them.
MachineProcess::~MachineProcess() {
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished();
    }
}

void MachineProcess::write(const QByteArray& input) {
    _process.write(input);
}

void MachineProcess::closeInput() {
    _process.closeWriteChannel();
}

void MachineProcess::_readLines() {
    // A read may stop in the middle of a line: "ab\ncd" adds "ab" and keeps "cd" until its newline
    // comes. Decoding whole lines only also keeps a multibyte character from being split.
    _partial += _process.readAllStandardOutput();
    qsizetype end;
    while ((end = _partial.indexOf('\n')) >= 0) {
        // A Windows program's lines end with a carriage return too.
        QByteArray line = _partial.first(end);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        _lines.append(QString::fromUtf8(line));
        _partial.remove(0, end + 1);
    }
}

std::optional<QString> MachineProcess::waitForLine(const QRegularExpression& pattern,
                                                   std::chrono::milliseconds limit) {
    std::optional<QString> found;
    waitUntil(
        [&] {
            // Lines passed over are used up as well as the one found: a match at index 3 leaves
            // the next search at 4, and a search that fails leaves nothing before it to find
            // again. Wait for lines in the order they are printed.
            for (; _nextLine < _lines.size() && !found; ++_nextLine) {
                if (pattern.match(_lines[_nextLine]).hasMatch()) {
                    found = _lines[_nextLine];
                }
            }
            // Checked after the scan, so the last lines of a program that has ended still count.
            return found || _process.state() == QProcess::NotRunning;
        },
        limit);
    return found;
}

bool MachineProcess::printed(const QString& text) const {
    return std::any_of(_lines.begin(), _lines.end(),
                       [&](const QString& line) { return line.contains(text); });
}

std::optional<int> MachineProcess::waitForExit(std::chrono::milliseconds limit) {
    // A program ended by a signal it did not handle counts as no exit code. One that outlasts the
    // limit is left running.
    if (!waitUntil([this] { return _process.state() == QProcess::NotRunning; }, limit) ||
        _process.exitStatus() != QProcess::NormalExit) {
        return std::nullopt;
    }
    _readLines();
    return _process.exitCode();
}

void MachineProcess::terminate() {
    _process.terminate();
}

void MachineProcess::kill() {
    _process.kill();
}

QString MachineProcess::transcript() const {
    // One arg() call fills all three places at once, so a "%2" in the output stays as printed.
    return QStringLiteral("--- %1\n%2\n--- its errors:\n%3")
        .arg(_name, _lines.join('\n'), QString::fromUtf8(_errors));
}

Machines::Machines(Network network, Screen screen) {
    QStringList arguments{QStringLiteral("up")};
    if (network == Network::relayed) {
        arguments << QStringLiteral("--relayed");
    }
    if (screen == Screen::x11) {
        arguments << QStringLiteral("--screen");
    } else if (screen == Screen::wayland) {
        arguments << QStringLiteral("--wayland");
    }
    // The machines last as long as this cat reads: until the input is closed, or this process
    // dies.
    arguments << QStringLiteral("cat");
    _script.start(QStringLiteral(NORVU_MACHINES_SCRIPT), arguments);
    const QByteArray prefix = "NORVU_MACHINES=";
    // Ends early if the script fails before printing a line; the directory then stays empty.
    waitUntil([this] { return _script.canReadLine() || _script.state() == QProcess::NotRunning; },
              lineLimit);
    const QByteArray line = _script.readLine().trimmed();
    if (line.startsWith(prefix)) {
        _directory = QString::fromUtf8(line.mid(prefix.size()));
    }
}

Machines::~Machines() {
    // Ends the cat, which lets the script go on to its teardown. Killing it is the last resort, as
    // a killed script cannot clean up.
    _script.closeWriteChannel();
    if (!_script.waitForFinished(20000)) {
        ADD_FAILURE() << "the machines were not torn down in time";
        _script.kill();
        _script.waitForFinished();
    }
}

QString Machines::failure() {
    // Reading empties the buffer, so a second call gives only what came since.
    return QString::fromUtf8(_script.readAllStandardError());
}

std::unique_ptr<MachineProcess> Machines::start(const QString& machine,
                                                const QStringList& command) {
    return std::make_unique<MachineProcess>(_directory, machine, command);
}

Machines::Result Machines::run(const QString& machine, const QStringList& command,
                               const QByteArray& input) {
    MachineProcess process(_directory, machine, command);
    process.write(input);
    // A command that reads to the end of its input would otherwise wait until the limit.
    process.closeInput();
    const std::optional<int> exitCode = process.waitForExit();
    // After a timeout this holds what was printed so far, and the local process is killed on
    // return.
    return {exitCode.value_or(-1), process.output(), process.errors()};
}

TurnRelay::TurnRelay(const QString& directory)
    : _directory(directory),
      _secretFile(directory + "/turn-secret"),
      _secret(QByteArray::number(QRandomGenerator::global()->generate64(), 16)) {
    EXPECT_TRUE(writeFile(_secretFile, _secret + "\n"));
}

bool TurnRelay::start(Machines& machines) {
    // Ready once it answers a STUN binding request over UDP, as the sessions use it.
    const QString answers =
        QStringLiteral(
            "until timeout 1 turnutils_stunclient %1 >/dev/null 2>&1; do sleep 0.05; "
            "done")
            .arg(serviceAddress);
    const QString config = _directory + QStringLiteral("/turnserver.conf");
    EXPECT_TRUE(writeFile(
        config, QStringLiteral("listening-ip=%1\nrelay-ip=%1\nlistening-port=3478\n"
                               "use-auth-secret\nstatic-auth-secret=%2\nrealm=norvu.test\n"
                               "no-cli\nno-tls\nno-dtls\nno-multicast-peers\nsimple-log\n"
                               "log-file=%3/turn.log\npidfile=%3/turn.pid\n"
                               "userdb=%3/turndb\n")
                    .arg(serviceAddress, QString::fromLatin1(_secret), _directory)
                    .toUtf8()));
    // Kept as a member because the relay runs only as long as this object.
    _process = machines.start("network", {"turnserver", "-c", config});
    // The 15 seconds end the probing loop inside the machine, before run() reaches its own limit;
    // a timeout exits nonzero and so gives false.
    return machines.run("network", {"timeout", "15", "bash", "-c", answers}).exitCode == 0;
}

QString Machines::screenLog() const {
    QFile log(_directory + "/xvfb.log");
    return "\n--- the screen's log:\n" +
           (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
}

QString TurnRelay::transcript() const {
    QFile log(_directory + "/turn.log");
    return (_process ? _process->transcript() : QString()) + "\n--- its log:\n" +
           (log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString());
}

QStringList TurnRelay::brokerArguments() const {
    return {"--turn-urls", url(), "--turn-secret-file", _secretFile};
}

std::pair<QString, QString> TurnRelay::credentials() const {
    // The name carries its own expiry in Unix seconds: at 1000 it is "1600:e2e". The password is
    // the Base64 HMAC-SHA1 of that name under the shared secret, so the relay can check it without
    // a stored account.
    const QString username = QStringLiteral("%1:e2e").arg(QDateTime::currentSecsSinceEpoch() + 600);
    const QByteArray password =
        QMessageAuthenticationCode::hash(username.toUtf8(), _secret, QCryptographicHash::Sha1);
    return {username, QString::fromLatin1(password.toBase64())};
}

std::optional<Device> deviceOf(Machines& machines, const QString& machine) {
    const Machines::Result result =
        machines.run(machine, {QStringLiteral(NORVU_CLI_PATH), QStringLiteral("identity"),
                               QStringLiteral("--show-password")});
    const QRegularExpression pattern(
        QStringLiteral("^Device ID: (\\S+)\nID source: .*\n"
                       "Password: (\\S+)\n$"));
    const QRegularExpressionMatch match = pattern.match(result.out);
    // The failure is recorded but does not stop the test, so callers must check for an empty
    // result.
    if (result.exitCode != 0 || !match.hasMatch()) {
        ADD_FAILURE() << result.err.toStdString();
        return std::nullopt;
    }
    return Device{match.captured(1), match.captured(2)};
}

QRegularExpression notification(const QString& stage, const QString& outcome,
                                const QString& statusPattern) {
    // The arguments go in unescaped, so they may be patterns; alternatives need their own
    // brackets, as in "(available|offline)", to stay within their field.
    return QRegularExpression(
        QStringLiteral("^\\d+\t%1\t%2\t%3$").arg(stage, outcome, statusPattern));
}

}  // namespace norvu::e2e
