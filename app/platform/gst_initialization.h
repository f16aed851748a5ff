// Starting GStreamer early, from a program's entry point, which knows no GStreamer headers.
#pragma once

namespace norvu::gst {

// Starts the initialization on a pool thread, so that a program's start goes on meanwhile;
// the next ensureInitialized waits only for what is left of it. The same thread then makes ready
// what the first connection's encryption needs. Only the first call does anything.
void initializeInBackground();

}  // namespace norvu::gst
