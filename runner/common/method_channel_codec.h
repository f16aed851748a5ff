// The window-control channel's bytes in plain C++, for the native hosts: the same encoding the
// application side uses (a call is the CBOR array [method, argument]; a reply is [0, value] for a
// success or [1, code, message or null, details] for an error; "not implemented" is no bytes).
// It reads any well-formed CBOR argument, and writes only what this channel sends.
#pragma once

#include "window_control.h"

#include <optional>
#include <string>
#include <string_view>

namespace norvu::runner {

struct MethodCallMessage {
    std::string method;
    MethodArgument argument;
};

// A call with no argument (null) or a text argument.
std::string encodeMethodCall(std::string_view method, const std::optional<std::string>& argument);
// None for bytes that are not exactly one well-formed call: a two-element array whose first
// element is a text. A null or undefined argument is no argument; a text is a text; any other
// well-formed value is another argument.
std::optional<MethodCallMessage> decodeMethodCall(std::string_view bytes);

// No bytes for a not-implemented reply; an error's message is a text and its details null.
std::string encodeMethodReply(const MethodReply& reply);
// None for bytes that are not exactly one reply of the kinds encodeMethodReply writes (a success
// whose value is a boolean, an error whose code is a text and message a text or null).
std::optional<MethodReply> decodeMethodReply(std::string_view bytes);

}  // namespace norvu::runner
