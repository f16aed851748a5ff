// A Windows console read and written in UTF-16, so that every letter comes through whatever the
// console's code pages are; redirected streams carry UTF-8 bytes instead.
#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QByteArray>
#include <QString>

#include <windows.h>

namespace norvu::cli {

bool isConsole(HANDLE handle);
void writeConsole(HANDLE console, const QString& text);
// What the console gives next as UTF-8: at most one line, with its end when it has one. Empty
// when the line starts with Ctrl+Z (the console's end of input) or reading fails.
QByteArray readConsole(HANDLE console);

}  // namespace norvu::cli

#endif
