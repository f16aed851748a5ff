#include "platform/windows/win_http_web_socket_channel.h"

#include "base/completion.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace norvu {
namespace {

constexpr DWORD receiveBufferBytes = 64 * 1024;
constexpr USHORT normalClosure = 1000;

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

// The WinHTTP handles of one connection and the two threads that use them. Destroying it aborts
// the connection: closing a handle cancels the call blocked on it, so both threads end at once.
class WinHttpWebSocketChannel::Connection {
  public:
    Connection(WinHttpWebSocketChannel* channel, QUrl url)
        : _channel(channel), _url(std::move(url)), _reader([this] { _read(); }) {}

    ~Connection() {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
            for (HINTERNET* handle : {&_socket, &_request, &_connection, &_session}) {
                if (*handle != nullptr) {
                    WinHttpCloseHandle(*handle);
                    *handle = nullptr;
                }
            }
        }
        _wake.notify_all();
        _reader.join();
        if (_writer.joinable()) {
            _writer.join();
        }
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void send(QByteArray text) {
        {
            const std::lock_guard lock(_mutex);
            _outgoing.push_back(std::move(text));
        }
        _wake.notify_all();
    }

    // Starts the closing handshake once everything sent before has gone.
    void shutdown() {
        {
            const std::lock_guard lock(_mutex);
            _shutdownRequested = true;
        }
        _wake.notify_all();
    }

  private:
    template <typename Event>
    void _post(Event event) {
        QMetaObject::invokeMethod(
            _channel, [channel = _channel, event = std::move(event)] { event(*channel); },
            Qt::QueuedConnection);
    }

    void _fail(const QString& error) {
        _post([error](WinHttpWebSocketChannel& channel) { channel._failed(error); });
    }

    // Keeps a new handle unless the connection is being aborted; false when it is.
    bool _keep(HINTERNET& slot, HINTERNET handle) {
        const std::lock_guard lock(_mutex);
        if (_stopping) {
            WinHttpCloseHandle(handle);
            return false;
        }
        slot = handle;
        return true;
    }

    HINTERNET _current(HINTERNET& slot) {
        const std::lock_guard lock(_mutex);
        return slot;
    }

    bool _isStopping() {
        const std::lock_guard lock(_mutex);
        return _stopping;
    }

    // Reports a failed call, unless it failed because the connection is being aborted.
    void _failedCall() {
        const DWORD error = GetLastError();
        if (!_isStopping()) {
            _fail(errorText(error));
        }
    }

    bool _handshake() {
        const bool secure = _url.scheme() == u"wss";
        HINTERNET session = WinHttpOpen(L"NorvuZedezar", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (session == nullptr) {
            // Before Windows 8.1 only the configured proxy is known.
            session = WinHttpOpen(L"NorvuZedezar", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        }
        if (session == nullptr) {
            _failedCall();
            return false;
        }
        if (!_keep(_session, session)) {
            return false;
        }
        const std::wstring host = _url.host().toStdWString();
        HINTERNET connection = WinHttpConnect(
            session, host.c_str(), static_cast<INTERNET_PORT>(_url.port(secure ? 443 : 80)), 0);
        if (connection == nullptr) {
            _failedCall();
            return false;
        }
        if (!_keep(_connection, connection)) {
            return false;
        }
        QString target = _url.path(QUrl::FullyEncoded);
        if (target.isEmpty()) {
            target = QStringLiteral("/");
        }
        if (_url.hasQuery()) {
            target += u'?' + _url.query(QUrl::FullyEncoded);
        }
        const std::wstring path = target.toStdWString();
        HINTERNET request =
            WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
        if (request == nullptr) {
            _failedCall();
            return false;
        }
        if (!_keep(_request, request)) {
            return false;
        }
        if (!WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
            !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                                0, 0, 0) ||
            !WinHttpReceiveResponse(request, nullptr)) {
            _failedCall();
            return false;
        }
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            _failedCall();
            return false;
        }
        if (status != HTTP_STATUS_SWITCH_PROTOCOLS) {
            _fail(QStringLiteral("The server answered HTTP %1 instead of opening a WebSocket.")
                      .arg(status));
            return false;
        }
        HINTERNET socket = WinHttpWebSocketCompleteUpgrade(request, 0);
        if (socket == nullptr) {
            _failedCall();
            return false;
        }
        return _keep(_socket, socket);
    }

    void _read() {
        if (!_handshake()) {
            return;
        }
        _writer = std::thread([this] { _write(); });
        _post([](WinHttpWebSocketChannel& channel) { channel._opened(); });
        const HINTERNET socket = _current(_socket);
        QByteArray message;
        QByteArray buffer(receiveBufferBytes, Qt::Uninitialized);
        for (;;) {
            DWORD read = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
            const DWORD error =
                WinHttpWebSocketReceive(socket, buffer.data(), receiveBufferBytes, &read, &type);
            if (error != NO_ERROR) {
                if (!_isStopping()) {
                    _fail(errorText(error));
                }
                return;
            }
            if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
                _post([reason = _closeReason(socket)](WinHttpWebSocketChannel& channel) {
                    channel._ended(reason);
                });
                return;
            }
            message.append(buffer.constData(), static_cast<qsizetype>(read));
            if (message.size() > maxIncomingMessageBytes) {
                _fail(QStringLiteral("The server sent a message larger than %1 bytes.")
                          .arg(maxIncomingMessageBytes));
                return;
            }
            if (type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE) {
                _post([text = QString::fromUtf8(message)](WinHttpWebSocketChannel& channel) {
                    if (channel._state == State::open) {
                        emit channel.textReceived(text);
                    }
                });
            }
            // Only text carries the protocol: a binary message is dropped whole.
            if (type != WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE &&
                type != WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE) {
                message.clear();
            }
        }
    }

    static QString _closeReason(HINTERNET socket) {
        USHORT status = 0;
        char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH] = {};
        DWORD length = 0;
        if (WinHttpWebSocketQueryCloseStatus(socket, &status, reason, sizeof(reason), &length) !=
            NO_ERROR) {
            return {};
        }
        return QString::fromUtf8(reason, static_cast<qsizetype>(length));
    }

    void _write() {
        const HINTERNET socket = _current(_socket);
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock,
                       [this] { return _stopping || _shutdownRequested || !_outgoing.empty(); });
            if (_stopping) {
                return;
            }
            if (_outgoing.empty()) {
                lock.unlock();
                WinHttpWebSocketShutdown(socket, normalClosure, nullptr, 0);
                return;
            }
            QByteArray text = std::move(_outgoing.front());
            _outgoing.pop_front();
            lock.unlock();
            const DWORD error =
                WinHttpWebSocketSend(socket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                     text.data(), static_cast<DWORD>(text.size()));
            if (error != NO_ERROR) {
                if (!_isStopping()) {
                    _fail(errorText(error));
                }
                return;
            }
            lock.lock();
        }
    }

    WinHttpWebSocketChannel* const _channel;
    const QUrl _url;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<QByteArray> _outgoing;
    bool _shutdownRequested = false;
    bool _stopping = false;
    HINTERNET _session = nullptr;
    HINTERNET _connection = nullptr;
    HINTERNET _request = nullptr;
    HINTERNET _socket = nullptr;
    std::thread _writer;  // started by the reader once the socket is open
    std::thread _reader;  // last: it starts at construction and uses every member above
};

WinHttpWebSocketChannel::WinHttpWebSocketChannel() = default;

WinHttpWebSocketChannel::~WinHttpWebSocketChannel() = default;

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
    _connection = std::make_unique<Connection>(this, url);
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
    // Whatever is left (a handshake under way, a peer that never answered the close) is aborted.
    _state = State::ended;
    _connection.reset();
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
