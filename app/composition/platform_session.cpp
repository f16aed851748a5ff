#include "composition/platform_session.h"

#include "composition/platform_dependencies.h"

namespace norvu {

std::shared_ptr<SessionPresenter> platformSession(std::optional<QStringList> brokerUrls,
                                                  bool viewerOnly) {
    return std::make_shared<SessionPresenter>(RemoteSessionController::create(
        platformControllerDependencies(), std::move(brokerUrls), viewerOnly));
}

}  // namespace norvu
