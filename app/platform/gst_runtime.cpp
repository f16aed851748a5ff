#include "platform/gst_runtime.h"

#include "base/failures.h"
#include "platform/gst_dtls_certificate.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <gst/webrtc/webrtc.h>
#include <openssl/crypto.h>

#include <functional>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <mutex>

namespace norvu::gst {

void ensureInitialized() {
    static std::once_flag once;
    // Callers that arrive during the first call wait until gst_init has finished, so makeElement
    // may overlap initializeInBackground without meeting a half-initialised library.
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

void initializeInBackground() {
    static std::once_flag once;
    std::call_once(once, [] {
        // On the shared pool, which the application waits for before it ends: a process that
        // ends early (a refused request) never has this still running while its statics go.
        QThreadPool::globalInstance()->start([] {
            ensureInitialized();
            prepareDtls();
            // Pool threads may outlive OpenSSL's clean-up at exit: this one's state goes now.
            OPENSSL_thread_stop();
        });
    });
}

void returnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

GstElement* makeElement(const char* factory, const char* name) {
    ensureInitialized();
    GstElement* const element = gst_element_factory_make(factory, name);
    if (!element) {
        throw StateError(QStringLiteral("The GStreamer element \"%1\" is not installed.")
                             .arg(QString::fromUtf8(factory)));
    }
    return element;
}

void setCaps(GstElement* filter, const char* description) {
    GstCaps* const caps = gst_caps_from_string(description);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

namespace {

// Answered exactly once: by the library, or when the library drops the promise unanswered.
struct PendingOutcome {
    QPromise<PromiseOutcome> promise;
    bool answered = false;

    void answer(PromiseOutcome outcome) {
        // Both the change function and the destroy notification can get here for one promise; the
        // second must not add a result to a finished QPromise.
        if (std::exchange(answered, true)) {
            return;
        }
        promise.addResult(std::move(outcome));
        promise.finish();
    }
};

void onPromiseChanged(GstPromise* promise, gpointer data) {
    PromiseOutcome outcome;
    // The change function runs once the promise is no longer pending, so this wait returns at
    // once.
    outcome.replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    if (const GstStructure* reply = outcome.replied ? gst_promise_get_reply(promise) : nullptr) {
        // The reply belongs to the promise, so the outcome takes a copy that outlives it. A reply
        // without a structure leaves this null while replied stays true.
        outcome.reply = StructurePtr(gst_structure_copy(reply), StructureFree{});
    }
    static_cast<PendingOutcome*>(data)->answer(std::move(outcome));
}

void dropPending(gpointer data) {
    auto* const pending = static_cast<PendingOutcome*>(data);
    // Has no effect after a normal answer. Otherwise it delivers replied == false, so the
    // coroutine resumes instead of waiting forever.
    pending->answer(PromiseOutcome{});
    delete pending;
}

}  // namespace

QCoro::Task<PromiseOutcome> awaitPromise(std::function<void(GstPromise*)> start) {
    auto* const pending = new PendingOutcome;
    pending->promise.start();
    // Taken now because pending may already be deleted once the promise reference is dropped
    // below.
    const QFuture<PromiseOutcome> future = pending->promise.future();
    GstPromise* const promise =
        gst_promise_new_with_change_func(onPromiseChanged, pending, dropPending);
    start(promise);
    // Gives up this function's reference. If start left no other holder, dropPending runs here and
    // the wait below still ends.
    gst_promise_unref(promise);
    const PromiseOutcome outcome = co_await future;
    co_return outcome;
}

namespace {

// The 1.22 header declares gst_webrtc_error_quark() without C linkage; the quark's name is stable.
GQuark webrtcErrorDomain() {
    return g_quark_from_static_string("gst-webrtc-error-quark");
}

}  // namespace

std::optional<ReplyError> replyError(const PromiseOutcome& outcome) {
    if (!outcome.replied) {
        return ReplyError{QStringLiteral("The peer connection was closed."), false};
    }
    // A reply with no structure counts as success, like one with no error field.
    if (!outcome.reply || !gst_structure_has_field(outcome.reply.get(), "error")) {
        return std::nullopt;
    }
    GError* error = nullptr;
    gst_structure_get(outcome.reply.get(), "error", G_TYPE_ERROR, &error, nullptr);
    // This text stays when the field exists but yields no GError.
    ReplyError result{QStringLiteral("The WebRTC library refused the operation."), false};
    if (error) {
        result.message = QString::fromUtf8(error->message);
        // Error codes are unique only within their domain, so both have to match.
        result.isSyntaxError = error->domain == webrtcErrorDomain() &&
                               error->code == GST_WEBRTC_ERROR_SDP_SYNTAX_ERROR;
        g_error_free(error);
    }
    return result;
}

GstElement* chainInBin(std::initializer_list<GstElement*> elements) {
    GstElement* const bin = gst_bin_new(nullptr);
    GstElement* previous = nullptr;
    for (GstElement* const element : elements) {
        // Each element enters the bin before it is linked, because pads link only between elements
        // under the same parent.
        gst_bin_add(GST_BIN(bin), element);
        if (previous) {
            gst_element_link(previous, element);
        }
        previous = element;
    }
    // previous is now the last element, so the list must not be empty and its last element needs a
    // static src pad.
    GstPad* const output = gst_element_get_static_pad(previous, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", output));
    gst_object_unref(output);
    return bin;
}

}  // namespace norvu::gst
