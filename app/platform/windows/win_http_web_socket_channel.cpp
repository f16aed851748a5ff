#include "platform/windows/win_http_web_socket_channel.h"

#include "base/completion.h"

#include <windows.h>
#include <winhttp.h>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace norvu {
namespace {

constexpr DWORD receiveBufferBytes = 64 * 1024;
constexpr USHORT normalClosure = 1000;
constexpr USHORT messageTooBig = 1009;
constexpr char messageTooBigReason[] = "Message too big";

// Windows' own sentence for a WinHTTP error, as a user would see it from any Windows program.
QString errorText(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), error, 0,
                       reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    QString text = length > 0 ? QString::fromWCharArray(buffer, length).trimmed() : QString();
    LocalFree(buffer);
    return text.isEmpty() ? QStringLiteral("The connection failed (WinHTTP error %1).").arg(error)
                          : text;
}

}  // namespace

// The WinHTTP handles of one connection, used in WinHTTP's asynchronous mode: calls return at
// once and WinHTTP reports their outcome on threads of its own. Every report, and every call
// that uses a handle, runs under one lock; a handle is taken out under it before it is closed,
// so no thread uses a handle after it was closed. WinHTTP may report from inside a call made
// under the lock, hence a recursive one, and handles are closed only once no call of this
// object is on the stack. The object lives until WinHTTP has reported every handle closed.
class WinHttpWebSocketChannel::Connection {
  public:
    static std::shared_ptr<Connection> start(WinHttpWebSocketChannel* channel, const QUrl& url) {
        std::shared_ptr<Connection> connection(new Connection(channel));
        connection->_self = connection;
        connection->_run([&] {
            connection->_openLocked(url);
            if (connection->_openHandles == 0) {
                connection->_self.reset();
            }
        });
        return connection;
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(QByteArray text) {
        _run([&] {
            _outgoing.push_back(std::move(text));
            _sendNextLocked();
        });
    }

    // Starts the closing handshake once everything sent before has gone.
    void shutdown() {
        _run([&] {
            _shutdownRequested = true;
            _sendNextLocked();
        });
    }

    // Tells the channel nothing more and cancels whatever is under way. Never waits.
    void abort() {
        _run([&] {
            _channel = nullptr;
            _stopLocked();
        });
    }

  private:
    explicit Connection(WinHttpWebSocketChannel* channel) : _channel(channel) {}

    static void CALLBACK _onStatus(HINTERNET handle, DWORD_PTR context, DWORD status, void* info,
                                   DWORD) {
        if (context != 0) {
            reinterpret_cast<Connection*>(context)->_report(handle, status, info);
        }
    }

    // Runs the step under the lock; then closes what it stopped, outside the lock and with the
    // object kept alive, unless an outer step of this thread still runs.
    template <typename Step>
    void _run(Step step) {
        std::shared_ptr<Connection> keep;
        std::vector<HINTERNET> closing;
        {
            const std::lock_guard lock(_mutex);
            keep = _self;
            ++_depth;
            step();
            if (--_depth == 0) {
                closing = std::exchange(_toClose, {});
            }
        }
        for (HINTERNET handle : closing) {
            WinHttpCloseHandle(handle);
        }
    }

    void _report(HINTERNET handle, DWORD status, void* info) {
        std::shared_ptr<Connection> last;  // released after the lock, when this was the last handle
        _run([&] {
            if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
                if (--_openHandles == 0) {
                    last = std::move(_self);
                }
                return;
            }
            if (_stopping) {
                return;
            }
            switch (status) {
                case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
                    if (!WinHttpReceiveResponse(_request, nullptr)) {
                        _failLocked(errorText(GetLastError()));
                    }
                    break;
                case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
                    _upgradeLocked();
                    break;
                case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
                    if (handle == _socket) {
                        _receivedLocked(*static_cast<const WINHTTP_WEB_SOCKET_STATUS*>(info));
                    }
                    break;
                case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
                    if (handle == _socket) {
                        _sending = false;
                        _inFlight.clear();
                        _sendNextLocked();
                    }
                    break;
                case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
                    // A WebSocket's result begins with the same record as a request's.
                    _failLocked(errorText(static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError));
                    break;
                default:
                    break;
            }
        });
    }

    template <typename Event>
    void _postLocked(Event event) {
        if (_channel != nullptr) {
            QMetaObject::invokeMethod(
                _channel, [channel = _channel, event = std::move(event)] { event(*channel); },
                Qt::QueuedConnection);
        }
    }

    void _failLocked(const QString& error) {
        _postLocked([error](WinHttpWebSocketChannel& channel) { channel._failed(error); });
        _stopLocked();
    }

    void _stopLocked() {
        _stopping = true;
        for (HINTERNET* handle : {&_socket, &_request, &_connection, &_session}) {
            if (*handle != nullptr) {
                _toClose.push_back(std::exchange(*handle, nullptr));
            }
        }
    }

    // Makes the handle report here; false (and the handle closed) when it cannot.
    bool _adoptLocked(HINTERNET& slot, HINTERNET handle) {
        Connection* self = this;
        if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &self, sizeof self)) {
            _toClose.push_back(handle);
            return false;
        }
        slot = handle;
        ++_openHandles;
        return true;
    }

    // Without them a name lookup, or a server that accepts and never answers, keeps the handshake
    // going for minutes, or for ever.
    bool _setHandshakeLimitsLocked() {
        const int limit = static_cast<int>(handshakeStepLimit.count());
        DWORD responseLimit = static_cast<DWORD>(limit);
        return WinHttpSetTimeouts(_request, limit, limit, limit, limit) &&
               WinHttpSetOption(_request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit,
                                sizeof responseLimit);
    }

    void _openLocked(const QUrl& url) {
        const bool secure = url.scheme() == u"wss";
        HINTERNET session =
            WinHttpOpen(L"NorvuZedezar", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        if (session == nullptr) {
            // Before Windows 8.1 only the configured proxy is known.
            session =
                WinHttpOpen(L"NorvuZedezar", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
        }
        if (session == nullptr) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        if (WinHttpSetStatusCallback(session, _onStatus, WINHTTP_CALLBACK_FLAG_ALL_NOTIFICATIONS,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            const DWORD error = GetLastError();
            _toClose.push_back(session);
            _failLocked(errorText(error));
            return;
        }
        if (!_adoptLocked(_session, session)) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        const std::wstring host = url.host().toStdWString();
        HINTERNET connection = WinHttpConnect(
            _session, host.c_str(), static_cast<INTERNET_PORT>(url.port(secure ? 443 : 80)), 0);
        if (connection == nullptr || !_adoptLocked(_connection, connection)) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        QString target = url.path(QUrl::FullyEncoded);
        if (target.isEmpty()) {
            target = QStringLiteral("/");
        }
        if (url.hasQuery()) {
            target += u'?' + url.query(QUrl::FullyEncoded);
        }
        const std::wstring path = target.toStdWString();
        HINTERNET request =
            WinHttpOpenRequest(_connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (request == nullptr || !_adoptLocked(_request, request)) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        if (!_setHandshakeLimitsLocked() ||
            !WinHttpSetOption(_request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
            !WinHttpSendRequest(_request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, reinterpret_cast<DWORD_PTR>(this))) {
            _failLocked(errorText(GetLastError()));
        }
    }

    void _upgradeLocked() {
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(_request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        if (status != HTTP_STATUS_SWITCH_PROTOCOLS) {
            _failLocked(
                QStringLiteral("The server answered HTTP %1 instead of opening a WebSocket.")
                    .arg(status));
            return;
        }
        // The time limits were for the handshake: an open WebSocket waits for its broker.
        DWORD noLimit = 0;
        WinHttpSetOption(_request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &noLimit, sizeof noLimit);
        HINTERNET socket =
            WinHttpWebSocketCompleteUpgrade(_request, reinterpret_cast<DWORD_PTR>(this));
        if (socket == nullptr) {
            _failLocked(errorText(GetLastError()));
            return;
        }
        _socket = socket;
        ++_openHandles;
        // The request's work is done once the WebSocket has taken over its connection.
        _toClose.push_back(std::exchange(_request, nullptr));
        _postLocked([](WinHttpWebSocketChannel& channel) { channel._opened(); });
        _receiveLocked();
        _sendNextLocked();
    }

    void _receiveLocked() {
        const DWORD error = WinHttpWebSocketReceive(_socket, _buffer.data(), receiveBufferBytes,
                                                    &_received, &_receivedType);
        if (error != NO_ERROR && error != ERROR_IO_PENDING) {
            _failLocked(errorText(error));
        }
    }

    void _receivedLocked(const WINHTTP_WEB_SOCKET_STATUS& status) {
        if (status.eBufferType == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
            const QString reason = _closeReasonLocked();
            // The broker's close is answered, unless it answers ours.
            if (!std::exchange(_closeSent, true)) {
                WinHttpWebSocketShutdown(_socket, normalClosure, nullptr, 0);
            }
            _postLocked([reason](WinHttpWebSocketChannel& channel) { channel._ended(reason); });
            return;
        }
        _message.append(_buffer.constData(), static_cast<qsizetype>(status.dwBytesTransferred));
        if (_message.size() > maxIncomingMessageBytes) {
            _message.clear();
            if (!std::exchange(_closeSent, true)) {
                WinHttpWebSocketShutdown(_socket, messageTooBig,
                                         const_cast<char*>(messageTooBigReason),
                                         sizeof messageTooBigReason - 1);
            }
            _postLocked([](WinHttpWebSocketChannel& channel) {
                channel._failed(QStringLiteral("The server sent a message larger than %1 bytes.")
                                    .arg(maxIncomingMessageBytes));
            });
            return;
        }
        if (status.eBufferType == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
            _postLocked([text = QString::fromUtf8(_message)](WinHttpWebSocketChannel& channel) {
                if (channel._state == State::open) {
                    emit channel.textReceived(text);
                }
            });
        }
        // Only text carries the protocol: a binary message is dropped whole.
        if (status.eBufferType != WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE &&
            status.eBufferType != WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE) {
            _message.clear();
        }
        _receiveLocked();
    }

    QString _closeReasonLocked() {
        USHORT status = 0;
        char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
        DWORD length = 0;
        if (WinHttpWebSocketQueryCloseStatus(_socket, &status, reason, sizeof(reason), &length) !=
            NO_ERROR) {
            return {};
        }
        return QString::fromUtf8(reason, static_cast<qsizetype>(length));
    }

    // One send at a time, as WinHTTP requires; the closing handshake after the last.
    void _sendNextLocked() {
        if (_stopping || _socket == nullptr || _sending || _closeSent) {
            return;
        }
        if (_outgoing.empty()) {
            if (_shutdownRequested) {
                _closeSent = true;
                const DWORD error = WinHttpWebSocketShutdown(_socket, normalClosure, nullptr, 0);
                if (error != NO_ERROR && error != ERROR_IO_PENDING) {
                    _failLocked(errorText(error));
                }
            }
            return;
        }
        _inFlight = std::move(_outgoing.front());
        _outgoing.pop_front();
        _sending = true;
        const DWORD error =
            WinHttpWebSocketSend(_socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                 _inFlight.data(), static_cast<DWORD>(_inFlight.size()));
        if (error != NO_ERROR && error != ERROR_IO_PENDING) {
            _failLocked(errorText(error));
        }
    }

    std::recursive_mutex _mutex;
    WinHttpWebSocketChannel* _channel;  // none once the channel let go
    std::shared_ptr<Connection> _self;  // until WinHTTP has reported every handle closed
    int _openHandles = 0;
    int _depth = 0;                   // steps of this object on the locking thread's stack
    std::vector<HINTERNET> _toClose;  // taken out, closed once no step is on the stack
    bool _stopping = false;
    HINTERNET _session = nullptr;
    HINTERNET _connection = nullptr;
    HINTERNET _request = nullptr;  // until the upgrade
    HINTERNET _socket = nullptr;
    QByteArray _buffer{receiveBufferBytes, Qt::Uninitialized};  // the one receive under way
    DWORD _received = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE _receivedType{};
    QByteArray _message;  // the fragments of the incoming message so far
    std::deque<QByteArray> _outgoing;
    QByteArray _inFlight;  // the one send under way
    bool _sending = false;
    bool _shutdownRequested = false;
    bool _closeSent = false;
};

WinHttpWebSocketChannel::WinHttpWebSocketChannel() = default;

WinHttpWebSocketChannel::~WinHttpWebSocketChannel() {
    if (_connection) {
        _connection->abort();
    }
}

void WinHttpWebSocketChannel::open(const QUrl& url) {
    if (_state != State::idle) {
        return;
    }
    _state = State::opening;
    if (url.scheme() != u"ws" && url.scheme() != u"wss") {
        QMetaObject::invokeMethod(
            this,
            [this] { _failed(QStringLiteral("Only ws:// and wss:// addresses can be opened.")); },
            Qt::QueuedConnection);
        return;
    }
    _connection = Connection::start(this, url);
}

bool WinHttpWebSocketChannel::isOpen() const {
    return _state == State::open;
}

void WinHttpWebSocketChannel::sendText(const QString& text) {
    if (_state == State::open) {
        _connection->send(text.toUtf8());
    }
}

QCoro::Task<void> WinHttpWebSocketChannel::close() {
    if (_state == State::open) {
        Completion closed;
        connect(this, &WebSocketChannel::ended, &closed, &Completion::complete);
        connect(this, &WebSocketChannel::failed, &closed, &Completion::complete);
        _connection->shutdown();
        co_await closed.wait(closeHandshakeLimit);
    }
    // Whatever is left (a handshake under way, a peer that never answered the close) is
    // cancelled, without waiting for it.
    _state = State::ended;
    if (_connection) {
        std::exchange(_connection, nullptr)->abort();
    }
}

void WinHttpWebSocketChannel::_opened() {
    if (_state == State::opening) {
        _state = State::open;
        emit opened();
    }
}

void WinHttpWebSocketChannel::_ended(const QString& reason) {
    if (_state == State::opening || _state == State::open) {
        _state = State::ended;
        emit ended(reason);
    }
}

void WinHttpWebSocketChannel::_failed(const QString& error) {
    if (_state == State::opening || _state == State::open) {
        _state = State::ended;
        emit failed(error);
    }
}

WebSocketChannelFactory systemWebSocketChannelFactory() {
    return [] { return std::make_unique<WinHttpWebSocketChannel>(); };
}

}  // namespace norvu
