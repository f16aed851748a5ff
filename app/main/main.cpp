#include "main/main.h"

#include "base/failure_text.h"
#include "composition/platform_session.h"
#include "models/viewer_launch_request.h"
#include "platform/secure_address_book_credential_store.h"
#include "platform/secure_address_book_store.h"
#include "platform/secure_store.h"
#include "ui/norvu_zedezar_app.h"
#include "ui/theme.h"
#include "views/fonts.h"
#include "views/paint_statistics.h"

#include <QApplication>
#include <QLocale>
#include <QProcessEnvironment>

namespace norvu {

namespace {

ViewerLaunchRequest::Environment processEnvironment() {
    ViewerLaunchRequest::Environment environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) {
        environment.insert(name, system.value(name));
    }
    return environment;
}

// Both stores get the same SecureStore object, so entries and their passwords go through one
// backend instance.
std::shared_ptr<AddressBookService> systemAddressBook() {
    const std::shared_ptr<SecureStore> store = systemSecureStore();
    return std::make_shared<AddressBookService>(
        std::make_shared<SecureAddressBookStore>(store),
        std::make_shared<SecureAddressBookCredentialStore>(store));
}

FirstScreenDependencies firstScreenDependencies() {
    return {
        .home =
            [] {
                return HomeScreenDependencies{
                    .createSession = [] { return platformSession(); },
                    .addressBook = systemAddressBook(),
                    .viewerLauncher = ViewerWindowLauncher(),
                };
            },
        .viewer =
            [] {
                return ViewerSessionDependencies{
                    .createSession =
                        [](QStringList brokerUrls) { return platformSession(brokerUrls, true); },
                    .addressBook = systemAddressBook(),
                    .closeApplication = [] { QApplication::quit(); },
                };
            },
    };
}

}  // namespace

std::unique_ptr<QWidget> main(const QStringList& arguments) {
    QApplication::setApplicationName(QString::fromLatin1(NorvuZedezarApp::title));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
#ifdef Q_OS_WIN
    addFontsIn(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
#endif
    applyTheme(*qApp);
    // Being set is enough: an empty value or "0" also turns the statistics on.
    if (qEnvironmentVariableIsSet("NORVU_ZEDEZAR_PAINT_STATS")) {
        new PaintStatistics(qApp);
    }

    std::optional<ViewerLaunchRequest> request;
    std::optional<QString> launchError;
    // A main start leaves both optionals empty, a valid viewer start fills request, and an invalid
    // one fills launchError. Catching here lets the window still be built and given the sentence.
    try {
        request = ViewerLaunchRequest::tryParse(arguments, processEnvironment());
    } catch (...) {
        launchError = _errorText(std::current_exception());
    }
    const NorvuZedezarApp root(std::move(request), std::move(launchError), WindowControlService(),
                               firstScreenDependencies());
    // The root is destroyed on return, so the widget must not keep a pointer to it.
    return root.build();
}

}  // namespace norvu
