// The broker link never holds the window: a viewer whose broker accepts the connection and never
// answers still ends at once when its window is closed, during its first handshake and after the
// open time-out has started another.
#include "support/program_process.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvu::windows_host::testing {
namespace {

// Accepts connections on loopback and never reads or writes a byte.
class SilentBroker {
  public:
    SilentBroker() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        _listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(_listener, 8);
        int length = sizeof address;
        getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _acceptor = std::thread([this] {
            for (;;) {
                const SOCKET accepted = accept(_listener, nullptr, nullptr);
                if (accepted == INVALID_SOCKET) {
                    return;
                }
                const std::lock_guard lock(_mutex);
                _accepted.push_back(accepted);
            }
        });
    }
    ~SilentBroker() {
        closesocket(_listener);
        _acceptor.join();
        for (const SOCKET accepted : _accepted) {
            closesocket(accepted);
        }
        WSACleanup();
    }
    SilentBroker(const SilentBroker&) = delete;
    SilentBroker& operator=(const SilentBroker&) = delete;

    std::wstring url() const { return L"ws://127.0.0.1:" + std::to_wstring(_port) + L"/ws"; }
    size_t connections() {
        const std::lock_guard lock(_mutex);
        return _accepted.size();
    }

  private:
    SOCKET _listener = INVALID_SOCKET;
    unsigned short _port = 0;
    std::mutex _mutex;
    std::vector<SOCKET> _accepted;
    std::thread _acceptor;
};

TEST(BrokerLinkTest, AViewerWhoseBrokerNeverAnswersEndsAtOnceWhenClosed) {
    // The first connection hangs in its handshake; the second is the attempt after the 10-second
    // open time-out gave up on the first.
    for (const size_t connections : {1U, 2U}) {
        SilentBroker broker;
        Environment environment = viewerEnvironment(L"Ana", L"NC-AAAAA-AAAAA-AAA");
        environment.emplace_back(L"NORVU_ZEDEZAR_VIEWER_BROKER_URL", broker.url());
        ProgramProcess viewer({viewerFlag}, environment);
        HWND window = viewer.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(eventually([&] { return broker.connections() >= connections; }, 40s))
            << connections;
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(viewer.exitCode(5s), 0U) << "still running after its window was closed, with "
                                           << connections << " connection(s) hanging";
    }
}

}  // namespace
}  // namespace norvu::windows_host::testing
