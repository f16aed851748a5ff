// The broker link as a broker meets it: a viewer whose broker accepts the connection and never
// answers still ends at once when its window is closed, during its first handshake and after the
// open time-out has started another; a broker's close is answered, and a message over the size
// cap closes the link with 1009 and a reason.
#include "support/program_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After windows.h, whose types they use.
#include <bcrypt.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norvu::windows_host::testing {
namespace {

// A listening socket on a free port of loopback.
class LoopbackListener {
  public:
    LoopbackListener() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        _socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(_socket, 8);
        int length = sizeof address;
        getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        close();
        WSACleanup();
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    SOCKET socket() const { return _socket; }
    std::wstring url() const { return L"ws://127.0.0.1:" + std::to_wstring(_port) + L"/ws"; }
    // A waiting accept then fails.
    void close() {
        if (_socket != INVALID_SOCKET) {
            closesocket(std::exchange(_socket, INVALID_SOCKET));
        }
    }

  private:
    SOCKET _socket = INVALID_SOCKET;
    unsigned short _port = 0;
};

// A viewer of an unknown device whose broker list is the one given.
std::unique_ptr<ProgramProcess> viewerOf(const std::wstring& brokerUrl) {
    Environment environment = viewerEnvironment(L"Ana", L"NC-AAAAA-AAAAA-AAA");
    environment.emplace_back(L"NORVU_ZEDEZAR_VIEWER_BROKER_URL", brokerUrl);
    return std::make_unique<ProgramProcess>(std::vector<std::wstring>{viewerFlag}, environment);
}

// Accepts connections on loopback and never reads or writes a byte.
class SilentBroker {
  public:
    SilentBroker()
        : _acceptor([this] {
              for (;;) {
                  const SOCKET accepted = accept(_listener.socket(), nullptr, nullptr);
                  if (accepted == INVALID_SOCKET) {
                      return;
                  }
                  const std::lock_guard lock(_mutex);
                  _accepted.push_back(accepted);
              }
          }) {}
    ~SilentBroker() {
        _listener.close();
        _acceptor.join();
        for (const SOCKET accepted : _accepted) {
            closesocket(accepted);
        }
    }
    SilentBroker(const SilentBroker&) = delete;
    SilentBroker& operator=(const SilentBroker&) = delete;

    std::wstring url() const { return _listener.url(); }
    size_t connections() {
        const std::lock_guard lock(_mutex);
        return _accepted.size();
    }

  private:
    LoopbackListener _listener;
    std::mutex _mutex;
    std::vector<SOCKET> _accepted;
    std::thread _acceptor;  // last: it starts at construction and uses every member above
};

TEST(BrokerLinkTest, AViewerWhoseBrokerNeverAnswersEndsAtOnceWhenClosed) {
    // The first connection hangs in its handshake; the second is the attempt after the 10-second
    // open time-out gave up on the first.
    for (const size_t connections : {1U, 2U}) {
        SilentBroker broker;
        const auto viewer = viewerOf(broker.url());
        HWND window = viewer->window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(eventually([&] { return broker.connections() >= connections; }, 40s))
            << connections;
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(viewer->exitCode(5s), 0U) << "still running after its window was closed, with "
                                            << connections << " connection(s) hanging";
    }
}

// One WebSocket connection on the broker's side, spoken by hand: the opening handshake, and whole
// frames in both directions.
class BrokerSide {
  public:
    // Waits for the one connection the listener gets and answers its opening handshake.
    explicit BrokerSide(SOCKET listener) : _socket(accept(listener, nullptr, nullptr)) {
        const DWORD limit = 30000;
        setsockopt(_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                   sizeof limit);
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos) {
            char byte = 0;
            if (recv(_socket, &byte, 1, 0) != 1) {
                return;
            }
            request += byte;
        }
        const std::string field = "Sec-WebSocket-Key: ";
        const auto start = request.find(field) + field.size();
        const std::string key = request.substr(start, request.find("\r\n", start) - start);
        _send(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
            acceptOf(key) + "\r\n\r\n");
        _open = true;
    }
    ~BrokerSide() { closesocket(_socket); }
    BrokerSide(const BrokerSide&) = delete;
    BrokerSide& operator=(const BrokerSide&) = delete;

    bool open() const { return _open; }

    struct Frame {
        int opcode = 0;
        std::string payload;
    };
    // The next whole frame from the client (which masks what it sends); none when the connection
    // ended or stayed silent for 30 s.
    std::optional<Frame> receive() {
        unsigned char head[2];
        if (!_receive(head, 2)) {
            return std::nullopt;
        }
        std::uint64_t length = head[1] & 0x7F;
        if (length >= 126) {
            unsigned char extended[8];
            const int bytes = length == 126 ? 2 : 8;
            if (!_receive(extended, bytes)) {
                return std::nullopt;
            }
            length = 0;
            for (int i = 0; i < bytes; ++i) {
                length = (length << 8) | extended[i];
            }
        }
        unsigned char mask[4] = {};
        if ((head[1] & 0x80) && !_receive(mask, 4)) {
            return std::nullopt;
        }
        Frame frame{head[0] & 0x0F, std::string(length, '\0')};
        if (!_receive(reinterpret_cast<unsigned char*>(frame.payload.data()), length)) {
            return std::nullopt;
        }
        for (std::uint64_t i = 0; i < length; ++i) {
            frame.payload[i] = static_cast<char>(frame.payload[i] ^ mask[i % 4]);
        }
        return frame;
    }
    void send(int opcode, const std::string& payload) {
        std::string frame(1, static_cast<char>(0x80 | opcode));
        if (payload.size() < 126) {
            frame += static_cast<char>(payload.size());
        } else {
            frame += static_cast<char>(127);
            for (int shift = 56; shift >= 0; shift -= 8) {
                frame += static_cast<char>((payload.size() >> shift) & 0xFF);
            }
        }
        _send(frame + payload);
    }

  private:
    // The handshake's answer: the key with the protocol's GUID, hashed with SHA-1, in Base64.
    static std::string acceptOf(const std::string& key) {
        const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
        BCRYPT_ALG_HANDLE sha1 = nullptr;
        unsigned char digest[20] = {};
        BCryptOpenAlgorithmProvider(&sha1, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
        BCryptHash(sha1, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                   static_cast<ULONG>(text.size()), digest, sizeof digest);
        BCryptCloseAlgorithmProvider(sha1, 0);
        char base64[64] = {};
        DWORD size = sizeof base64;
        CryptBinaryToStringA(digest, sizeof digest, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                             base64, &size);
        return base64;
    }
    bool _receive(unsigned char* data, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const int read =
                recv(_socket, reinterpret_cast<char*>(data + done),
                     static_cast<int>(std::min<std::uint64_t>(length - done, 65536)), 0);
            if (read <= 0) {
                return false;
            }
            done += static_cast<std::uint64_t>(read);
        }
        return true;
    }
    void _send(const std::string& bytes) {
        for (size_t done = 0; done < bytes.size();) {
            const int sent =
                ::send(_socket, bytes.data() + done,
                       static_cast<int>(std::min<size_t>(bytes.size() - done, 65536)), 0);
            if (sent <= 0) {
                return;
            }
            done += static_cast<size_t>(sent);
        }
    }

    SOCKET _socket;
    bool _open = false;
};

constexpr int textFrame = 0x1;
constexpr int closeFrame = 0x8;

// Its status code, from the first two bytes of a close frame's payload.
int closeStatus(const BrokerSide::Frame& frame) {
    return frame.payload.size() < 2 ? 0
                                    : (static_cast<unsigned char>(frame.payload[0]) << 8) |
                                          static_cast<unsigned char>(frame.payload[1]);
}

TEST(BrokerLinkTest, TheBrokersCloseIsAnswered) {
    const LoopbackListener listener;
    const auto viewer = viewerOf(listener.url());
    BrokerSide link(listener.socket());
    ASSERT_TRUE(link.open());
    const auto registration = link.receive();
    ASSERT_TRUE(registration);
    EXPECT_EQ(registration->opcode, textFrame);
    link.send(closeFrame, std::string("\x03\xE9", 2) + "going away");
    const auto answer = link.receive();
    ASSERT_TRUE(answer) << "the close was not answered";
    EXPECT_EQ(answer->opcode, closeFrame);
}

TEST(BrokerLinkTest, AMessageOverTheCapClosesTheLinkWith1009AndAReason) {
    const LoopbackListener listener;
    const auto viewer = viewerOf(listener.url());
    BrokerSide link(listener.socket());
    ASSERT_TRUE(link.open());
    ASSERT_TRUE(link.receive());
    link.send(textFrame, "\"" + std::string(1024 * 1024, 'x') + "\"");
    std::optional<BrokerSide::Frame> frame;
    do {
        frame = link.receive();
    } while (frame && frame->opcode != closeFrame);
    ASSERT_TRUE(frame) << "the link was not closed";
    EXPECT_EQ(closeStatus(*frame), 1009);
    EXPECT_GT(frame->payload.size(), 2U) << "no reason";
}

}  // namespace
}  // namespace norvu::windows_host::testing
