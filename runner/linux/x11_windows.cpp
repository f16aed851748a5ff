/*
 * Keeps this process's window marks as X properties on the window itself, and finds, maps and
 * focuses the windows of the program's other processes over the same X connection Qt uses.
 * publish() must come before the mark methods, because they write to the window it stores.
 * _activate() gathers top-level windows, keeps those of this program, reads their marks and brings
 * the chosen one forward directly, without a call to its process. If that window was withdrawn,
 * the map notification reaches its process's native event filter, which runs the callback given to
 * publish() so that Qt's state follows.
 */
#include "x11_windows.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace norvu::linux_host {

namespace {

template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// XCB replies are allocated with malloc and belong to the caller, hence free; a null reply is
// fine, as the pointer then runs no deleter.
template <typename Reply>
ReplyPointer<Reply> owned(Reply* reply) {
    return ReplyPointer<Reply>(reply, &std::free);
}

// The executable behind a process; empty when it cannot be read.
std::filesystem::path executableOf(const std::string& process) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + process + "/exe", error);
}

std::string hostName() {
    char name[256] = {};
    // One byte less than the zeroed buffer, so a name that fills it still ends in a null.
    gethostname(name, sizeof name - 1);
    return name;
}

// Milliseconds of the system's monotonic clock, the same in every process.
std::uint64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace

// None when Qt runs on another platform plugin. The connection stays Qt's: it is borrowed here and
// not closed by this class.
std::unique_ptr<X11Windows> X11Windows::ofApplication() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return nullptr;
    }
    return std::make_unique<X11Windows>(x11->connection());
}

X11Windows::X11Windows(xcb_connection_t* connection)
    : _connection(connection),
      _root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}

X11Windows::~X11Windows() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

// winId() creates the native window if there is none yet, so marks can be written before the
// window is first shown.
xcb_window_t X11Windows::_own() const {
    return static_cast<xcb_window_t>(_window->winId());
}

// Each known name costs one round trip to the server, then comes from the cache. The 0 passed for
// only_if_exists makes the server create a missing atom.
xcb_atom_t X11Windows::_atom(const std::string& name) {
    if (const auto known = _atoms.find(name); known != _atoms.end()) {
        return known->second;
    }
    const auto reply = owned(xcb_intern_atom_reply(
        _connection,
        xcb_intern_atom(_connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    // A failure is not cached, so the next use of the name asks again.
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    _atoms.emplace(name, reply->atom);
    return reply->atom;
}

// Replaces the whole property. With format 32 the length counts values, not bytes, and the flush
// sends the request at once instead of leaving it in XCB's buffer.
void X11Windows::_setCardinals(xcb_window_t window, std::string_view property,
                               const std::vector<std::uint32_t>& values) {
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, window, _atom(std::string(property)),
                        XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(values.size()),
                        values.data());
    xcb_flush(_connection);
}

std::optional<std::vector<std::uint32_t>> X11Windows::_cardinals(xcb_window_t window,
                                                                 std::string_view property) {
    const auto reply = owned(xcb_get_property_reply(
        _connection,
        xcb_get_property(_connection, 0, window, _atom(std::string(property)), XCB_ATOM_CARDINAL, 0,
                         16),
        nullptr));
    // A missing property arrives as a valid reply of type none, so the type test covers absence as
    // well as a property of another kind.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32) {
        return std::nullopt;
    }
    // The value length is in bytes: an 8-byte activation property yields 8 / 4 = 2 values. The
    // vector copies them before the reply is freed.
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<std::uint32_t>(values,
                                      values + xcb_get_property_value_length(reply.get()) / 4);
}

// Reads up to 256 four-byte units, that is 1024 bytes. From "one\0two\0" it returns "one"; without
// a null, find gives npos and the whole text is kept.
std::optional<std::string> X11Windows::_text(xcb_window_t window, std::string_view property) {
    const auto reply = owned(xcb_get_property_reply(
        _connection,
        xcb_get_property(_connection, 0, window, _atom(std::string(property)), XCB_ATOM_STRING, 0,
                         256),
        nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) {
        return std::nullopt;
    }
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    std::string value(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    // A list of texts, each ending in a null: the first.
    return value.substr(0, value.find('\0'));
}

void X11Windows::publish(QWidget& window, runner::WindowRole role,
                         std::function<bool(const QString&)> bringForward) {
    // Set before the filter is installed and the marks are written, since both reach the window
    // through this pointer.
    _window = &window;
    _bringOwnForward = std::move(bringForward);
    QCoreApplication::instance()->installNativeEventFilter(this);
    _setCardinals(_own(), runner::roleProperty, {static_cast<std::uint32_t>(role)});
    markActivated();
}

void X11Windows::markActivated() {
    _markActivated(_own());
}

void X11Windows::_markActivated(xcb_window_t window) {
    // Two CARDINALs, high and low half, so that the value does not wrap after 49 days.
    const std::uint64_t stamp = runner::activationStamp(monotonicMs());
    _setCardinals(window, runner::activationProperty,
                  {static_cast<std::uint32_t>(stamp >> 32), static_cast<std::uint32_t>(stamp)});
}

void X11Windows::markViewerState(runner::ViewerState state) {
    _setCardinals(_own(), runner::viewerStateProperty, {static_cast<std::uint32_t>(state)});
}

// The property is typed UTF8_STRING with format 8, so its length is in bytes, 4 for "dark" and 5
// for "light".
void X11Windows::markThemeVariant(bool dark) {
    const std::string_view variant = dark ? "dark" : "light";
    xcb_change_property(_connection, XCB_PROP_MODE_REPLACE, _own(), _atom("_GTK_THEME_VARIANT"),
                        _atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(variant.size()),
                        variant.data());
    xcb_flush(_connection);
}

bool X11Windows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The message may be cast to an XCB event only under this event type. A window Qt already
    // holds as visible was shown by its own process, so its map needs no answer.
    if (eventType != "xcb_generic_event_t" || _window->isVisible()) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent by another client; masking it lets those
    // match as well.
    if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY &&
        reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == _own()) {
        // Another process brought this withdrawn window forward: show it restored.
        QMetaObject::invokeMethod(
            _window, [this] { _bringOwnForward(QString()); }, Qt::QueuedConnection);
    }
    // The event is only observed, so Qt still processes it; the queued callback runs later, from
    // the event loop.
    return false;
}

runner::WindowMarks X11Windows::_marksOf(xcb_window_t window) {
    runner::WindowMarks marks;
    if (const auto role = _cardinals(window, runner::roleProperty); role && role->size() == 1) {
        marks.role = role->front();
    }
    if (const auto stamp = _cardinals(window, runner::activationProperty);
        stamp && stamp->size() == 2) {
        // Joins the halves written by _markActivated: {1, 5} becomes 4294967296 + 5 = 4294967301.
        // The first half is widened before the shift, which would otherwise exceed its 32 bits.
        marks.activation = (std::uint64_t{(*stamp)[0]} << 32) | (*stamp)[1];
    }
    if (const auto state = _cardinals(window, runner::viewerStateProperty);
        state && state->size() == 1) {
        marks.viewerState = state->front();
    }
    return marks;
}

std::vector<xcb_window_t> X11Windows::_topLevelWindows() {
    // A window manager puts managed windows into frames of its own and lists them; withdrawn
    // windows, and all of them without one, are the root's children.
    std::vector<xcb_window_t> windows;
    const auto managed = owned(
        xcb_get_property_reply(_connection,
                               xcb_get_property(_connection, 0, _root, _atom("_NET_CLIENT_LIST"),
                                                XCB_ATOM_WINDOW, 0, 4096),
                               nullptr));
    if (managed && managed->type == XCB_ATOM_WINDOW && managed->format == 32) {
        const auto* listed =
            static_cast<const xcb_window_t*>(xcb_get_property_value(managed.get()));
        windows.assign(listed, listed + xcb_get_property_value_length(managed.get()) / 4);
    }
    // Appended without removing duplicates: a managed window that is also a direct child of the
    // root appears twice, and both entries hold the same id.
    const auto tree =
        owned(xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _root), nullptr));
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.insert(windows.end(), children,
                       children + xcb_query_tree_children_length(tree.get()));
    }
    return windows;
}

bool X11Windows::_isOurs(xcb_window_t window) {
    const auto pid = _cardinals(window, "_NET_WM_PID");
    // A process id means something only on its own machine, so the host must match before /proc is
    // consulted. A window without WM_CLIENT_MACHINE compares unequal and is rejected.
    if (!pid || pid->size() != 1 || _text(window, "WM_CLIENT_MACHINE") != hostName()) {
        return false;
    }
    if (static_cast<pid_t>(pid->front()) == getpid()) {
        return true;
    }
    // Read once and kept, as it serves every later call. An empty path must not match, or two
    // unreadable links would pass for one program.
    static const std::filesystem::path ours = executableOf("self");
    const std::filesystem::path theirs = executableOf(std::to_string(pid->front()));
    return !ours.empty() && theirs == ours;
}

std::optional<xcb_window_t> X11Windows::_find(runner::WindowRole role) {
    // The two lists grow together, so the index chosen from marks is valid in candidates.
    std::vector<xcb_window_t> candidates;
    std::vector<runner::WindowMarks> marks;
    for (const xcb_window_t window : _topLevelWindows()) {
        if (_isOurs(window)) {
            candidates.push_back(window);
            marks.push_back(_marksOf(window));
        }
    }
    const auto chosen = runner::chooseWindow(marks, role);
    return chosen ? std::optional(candidates[*chosen]) : std::nullopt;
}

// Window managers following the EWMH standard set this property on the root; exactly one window
// id, 4 bytes, is expected.
bool X11Windows::_hasWindowManager() {
    const auto reply = owned(xcb_get_property_reply(
        _connection,
        xcb_get_property(_connection, 0, _root, _atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW,
                         0, 1),
        nullptr));
    return reply && reply->type == XCB_ATOM_WINDOW &&
           xcb_get_property_value_length(reply.get()) == 4;
}

bool X11Windows::_bringForward(xcb_window_t window) {
    const auto attributes = owned(xcb_get_window_attributes_reply(
        _connection, xcb_get_window_attributes(_connection, window), nullptr));
    // No reply means the window has gone since it was listed, so nothing is mapped or marked.
    if (!attributes) {
        return false;
    }
    // A withdrawn window is mapped again; its own process sees that and shows it restored.
    xcb_map_window(_connection, window);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(_connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    if (_hasWindowManager()) {
        // As a pager asks, so that focus-stealing prevention lets it through.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = _atom("_NET_ACTIVE_WINDOW");
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(_connection, 0, _root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Read after the map: a window its process was only about to show is viewable now, and
        // that process, having shown it itself, takes the map for its own and focuses nothing.
        const auto mapped = owned(xcb_get_window_attributes_reply(
            _connection, xcb_get_window_attributes(_connection, window), nullptr));
        // The X server answers a focus request for a window that is not viewable with an error, so
        // one that is still unmapped is left without focus.
        if (mapped && mapped->map_state == XCB_MAP_STATE_VIEWABLE) {
            xcb_set_input_focus(_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                XCB_CURRENT_TIME);
        }
    }
    // Stamps the other process's window from here. The flush inside also sends the activation
    // message or focus request queued above, so this step must stay after them.
    _markActivated(window);
    return true;
}

// The activation token has no use on this path: the window is mapped and focused through X
// requests alone. False means that no window was chosen or that it vanished.
bool X11Windows::_activate(runner::WindowRole role, const std::string&) {
    const auto window = _find(role);
    return window && _bringForward(*window);
}

}  // namespace norvu::linux_host
