/*
 * Publishes this process's window marks as an object on the session bus, and finds and activates
 * the windows of the program's other processes through theirs. publish() creates the object, after
 * which the mark methods only change its stored values; other processes pull them with a property
 * read, so no signal is sent. _activate() lists the bus names, drops those that are not this
 * program's, reads the marks of the rest and calls Activate on the chosen one. That call arrives
 * in the other process's SessionBusWindow, which runs the callback given to publish().
 */
#include "session_bus_windows.h"

#include "activation_token.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>

#include <time.h>
#include <unistd.h>

namespace norvu::linux_host {

namespace {

// The process id follows the prefix, so process 4321 asks for a name ending in ".P4321"; _activate
// recognises candidates by the same prefix.
const QString namePrefix = QStringLiteral("net.norvuzedezar.NorvuZedezar.Window.P");
const QString objectPath = QStringLiteral("/net/norvuzedezar/NorvuZedezar/Window");
// Must equal the interface name in SessionBusWindow's Q_CLASSINFO, or property reads and Activate
// calls address an interface the object does not have.
const QString interfaceName = QStringLiteral("net.norvuzedezar.NorvuZedezar.Window");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A process of the program that does not answer within this is passed over: the caller's window
// (or a second start) must not wait on a stopped one for the bus's usual 25 s.
constexpr int answerLimitMs = 1000;

// Milliseconds of the system's monotonic clock, the same in every process.
qulonglong monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying; 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<qulonglong>(now.tv_sec) * 1000 +
           static_cast<qulonglong>(now.tv_nsec) / 1000000;
}

// Empty when the link cannot be resolved, for instance because the process has ended.
QString executableOf(uint pid) {
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

// Absent, non-numeric and zero values all come back as none, so the ViewerState 0 of a main window
// counts as no state at all.
std::optional<std::uint64_t> numberIn(const QVariantMap& properties, const QString& name) {
    bool ok = false;
    const qulonglong value = properties.value(name).toULongLong(&ok);
    return ok && value != 0 ? std::optional<std::uint64_t>(value) : std::nullopt;
}

}  // namespace

SessionBusWindow::SessionBusWindow(runner::WindowRole role,
                                   std::function<bool(const QString&)> bringForward)
    : _role(role), _bringForward(std::move(bringForward)) {
    if (role == runner::WindowRole::viewer) {
        _viewerState = static_cast<uint>(runner::ViewerState::inactive);
    }
    markActivated();
}

void SessionBusWindow::markActivated() {
    _activation = runner::activationStamp(monotonicMs());
}

void SessionBusWindow::markViewerState(runner::ViewerState state) {
    if (_role == runner::WindowRole::viewer) {
        _viewerState = static_cast<uint>(state);
    }
}

bool SessionBusWindow::Activate(const QString& token) {
    // The activation stamp moves only when the callback reports success; a failed request leaves
    // the marks as they were.
    if (!_bringForward(token)) {
        return false;
    }
    markActivated();
    return true;
}

std::unique_ptr<SessionBusWindows> SessionBusWindows::ofSession() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() ? std::make_unique<SessionBusWindows>(bus) : nullptr;
}

void SessionBusWindows::publish(QWidget&, runner::WindowRole role,
                                std::function<bool(const QString&)> bringForward) {
    _window = std::make_unique<SessionBusWindow>(role, std::move(bringForward));
    // The object goes up before the name is requested, so a process that discovers the name finds
    // something to read there.
    if (_bus.registerObject(
            objectPath, _window.get(),
            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties)) {
        _bus.registerService(namePrefix + QString::number(getpid()));
    }
}

void SessionBusWindows::markActivated() {
    _window->markActivated();
}

void SessionBusWindows::markViewerState(runner::ViewerState state) {
    _window->markViewerState(state);
}

std::string SessionBusWindows::_newActivationToken() {
    return requestActivationToken().value_or("");
}

// The name prefix proves nothing, since any program on the bus can request such a name; the
// owner's process id is therefore traced to its executable.
bool SessionBusWindows::_isOurs(const QString& name) {
    const QDBusReply<uint> pid = _bus.interface()->servicePid(name);
    if (!pid.isValid()) {
        return false;
    }
    if (pid.value() == static_cast<uint>(getpid())) {
        return true;
    }
    // The emptiness check keeps two unreadable links from comparing equal and passing as the same
    // program.
    const QString own = executableOf(static_cast<uint>(getpid()));
    return !own.isEmpty() && executableOf(pid.value()) == own;
}

bool SessionBusWindows::_activate(runner::WindowRole role, const std::string& activationToken) {
    const QDBusReply<QStringList> names = _bus.interface()->registeredServiceNames();
    if (!names.isValid()) {
        return false;
    }
    // Filled in step, so that the index chooseWindow returns for marks also selects the bus name
    // in candidates.
    QStringList candidates;
    std::vector<runner::WindowMarks> marks;
    for (const QString& name : names.value()) {
        if (!name.startsWith(namePrefix) || !_isOurs(name)) {
            continue;
        }
        QDBusMessage read = QDBusMessage::createMethodCall(name, objectPath, propertiesInterface,
                                                           QStringLiteral("GetAll"));
        read.setArguments({interfaceName});
        const QDBusReply<QVariantMap> properties = _bus.call(read, QDBus::Block, answerLimitMs);
        if (!properties.isValid()) {
            continue;  // gone meanwhile
        }
        candidates.append(name);
        marks.push_back({numberIn(properties.value(), QStringLiteral("Role")),
                         numberIn(properties.value(), QStringLiteral("Activation")),
                         numberIn(properties.value(), QStringLiteral("ViewerState"))});
    }
    const auto chosen = runner::chooseWindow(marks, role);
    if (!chosen) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(candidates[static_cast<qsizetype>(*chosen)], objectPath,
                                       interfaceName, QStringLiteral("Activate"));
    call.setArguments({QString::fromStdString(activationToken)});
    const QDBusReply<bool> activated = _bus.call(call, QDBus::Block, answerLimitMs);
    // True needs both an answer within the limit and the other process's own report that it
    // brought its window forward.
    return activated.isValid() && activated.value();
}

}  // namespace norvu::linux_host
