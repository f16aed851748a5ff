/*
 * Copies a hiredis reply into a RedisReply: kindOf() picks the kind, and the constructor then
 * fills only the member that goes with it.
 */
#include "redis_reply.h"

#include <hiredis/hiredis.h>

namespace norvu::broker {

namespace {

RedisReply::Kind kindOf(int type) {
    switch (type) {
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
            return RedisReply::Kind::text;
        case REDIS_REPLY_INTEGER:
            return RedisReply::Kind::integer;
        case REDIS_REPLY_ARRAY:
            return RedisReply::Kind::array;
        case REDIS_REPLY_ERROR:
            return RedisReply::Kind::error;
        // Covers REDIS_REPLY_NIL and every type not listed above, whose content is then not kept.
        default:
            return RedisReply::Kind::nil;
    }
}

}  // namespace

RedisReply::RedisReply(const redisReply& reply) : _kind(kindOf(reply.type)) {
    switch (_kind) {
        case Kind::text:
        case Kind::error:
            _text = QByteArray(reply.str, static_cast<qsizetype>(reply.len));
            break;
        case Kind::integer:
            _integer = reply.integer;
            break;
        case Kind::array:
            _elements.reserve(reply.elements);
            for (size_t i = 0; i < reply.elements; ++i) {
                // Each element is built by this same constructor, so nested arrays are copied to
                // their full depth.
                _elements.emplace_back(*reply.element[i]);
            }
            break;
        case Kind::nil:
            break;
    }
}

}  // namespace norvu::broker
