// Two machines for end-to-end tests: scripts/machines.sh brings up a host and a viewer machine
// joined through a middle network, and programs run in them as processes whose output is read
// line by line. Everything is torn down when the test's objects go, also when a test fails.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace norvu::e2e {

using namespace std::chrono_literals;

// Long enough for a WebRTC session on a busy two-core machine; a healthy run takes far less.
inline constexpr std::chrono::milliseconds lineLimit = 30s;

// The address of the broker and TURN server in the middle, reachable from both machines.
inline const QString serviceAddress = QStringLiteral("10.77.0.1");
inline const QString brokerUrl = QStringLiteral("ws://10.77.0.1:8787/ws");

// A program running in one machine. Killed when destroyed if it still runs.
class MachineProcess {
  public:
    MachineProcess(const QString& machinesDir, const QString& machine, const QStringList& command);
    ~MachineProcess();
    MachineProcess(const MachineProcess&) = delete;
    MachineProcess& operator=(const MachineProcess&) = delete;

    void write(const QByteArray& input);
    void closeInput();
    // Waits for a line matching the pattern after the last line this found, and gives it; none
    // when the program ended or the limit passed first.
    std::optional<QString> waitForLine(const QRegularExpression& pattern,
                                       std::chrono::milliseconds limit = lineLimit);
    std::optional<QString> waitForLine(const QString& pattern,
                                       std::chrono::milliseconds limit = lineLimit) {
        return waitForLine(QRegularExpression(pattern), limit);
    }
    // Whether any line so far contains the text.
    bool printed(const QString& text) const;
    // The exit code once the program ended normally; none when it did not within the limit.
    std::optional<int> waitForExit(std::chrono::milliseconds limit = lineLimit);
    void terminate();
    void kill();
    bool running() const { return _process.state() != QProcess::NotRunning; }
    // The program's process ID: the machine is entered by replacing processes, not by starting
    // new ones, so this is the program itself.
    qint64 pid() const { return _process.processId(); }
    // Everything it printed on standard output, one line each, and on standard error.
    QString output() const { return _lines.isEmpty() ? QString() : _lines.join('\n') + '\n'; }
    QString errors() const { return QString::fromUtf8(_errors); }
    // Both, named, for failure messages.
    QString transcript() const;

  private:
    void _readLines();

    QString _name;
    QProcess _process;
    QStringList _lines;
    QByteArray _partial;
    QByteArray _errors;
    qsizetype _nextLine = 0;  // where the next waitForLine starts looking
};

enum class Network {
    direct,  // host and viewer reach each other through the middle
    relayed  // they reach only the middle
};

// What the host machine shows.
enum class Screen {
    none,
    x11,     // an Xvfb screen, with the accessibility bus
    wayland  // a Wayland desktop with the desktop portal, filled by a pattern window
};

// One set of machines; torn down by the script when this goes.
class Machines {
  public:
    Machines(Network network, Screen screen);
    explicit Machines(Network network, bool screen = false)
        : Machines(network, screen ? Screen::x11 : Screen::none) {}
    ~Machines();
    Machines(const Machines&) = delete;
    Machines& operator=(const Machines&) = delete;

    // Empty when the machines could not be brought up; then failure() says why.
    const QString& directory() const { return _directory; }
    QString failure();
    // What the host machine's X server printed, for failure messages.
    QString screenLog() const;

    // "host", "viewer" or "network".
    std::unique_ptr<MachineProcess> start(const QString& machine, const QStringList& command);
    // Runs a command to its end (at most lineLimit) with the given input; its standard output.
    struct Result {
        int exitCode;  // -1 when it did not end normally in time
        QString out;
        QString err;
    };
    Result run(const QString& machine, const QStringList& command, const QByteArray& input = {});

  private:
    QProcess _script;
    QString _directory;
};

// A coturn TURN server at the service address, accepting credentials made from its secret in
// the form the broker hands out. Stopped when this goes.
class TurnRelay {
  public:
    // Keeps its files in the directory.
    explicit TurnRelay(const QString& directory);
    // Starts it in the middle; whether it listens.
    bool start(Machines& machines);
    // The broker's options that hand out this relay.
    QStringList brokerArguments() const;
    // A username and password that the relay accepts for the next ten minutes.
    std::pair<QString, QString> credentials() const;
    QString url() const { return QStringLiteral("turn:%1:3478?transport=udp").arg(serviceAddress); }
    // Its output and its log, for failure messages.
    QString transcript() const;

  private:
    QString _directory;
    QString _secretFile;
    QByteArray _secret;
    std::unique_ptr<MachineProcess> _process;
};

// The device ID and password of the machine's own device, from its keyring.
struct Device {
    QString id;
    QString password;
};
std::optional<Device> deviceOf(Machines& machines, const QString& machine);

// A notification line of host or view: stage, "ok" or "error", and the status as a pattern.
QRegularExpression notification(const QString& stage, const QString& outcome,
                                const QString& statusPattern = QStringLiteral(".*"));

}  // namespace norvu::e2e
