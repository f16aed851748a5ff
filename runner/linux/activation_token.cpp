/*
 * Finds an activation token in the environment, or asks the compositor for one over a short-lived
 * Wayland connection of its own. The request runs in two steps: a round trip lets the registry
 * callback bind the activation global, then events are dispatched until the token callback has
 * filled in the result. Both callbacks write through their data pointer into local variables of
 * the requesting function, which therefore waits for them before it returns.
 */
#include "activation_token.h"

#include "xdg-activation-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace norvu::linux_host {

namespace {

struct Globals {
    xdg_activation_v1* activation = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    // Binding just the first match leaves a single proxy to destroy later.
    if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0 && !globals->activation) {
        globals->activation = static_cast<xdg_activation_v1*>(
            wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }
}

// Does nothing but must exist, because libwayland aborts on an event whose handler is null.
void onGlobalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemoved};

void onTokenDone(void* data, xdg_activation_token_v1*, const char* token) {
    *static_cast<std::optional<std::string>*>(data) = std::string(token);
}

const xdg_activation_token_v1_listener tokenListener{onTokenDone};

}  // namespace

std::optional<std::string> startupActivationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* const value = std::getenv(name);
        // A variable set to an empty text counts as unset, so the next name is tried.
        if (value && *value) {
            return std::string(value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> requestActivationToken() {
    // Declared first so that the disconnect runs last, after the proxies made on this connection
    // are destroyed.
    const std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr),
                                                                     wl_display_disconnect);
    if (!display) {
        return std::nullopt;
    }
    Globals globals;
    wl_registry* const registry = wl_display_get_registry(display.get());
    wl_registry_add_listener(registry, &registryListener, &globals);
    std::optional<std::string> token;
    // The globals are announced as events, so the pointer means nothing until the round trip has
    // dispatched them.
    if (wl_display_roundtrip(display.get()) >= 0 && globals.activation) {
        xdg_activation_token_v1* const request =
            xdg_activation_v1_get_activation_token(globals.activation);
        xdg_activation_token_v1_add_listener(request, &tokenListener, &token);
        xdg_activation_token_v1_set_app_id(request, NORVU_APP_ID);
        xdg_activation_token_v1_commit(request);
        // The token comes in one answer; a compositor that never sends it ends the wait with
        // its connection.
        while (!token && wl_display_dispatch(display.get()) >= 0) {
        }
        xdg_activation_token_v1_destroy(request);
        xdg_activation_v1_destroy(globals.activation);
    }
    wl_registry_destroy(registry);
    return token;
}

}  // namespace norvu::linux_host
