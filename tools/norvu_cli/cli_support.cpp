/*
 * Gives the commands checked options, line-based standard streams and a blocking way to run a
 * coroutine. Output goes through writeLine, which uses console calls on a Windows console and
 * UTF-8 bytes elsewhere. Input comes back as raw bytes, so a caller checks it with isValidUtf8
 * before making text of it, as readSecretLine does. runAsync enters the application's event loop,
 * so a QCoreApplication must already exist.
 */
#include "cli_support.h"
#include "windows_console.h"

#include "base/failures.h"

#include <QCoreApplication>
#include <QStringDecoder>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <iostream>
#include <string>

namespace norvu::cli {

QMap<QString, QString> requireOptions(const QStringList& arguments, const QStringList& names) {
    QMap<QString, QString> options;
    // Arguments are taken in pairs: --source a --value b gives source = a and value = b. The
    // second of a pair is not inspected, so a value may itself begin with two dashes.
    for (qsizetype i = 0; i < arguments.size(); i += 2) {
        const QString name =
            arguments[i].startsWith(QLatin1String("--")) ? arguments[i].mid(2) : QString();
        // An argument without the dashes has become an empty name and fails the first test. The
        // others reject a repeated name and a last name without a value, which also keeps the read
        // of i + 1 in range.
        if (!names.contains(name) || options.contains(name) || i + 1 >= arguments.size()) {
            throw UsageError("unexpected argument: " + arguments[i].toStdString());
        }
        options.insert(name, arguments[i + 1]);
    }
    for (const QString& name : names) {
        if (!options.contains(name)) {
            throw UsageError("missing option --" + name.toStdString());
        }
    }
    return options;
}

QString requireSingleArgument(const QStringList& arguments) {
    if (arguments.size() != 1) {
        throw UsageError("expected exactly one argument");
    }
    return arguments.first();
}

namespace {

void writeLine(FILE* stream, const QString& text) {
#ifdef Q_OS_WIN
    const HANDLE handle = GetStdHandle(stream == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (isConsole(handle)) {
        // The console write bypasses the C stream's buffer, so text still waiting there goes out
        // first to keep the order.
        std::fflush(stream);
        writeConsole(handle, text + u'\n');
        return;
    }
#endif
    const QByteArray utf8 = text.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stream);
    // Flushing each line lets a program reading the pipe see it at once.
    std::fflush(stream);
}

#ifdef Q_OS_WIN
std::optional<QByteArray> readConsoleLine(HANDLE console) {
    QByteArray line;
    while (!line.endsWith('\n')) {
        const QByteArray part = readConsole(console);
        // An empty part ends the input. Text typed before it is still returned as a last line, and
        // none is given only when nothing came.
        if (part.isEmpty()) {
            return line.isEmpty() ? std::nullopt : std::optional(line);
        }
        line += part;
    }
    return line.chopped(line.endsWith("\r\n") ? 2 : 1);
}
#endif

}  // namespace

void printLine(const QString& text) {
    writeLine(stdout, text);
}

void printError(const QString& text) {
    writeLine(stderr, text);
}

std::optional<QByteArray> readInputLine() {
#ifdef Q_OS_WIN
    if (const HANDLE input = GetStdHandle(STD_INPUT_HANDLE); isConsole(input)) {
        return readConsoleLine(input);
    }
#endif
    std::string line;
    // A last line without a newline still counts as read. An empty line gives an empty array,
    // which differs from none at the end of input.
    if (!std::getline(std::cin, line)) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return QByteArray::fromStdString(line);
}

bool isValidUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a following
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result is turned into a QString, so this variable is
    // needed before hasError() can tell anything.
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

namespace {

#ifdef Q_OS_WIN

bool inputIsTerminal() {
    return isConsole(GetStdHandle(STD_INPUT_HANDLE));
}

// Turns console echo off for its lifetime when standard input is a console.
class EchoOff {
  public:
    EchoOff()
        : _input(GetStdHandle(STD_INPUT_HANDLE)), _active(GetConsoleMode(_input, &_saved) != 0) {
        if (_active) {
            SetConsoleMode(_input, _saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        }
    }
    ~EchoOff() {
        if (_active) {
            SetConsoleMode(_input, _saved);
            std::fputc('\n', stderr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    HANDLE _input;
    // Must be declared before _active: members are initialised in this order, and the
    // GetConsoleMode call that sets _active fills this one. The other way round, the 0 would
    // overwrite the saved mode.
    DWORD _saved = 0;
    bool _active;
};

#else

bool inputIsTerminal() {
    return isatty(STDIN_FILENO) != 0;
}

// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
  public:
    EchoOff() : _active(inputIsTerminal() && tcgetattr(STDIN_FILENO, &_saved) == 0) {
        if (_active) {
            termios quiet = _saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH also discards input that was typed but not yet read, so the secret starts
            // with what is typed after this.
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    ~EchoOff() {
        if (_active) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &_saved);
            // The Enter key was not echoed either, so this moves the cursor to a new line. It goes
            // to stderr to leave standard output to the results.
            std::fputc('\n', stderr);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios _saved{};
    bool _active;
};

#endif

}  // namespace

QString readSecretLine(const QString& prompt) {
    if (inputIsTerminal()) {
        printError(prompt);
    }
    std::optional<QByteArray> line;
    {
        // The inner scope restores the echo before either error below is thrown.
        EchoOff echoOff;
        line = readInputLine();
    }
    if (!line) {
        throw FormatError(QStringLiteral("No password was given on standard input."));
    }
    if (!isValidUtf8(*line)) {
        throw FormatError(QStringLiteral("The password on standard input is not valid UTF-8."));
    }
    return QString::fromUtf8(*line);
}

int runAsync(const std::function<QCoro::Task<int>()>& command) {
    int exitCode = exitFailure;
    std::exception_ptr failure;
    bool done = false;
    // QCoro::waitFor would never return from a task that throws, so the task is driven here.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            exitCode = co_await command();
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
        QCoreApplication::exit(0);
    };
    // The coroutine reads its captures from the lambda object, so run must stay alive until the
    // task has finished.
    auto running = run();
    // A command that never suspends is done by now, and its exit() came before any loop was
    // running. Entering exec() then would wait for an exit that has already passed.
    if (!done) {
        QCoreApplication::exec();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return exitCode;
}

}  // namespace norvu::cli
