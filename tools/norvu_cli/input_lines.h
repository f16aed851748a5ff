// Standard input as lines, read while the event loop runs: each complete line, without its end
// and the white space around it, then the end of input once.
#pragma once

#include <QByteArray>
#include <QObject>

#include <memory>

namespace norvu::cli {

class InputLines : public QObject {
    Q_OBJECT

  public:
    InputLines();
    ~InputLines() override;
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

  signals:
    void lineRead(const QByteArray& line);
    void ended();

  private:
    class Reader;

    // Takes what was read: empty at the end of input.
    void _take(const QByteArray& chunk);

    QByteArray _pending;
    std::unique_ptr<Reader> _reader;
};

}  // namespace norvu::cli
