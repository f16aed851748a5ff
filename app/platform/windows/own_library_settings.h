// Keeps the libraries the program ships from reading settings or loading code from anywhere but
// the program's own folder and the user's own data folder. Their built-in paths name folders of
// the machine they were built on, which on Windows land on the system drive, where any local
// user may create them; their environment variables could point them at another installation.
#pragma once

namespace norvu {

// Call first in every process, before OpenSSL or GStreamer is used.
void useOnlyOwnLibrarySettings();

}  // namespace norvu
