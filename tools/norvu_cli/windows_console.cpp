/*
 * Moves text between Qt strings and a Windows console as UTF-16 units, which is what wchar_t holds
 * there. isConsole tells whether a handle is a console, as the other two functions need. Writing
 * goes on in pieces until all is out or a call fails, and reading hands back one piece as UTF-8.
 */
#include "windows_console.h"

#ifdef Q_OS_WIN

#include <algorithm>

namespace norvu::cli {

// GetConsoleMode fails for files and pipes, which is what marks a stream as redirected.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void writeConsole(HANDLE console, const QString& text) {
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        DWORD written = 0;
        // Long text goes out in pieces: 20000 units are requested as 8192, 8192 and 3616 if each
        // call writes all it is given.
        const auto count = static_cast<DWORD>(std::min<qsizetype>(left, 8192));
        if (!WriteConsoleW(console, units, count, &written, nullptr) || written == 0) {
            return;
        }
        units += written;
        left -= written;
    }
}

QByteArray readConsole(HANDLE console) {
    // The last unit is spare room for the second half of a surrogate pair, since the main read
    // asks for 4096 at most.
    wchar_t units[4097];
    DWORD count = 0;
    if (!ReadConsoleW(console, units, 4096, &count, nullptr) || count == 0 || units[0] == 0x1A) {
        return {};
    }
    // A letter outside the first plane may straddle the buffer's end.
    DWORD more = 0;
    if (QChar::isHighSurrogate(units[count - 1]) &&
        ReadConsoleW(console, units + count, 1, &more, nullptr)) {
        count += more;
    }
    return QString::fromWCharArray(units, count).toUtf8();
}

}  // namespace norvu::cli

#endif
