// Where the controller keeps the session of the moment: a host's, a viewer's, or none. Its type
// says there is at most one.
#pragma once

#include "services/host_session.h"
#include "services/viewer_session.h"

#include <memory>
#include <variant>

namespace norvu {

class SessionSlot {
  public:
    // The session in the slot in that role; null when the slot is empty or holds the other role.
    std::shared_ptr<HostSession> host() const { return _held<HostSession>(); }
    std::shared_ptr<ViewerSession> viewer() const { return _held<ViewerSession>(); }
    // The session in the slot, either role; null when it is empty.
    std::shared_ptr<Session> current() const {
        if (auto session = host()) {
            return session;
        }
        return viewer();
    }

    // Puts session in the slot, which take() has emptied first: the session before is the
    // caller's to release.
    template <typename Role>
    void hold(std::shared_ptr<Role> session) {
        Q_ASSERT(!current());
        _session = std::move(session);
    }
    // Empties the slot and gives back what it held, if anything.
    std::shared_ptr<Session> take() {
        std::shared_ptr<Session> session = current();
        _session = std::monostate();
        return session;
    }

  private:
    template <typename Role>
    std::shared_ptr<Role> _held() const {
        const auto* held = std::get_if<std::shared_ptr<Role>>(&_session);
        return held ? *held : nullptr;
    }

    std::variant<std::monostate, std::shared_ptr<HostSession>, std::shared_ptr<ViewerSession>>
        _session;
};

}  // namespace norvu
