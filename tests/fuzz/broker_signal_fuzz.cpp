// Broker messages as the session controller reads them, on a fake broker link and the fake WebRTC
// facility. The first byte makes the controller a host (bit 0 clear) or a viewer that has asked for
// a device (bit 0 set); each following line is one text frame from the broker, or, written "~N",
// N seconds of the controller's clock passing. Every input starts from a new registered
// controller. Whatever arrives, a host that nobody approved never accepts a session nor shares its
// screen, and once shut down the controller is let go: no coroutine is left waiting on it.
#include "base/secure_random.h"
#include "fuzz_check.h"
#include "platform/secure_secret_store.h"
#include "platform/secure_unattended_access_store.h"
#include "services/remote_session_controller.h"
#include "support/event_loop.h"
#include "support/fake_clock.h"
#include "support/fake_hardware_identity_provider.h"
#include "support/fake_secure_store.h"
#include "support/fake_web_socket_channel.h"
#include "support/fake_webrtc.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <dlfcn.h>
#include <openssl/evp.h>

// The password proof stretches its key 120000 times, a tenth of a second per proof; here both
// sides of every proof run in this process, so one round keeps them agreeing at a fraction of the
// cost, and the run stays fast when a challenge comes in every input.
extern "C" int PKCS5_PBKDF2_HMAC(const char* password, int passwordLength,
                                 const unsigned char* salt, int saltLength, int /*iterations*/,
                                 const EVP_MD* digest, int keyLength, unsigned char* out) {
    using Pbkdf2 = int (*)(const char*, int, const unsigned char*, int, int, const EVP_MD*, int,
                           unsigned char*);
    static const auto library = reinterpret_cast<Pbkdf2>(dlsym(RTLD_NEXT, "PKCS5_PBKDF2_HMAC"));
    return library(password, passwordLength, salt, saltLength, 1, digest, keyLength, out);
}

namespace {

using namespace norvu;
using namespace std::chrono_literals;

const QString remoteId = QStringLiteral("NC-ABCDE-FGHJK-LMN");

// The secure store after a first start, so that later starts find their password and write none.
std::shared_ptr<test::FakeSecureStore> startedStore;

std::shared_ptr<RemoteSessionController> makeController(
    test::FakeClock& clock, const std::shared_ptr<test::FakeWebRtcFacility>& webRtc,
    test::FakeWebSocketNetwork& brokers, bool viewer) {
    auto store = std::make_shared<test::FakeSecureStore>(*startedStore);
    RemoteSessionControllerDependencies dependencies;
    dependencies.identityService = std::make_shared<DeviceIdentityService>(
        SecureSecretStore(store),
        std::make_shared<test::FakeHardwareIdentityProvider>(
            HardwareIdentity{QStringLiteral("bios-serial"), QStringLiteral("host-1")}),
        secureRandomIndex);
    dependencies.unattendedAccessService = std::make_shared<UnattendedAccessService>(
        std::make_shared<SecureUnattendedAccessStore>(store));
    dependencies.webRtc = webRtc;
    dependencies.channelFactory = brokers.factory();
    dependencies.clock = &clock;
    // The same input always waits as long.
    dependencies.reconnectJitter = [] { return 0.5; };
    dependencies.signalingTimeouts = {2s, 2s};
    dependencies.compiledIceServers = QList<IceServer>{};
    return RemoteSessionController::create(dependencies, QStringList{"ws://broker.test/ws"},
                                           viewer);
}

// The broker's answer to the controller's registration.
QCborMap registered(const QCborMap& registration) {
    const wire::RegistrationRequest request = wire::parseRegistration(registration);
    return wire::registered(request.deviceId, request.clientMode);
}

// Whether the newest link accepted a session. Each look decodes only what was sent since the last
// one on the same link: decoding every frame again after each line made the run quadratic.
class AcceptanceWatch {
  public:
    bool acceptedSince(const test::FakeWebSocketChannel& link) {
        if (&link != _link.data()) {
            _link = &link;
            _seen = 0;
        }
        const QList<QCborMap> messages = link.sentMessages(_seen);
        _seen = link.sentCount();
        return std::any_of(messages.cbegin(), messages.cend(), [](const QCborMap& message) {
            return wire::typeOf(message) == wire::MessageType::authResult &&
                   wire::isTrue(message, QStringLiteral("accepted"));
        });
    }

  private:
    // A guarded pointer: a new link made where a deleted one was is still a new link.
    QPointer<const test::FakeWebSocketChannel> _link;
    qsizetype _seen = 0;
};

// Lets every piece of work the controller started finish, the proofs on their threads too, and
// deletes what waits for deletion, so that nothing of one input is freed during the next.
void finishWork() {
    test::settle();
    // Not waitForDone: it ends the pool's threads, and starting them again costs more than a run.
    while (QThreadPool::globalInstance()->activeThreadCount() > 0) {
        QThread::yieldCurrentThread();
        test::settle();
    }
    test::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    startedStore = std::make_shared<test::FakeSecureStore>();
    DeviceIdentityService identity(
        SecureSecretStore(startedStore),
        std::make_shared<test::FakeHardwareIdentityProvider>(
            HardwareIdentity{QStringLiteral("bios-serial"), QStringLiteral("host-1")}),
        secureRandomIndex);
    test::runTask(identity.load());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool viewer = (data[0] & 1U) != 0;
    test::FakeClock clock;
    test::FakeWebSocketNetwork brokers;
    brokers.configure = [](test::FakeWebSocketChannel& link) { link.registersAtOnce = false; };
    const auto webRtc = std::make_shared<test::FakeWebRtcFacility>();
    std::shared_ptr<RemoteSessionController> controller =
        makeController(clock, webRtc, brokers, viewer);
    controller->initialize();
    finishWork();
    test::FakeWebSocketChannel* link = brokers.latest();
    FUZZ_CHECK(link && link->sentOfType(wire::MessageType::registration).size() == 1);
    link->deliver(registered(link->sentOfType(wire::MessageType::registration).first()));
    finishWork();
    FUZZ_CHECK(controller->stage() == SessionStage::available);
    if (viewer) {
        controller->requestZedezarion(remoteId, QStringLiteral("password-1"));
        finishWork();
    }

    AcceptanceWatch acceptance;
    for (const QByteArrayView line : fuzz::fields(fuzz::bytes(data + 1, size - 1), '\n')) {
        if (line.startsWith('~')) {
            clock.advance(std::chrono::seconds(std::clamp(line.sliced(1).toInt(), 0, 3600)));
        } else if (test::FakeWebSocketChannel* latest = brokers.latest()) {
            latest->deliverText(fuzz::text(line));
        }
        finishWork();
        if (!viewer) {
            FUZZ_CHECK(!acceptance.acceptedSince(*brokers.latest()));
            FUZZ_CHECK(webRtc->calls().filter(QStringLiteral("getDisplayMedia")).isEmpty());
        }
    }

    const std::weak_ptr<RemoteSessionController> released = controller;
    controller->dispose();
    test::runTask(controller->shutdown());
    controller.reset();
    finishWork();
    FUZZ_CHECK(released.expired());
    return 0;
}
