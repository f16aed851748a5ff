// Session controllers as the controller fixture makes them, plus what a viewer window is built
// from here: sessions on viewer-only controllers that the fixture tracks, and an address book over
// a fake secure store.
#pragma once

#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "presenters/session_presenter.h"
#include "support/controller_fixture.h"
#include "ui/viewer/viewer_session_window.h"

namespace norvu::test {

class ViewerWindowFixture : public ControllerFixture {
  protected:
    // After the window is gone: its last window-control calls get their replies from the event
    // loop, and their coroutines end.
    void TearDown() override {
        settle();
        ControllerFixture::TearDown();
    }

    ViewerSessionDependencies viewerDependencies(
        std::function<void()> closeApplication = [] {}, Clock* windowClock = &Clock::system()) {
        return {
            .createSession =
                [this](QStringList brokerUrls) {
                    auto controller = makeController(brokerUrls, Clock::system(), true);
                    controllers.push_back(controller);
                    return std::make_shared<SessionPresenter>(controller);
                },
            .addressBook = addressBook(),
            .closeApplication = std::move(closeApplication),
            .clock = windowClock,
        };
    }

    // The controller of the newest viewer.
    const RemoteSessionController& controller() const { return *controllers.back(); }

    std::shared_ptr<AddressBookService> addressBook() const {
        return std::make_shared<AddressBookService>(
            std::make_shared<SecureAddressBookStore>(book),
            std::make_shared<SecureAddressBookCredentialStore>(book));
    }

    // The broker answers the viewer's request, the host hostId challenges, and the viewer
    // sends its proof.
    void reachProof(const QString& hostId) {
        ASSERT_TRUE(waitForSent(wire::MessageType::request));
        say(message({{"type", "zedezar.pending"}, {"sessionId", "session-1"}}));
        say(message({{"type", "auth.challenge"}, {"nonce", "nonce-1"}, {"fromId", hostId}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::authProof));
    }

    // Then the host accepts the proof, answers the offer and sends its screen.
    void reachVideo(const QString& hostId) {
        ASSERT_NO_FATAL_FAILURE(reachProof(hostId));
        say(message({{"type", "auth.result"}, {"accepted", true}}));
        ASSERT_TRUE(waitForSent(wire::MessageType::offer));
        say(message({{"type", "webrtc.answer"}, {"sdp", "v=0\r\n"}}));
        facilities.front()->peerConnections().last()->deliverVideoTrack();
    }

    std::shared_ptr<FakeSecureStore> book = std::make_shared<FakeSecureStore>();
};

}  // namespace norvu::test
