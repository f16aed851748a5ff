// One reply of Redis, copied out of the client library's own structure so that it outlives the
// callback that received it. Immutable.
#pragma once

#include <QByteArray>

#include <vector>

struct redisReply;

namespace norvu::broker {

class RedisReply {
  public:
    enum class Kind { nil, text, integer, array, error };

    explicit RedisReply(const redisReply& reply);

    Kind kind() const noexcept { return _kind; }
    bool isError() const noexcept { return _kind == Kind::error; }
    // A bulk or status text, or the error's message.
    const QByteArray& text() const noexcept { return _text; }
    long long integer() const noexcept { return _integer; }
    const std::vector<RedisReply>& elements() const noexcept { return _elements; }

  private:
    Kind _kind;
    QByteArray _text;
    long long _integer = 0;
    std::vector<RedisReply> _elements;
};

}  // namespace norvu::broker
