#include "composition/platform_dependencies.h"

#include "base/secure_random.h"
#include "platform/gst_web_rtc_facility.h"
#ifdef Q_OS_WIN
#include "platform/windows/gst_windows_capture_source.h"
#include "platform/windows/platform_hardware_identity_provider.h"
#else
#include "platform/linux/gst_portal_capture_source.h"
#include "platform/linux/gst_x11_capture_source.h"
#include "platform/linux/platform_hardware_identity_provider.h"
#include "platform/linux/screen_capture_route.h"
#endif
#include "platform/secure_secret_store.h"
#include "platform/secure_store.h"
#include "platform/secure_unattended_access_store.h"

namespace norvu {

#ifndef Q_OS_WIN
namespace {

std::shared_ptr<GstCaptureSource> sessionCaptureSource(std::shared_ptr<SecureStore> store) {
    if (screenCaptureRoute(QProcessEnvironment::systemEnvironment()) ==
        ScreenCaptureRoute::portal) {
        return std::make_shared<GstPortalCaptureSource>(std::move(store));
    }
    return std::make_shared<GstX11CaptureSource>();
}

}  // namespace
#endif

RemoteSessionControllerDependencies platformControllerDependencies() {
    const std::shared_ptr<SecureStore> store = systemSecureStore();
    RemoteSessionControllerDependencies dependencies;
    dependencies.identityService = std::make_shared<DeviceIdentityService>(
        SecureSecretStore(store), std::make_shared<PlatformHardwareIdentityProvider>(),
        secureRandomIndex);
    dependencies.unattendedAccessService = std::make_shared<UnattendedAccessService>(
        std::make_shared<SecureUnattendedAccessStore>(store));
#ifdef Q_OS_WIN
    dependencies.webRtc = createGstWebRtcFacility(std::make_shared<GstWindowsCaptureSource>());
#else
    dependencies.webRtc = createGstWebRtcFacility(sessionCaptureSource(store));
#endif
    return dependencies;
}

}  // namespace norvu
