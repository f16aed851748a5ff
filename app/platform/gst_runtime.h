// What every GStreamer adapter needs: a library initialised once, owning handles for its
// reference-counted objects, signal connections that hold their owner only weakly, and the way
// back from GStreamer's streaming threads to the UI thread.
#pragma once

#include "platform/gst_initialization.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QThread>

#include <gst/gst.h>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>

namespace norvu::gst {

// Safe to call from any thread, any number of times.
void ensureInitialized();

// Debug builds stop where a UI-thread-only object is used from GStreamer's threads.
inline void assertUiThread() {
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
// An owned reference to a GstObject (element, pad, bus...).
template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct StructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
using StructurePtr = std::shared_ptr<GstStructure>;

// Hands the heap's free pages back to the system. A pipeline's pictures are large blocks that
// the allocator would otherwise keep for good once a pipeline that used them is gone.
void returnFreedMemory();

// Makes an element or throws StateError naming the missing plugin.
GstElement* makeElement(const char* factory, const char* name = nullptr);

// Makes every element or none: on a missing plugin the ones made so far are freed before the
// StateError leaves.
template <std::size_t N>
std::array<GstElement*, N> makeElements(const char* const (&factories)[N]) {
    std::array<GstElement*, N> elements{};
    for (std::size_t made = 0; made < N; ++made) {
        try {
            elements[made] = makeElement(factories[made]);
        } catch (...) {
            for (std::size_t index = 0; index < made; ++index) {
                gst_object_unref(gst_object_ref_sink(elements[index]));
            }
            throw;
        }
    }
    return elements;
}

// A new floating bin holding the elements (taking their floating references), linked in order,
// whose one source pad is the last element's: what a capture source hands over.
GstElement* chainInBin(std::initializer_list<GstElement*> elements);

// Gives a capsfilter the caps the text describes.
void setCaps(GstElement* filter, const char* description);

// Adds a probe to the element's static pad whose user data is a shared reference to the owner,
// freed with the probe; the callback finds the owner with sharedOf.
template <typename T>
void addProbe(GstElement* element, const char* padName, GstPadProbeType type,
              GstPadProbeCallback callback, const std::shared_ptr<T>& owner) {
    const ObjectPtr<GstPad> pad(gst_element_get_static_pad(element, padName));
    gst_pad_add_probe(pad.get(), type, callback, new std::shared_ptr<T>(owner),
                      [](gpointer data) { delete static_cast<std::shared_ptr<T>*>(data); });
}

template <typename T>
T& sharedOf(gpointer data) {
    return **static_cast<std::shared_ptr<T>*>(data);
}

// Runs the call on the UI thread later, if the object still lives then. The object is held for
// the whole call, so a handler that drops the last other reference cannot destroy it mid-emit.
// Streaming threads never lock the weak reference themselves: the last owner must let go on the
// UI thread.
template <typename T, typename Call>
void postToUi(std::weak_ptr<T> weak, Call call) {
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application) {
        return;
    }
    QMetaObject::invokeMethod(
        application,
        [weak = std::move(weak), call = std::move(call)]() mutable {
            if (const std::shared_ptr<T> self = weak.lock()) {
                call(*self);
            }
        },
        Qt::QueuedConnection);
}

// Connects a GLib signal whose handler finds its owner through a weak reference passed as the
// user data; the reference is freed with the connection.
template <typename T>
gulong connectWeak(gpointer instance, const char* signal, GCallback handler,
                   const std::shared_ptr<T>& owner) {
    return g_signal_connect_data(
        instance, signal, handler, new std::weak_ptr<T>(owner),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<T>*>(data); },
        GConnectFlags{});
}

template <typename T>
const std::weak_ptr<T>& ownerOf(gpointer data) {
    return *static_cast<const std::weak_ptr<T>*>(data);
}

// How a GstPromise ended: replied (possibly without a structure) or interrupted.
struct PromiseOutcome {
    bool replied = false;
    StructurePtr reply;
};

// Starts an operation that answers through a GstPromise and completes on the UI thread with its
// outcome. start receives the promise and must hand it to the library.
QCoro::Task<PromiseOutcome> awaitPromise(std::function<void(GstPromise*)> start);

// The text of the "error" field of a promise reply, if it carries one, and whether the library
// classed it as an SDP syntax error.
struct ReplyError {
    QString message;
    bool isSyntaxError = false;
};
std::optional<ReplyError> replyError(const PromiseOutcome& outcome);

}  // namespace norvu::gst
