// Session controllers as the controller fixture makes them, plus what a viewer window is built
// from here: viewer-only controllers that the fixture tracks, and an address book over a fake
// secure store.
#pragma once

#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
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
            .createController =
                [this](QStringList brokerUrls) {
                    auto controller = makeController(brokerUrls, Clock::system(), true);
                    controllers.push_back(controller);
                    return controller;
                },
            .addressBook = addressBook(),
            .closeApplication = std::move(closeApplication),
            .clock = windowClock,
        };
    }

    std::shared_ptr<AddressBookService> addressBook() const {
        return std::make_shared<AddressBookService>(
            std::make_shared<SecureAddressBookStore>(book),
            std::make_shared<SecureAddressBookCredentialStore>(book));
    }

    std::shared_ptr<FakeSecureStore> book = std::make_shared<FakeSecureStore>();
};

}  // namespace norvu::test
