// The window-control channel's bytes in plain C++: the exact bytes written, every call and reply
// shape read back, and hostile input refused without reading past its end or nesting without end.
#include "method_channel_codec.h"

#include <gtest/gtest.h>

namespace norvu::runner {
namespace {

// Bytes from hexadecimal digits; spaces only separate them.
std::string fromHex(std::string_view hex) {
    // With the spaces gone, digits may be grouped to show the structure: "82 62676f f6" and
    // "8262676ff6" give the same five bytes.
    std::string digits;
    for (const char digit : hex) {
        if (digit != ' ') {
            digits += digit;
        }
    }
    std::string bytes;
    // Adding to the index, rather than subtracting from the size, keeps the empty string from
    // wrapping round below zero. A last digit without a partner is left out.
    for (std::size_t index = 0; index + 1 < digits.size(); index += 2) {
        // Base 16 is given explicitly, so "10" is 16 and not ten. The cast keeps the bit pattern
        // of values above 127, whether or not char is signed.
        bytes += static_cast<char>(std::stoi(digits.substr(index, 2), nullptr, 16));
    }
    return bytes;
}

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        // Where char is signed, f6 is -10, and shifting or masking it without the cast could give
        // an index outside the digits. As an unsigned char it is 246: 246 >> 4 is 15, 'f', and 246
        // & 15 is 6, '6'.
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 0x0f];
    }
    return hex;
}

// The count is of whole sequences, not bytes: "a1f6" repeated 1023 times gives 2046 bytes. The hex
// is parsed once, which matters for the inputs with 100000 repetitions.
std::string repeated(std::string_view hex, std::size_t count) {
    const std::string once = fromHex(hex);
    std::string bytes;
    for (std::size_t index = 0; index < count; ++index) {
        bytes += once;
    }
    return bytes;
}

// A decoded call as one comparable text: "method(argument)".
std::string describe(const std::optional<MethodCallMessage>& call) {
    if (!call) {
        return "none";
    }
    // Remains for an argument that is neither absent nor a text. An absent argument gives "go()"
    // and an empty text "go(text:)", so the two cannot be mistaken for each other.
    std::string argument = "other";
    if (std::holds_alternative<NoArgument>(call->argument)) {
        argument = "";
    } else if (const auto* text = std::get_if<std::string>(&call->argument)) {
        argument = "text:" + *text;
    }
    return call->method + "(" + argument + ")";
}

std::string describe(const std::optional<MethodReply>& reply) {
    if (!reply) {
        return "none";
    }
    if (const auto* success = std::get_if<SuccessReply>(&*reply)) {
        return success->value ? "success:true" : "success:false";
    }
    if (const auto* error = std::get_if<ErrorReply>(&*reply)) {
        // The bar separates the two parts, so "error:e|" is the code e with an empty message.
        return "error:" + error->code + "|" + error->message;
    }
    return "not implemented";
}

// 300 is 01 2c in hex and needs a length of two bytes; the 70000 below is 00 01 11 70 and needs
// four.
const std::string longText(300, 'x');
const std::string veryLongText(70000, 'y');
const std::string invalidModeMessage = "The viewer session mode is not supported.";

TEST(MethodChannelCodecTest, CallsRoundTrip) {
    // The explicit 3 in the text with a zero byte keeps the whole of it; without the length the
    // string would end after the a. The method of 24 letters is the shortest text whose length no
    // longer fits in its first byte.
    const std::pair<std::string, std::optional<std::string>> calls[] = {
        {"activateCurrentViewer", std::nullopt},
        {"setViewerSessionMode", "interactive"},
        {"", ""},
        {"m\xc3\xa9thode", "\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x96\xa5"},
        {"m", std::string("a\0b", 3)},
        {"m", longText},
        {std::string(24, 'n'), veryLongText},
    };
    for (const auto& [method, argument] : calls) {
        SCOPED_TRACE(method);
        const std::optional<MethodCallMessage> decoded =
            decodeMethodCall(encodeMethodCall(method, argument));
        // Fatal, because the checks after it dereference the result.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->method, method);
        // An empty text must come back as a text and a missing argument as NoArgument; both are
        // among the calls, so a codec that merged them would fail one of the branches.
        if (argument) {
            const auto* text = std::get_if<std::string>(&decoded->argument);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(*text, *argument);
        } else {
            EXPECT_TRUE(std::holds_alternative<NoArgument>(decoded->argument));
        }
    }
}

TEST(MethodChannelCodecTest, RepliesRoundTrip) {
    const MethodReply replies[] = {
        SuccessReply{true},
        SuccessReply{false},
        ErrorReply{"invalid_mode", invalidModeMessage},
        ErrorReply{"", ""},
        ErrorReply{"\xc3\xa9", longText},
        NotImplementedReply{},
    };
    for (const MethodReply& reply : replies) {
        SCOPED_TRACE(describe(reply));
        // Compared through describe(), which covers the kind, the boolean, the code and the
        // message, all that these replies carry.
        EXPECT_EQ(describe(decodeMethodReply(encodeMethodReply(reply))), describe(reply));
    }
}

// Definite lengths in their shortest forms, booleans and null as single bytes: what the
// application's encoder writes for the same call or reply.
TEST(MethodChannelCodecTest, WritesTheExactBytes) {
    // 82 opens an array of two. A text starts with 60 plus its length up to 23, so the 20 letters
    // of setViewerSessionMode give 74, the 11 of interactive 6b, and 23 give 77. From 24 on the
    // length follows: 78 18, then 79 01 2c for 300 and 7a 00 01 11 70 for 70000. An error is an
    // array of four, 84: the kind 01, the code, the message and a null for the details. Not
    // implemented is no bytes at all.
    const struct {
        const char* what;
        std::string encoded;
        std::string expected;
    } cases[] = {
        {"a mode call", encodeMethodCall("setViewerSessionMode", "interactive"),
         fromHex("82 74")
             .append("setViewerSessionMode")
             .append(fromHex("6b"))
             .append("interactive")},
        {"a call without argument", encodeMethodCall("activateCurrentViewer", std::nullopt),
         fromHex("82 75").append("activateCurrentViewer").append(fromHex("f6"))},
        {"an empty call", encodeMethodCall("", ""), fromHex("82 60 60")},
        {"a 23-byte text", encodeMethodCall("m", std::string(23, 'x')),
         fromHex("82 61 6d 77").append(23, 'x')},
        {"a 24-byte text", encodeMethodCall("m", std::string(24, 'x')),
         fromHex("82 61 6d 78 18").append(24, 'x')},
        {"a 300-byte text", encodeMethodCall("m", longText),
         fromHex("82 61 6d 79 01 2c").append(longText)},
        {"a 70000-byte text", encodeMethodCall("m", veryLongText),
         fromHex("82 61 6d 7a 00 01 11 70").append(veryLongText)},
        {"a true success", encodeMethodReply(SuccessReply{true}), fromHex("82 00 f5")},
        {"a false success", encodeMethodReply(SuccessReply{false}), fromHex("82 00 f4")},
        {"the invalid mode error",
         encodeMethodReply(ErrorReply{"invalid_mode", invalidModeMessage}),
         fromHex("84 01 6c")
             .append("invalid_mode")
             .append(fromHex("78 29"))
             .append(invalidModeMessage)
             .append(fromHex("f6"))},
        {"an empty error", encodeMethodReply(ErrorReply{"", ""}), fromHex("84 01 60 60 f6")},
        {"not implemented", encodeMethodReply(NotImplementedReply{}), ""},
    };
    for (const auto& [what, encoded, expected] : cases) {
        // Both sides are shown as hex, as a mismatch in raw bytes would be hard to read.
        EXPECT_EQ(toHex(encoded), toHex(expected)) << what;
    }
}

// Any well-formed encoding of a call is read, however another encoder chose to write it.
TEST(MethodChannelCodecTest, ReadsEveryWellFormedCall) {
    // Most rows keep the method "go" and vary the argument. Chunks of an indefinite text are
    // joined, so 7f 6178 60 6179 ff is x, nothing and y, "xy". An argument of another type is
    // still a readable call: it gives "other" and not a refusal, but the decoder must walk through
    // the whole of it to find where the call ends.
    const struct {
        const char* hex;
        const char* expected;
    } cases[] = {
        {"82 62676f f6", "go()"},
        {"82 62676f f7", "go()"},  // undefined
        {"82 62676f 6178", "go(text:x)"},
        {"82 62676f 62c3a9", "go(text:\xc3\xa9)"},
        {"82 62676f 64f48fbfbf", "go(text:\xf4\x8f\xbf\xbf)"},  // U+10FFFF
        {"82 62676f 7f 6178 60 6179 ff", "go(text:xy)"},
        {"82 62676f 7f ff", "go(text:)"},
        {"82 7f 6167 616f ff f6", "go()"},
        {"82 78 02 676f 7a 00000001 78", "go(text:x)"},  // lengths in longer forms
        {"9f 62676f 6178 ff", "go(text:x)"},
        {"9a 00000002 62676f f6", "go()"},
        {"82 62676f 00", "go(other)"},
        {"82 62676f 20", "go(other)"},                   // -1
        {"82 62676f 1b ffffffffffffffff", "go(other)"},  // 2^64 - 1
        {"82 62676f 3b ffffffffffffffff", "go(other)"},  // -2^64
        {"82 62676f 41 78", "go(other)"},                // a byte string is not a text
        {"82 62676f 5f 4178 40 ff", "go(other)"},
        {"82 62676f 81 6178", "go(other)"},  // nor is a list holding one
        {"82 62676f 9f 9f ff 80 ff", "go(other)"},
        {"82 62676f a1 6178 6179", "go(other)"},
        {"82 62676f bf 7f 6178 ff 9f ff 00 f6 ff", "go(other)"},
        {"82 62676f c0 6178", "go(other)"},  // nor a tagged one
        {"82 62676f db ffffffffffffffff 00", "go(other)"},
        {"82 62676f f5", "go(other)"},
        {"82 62676f f9 7c00", "go(other)"},  // half-precision infinity
        {"82 62676f fa 7fc00000", "go(other)"},
        {"82 62676f fb 3ff0000000000000", "go(other)"},
        {"82 62676f e0", "go(other)"},     // simple(0)
        {"82 62676f f8 20", "go(other)"},  // simple(32), the first two-byte one
        {"82 62676f f8 ff", "go(other)"},
    };
    // The hex is printed with a failure, since many rows expect the same "go(other)" and could not
    // be told apart by it.
    for (const auto& [hex, expected] : cases) {
        EXPECT_EQ(describe(decodeMethodCall(fromHex(hex))), expected) << hex;
    }
}

// Nesting counts arrays, maps and tags, the call itself included, up to the application's limit.
TEST(MethodChannelCodecTest, ReadsNestingUpToTheLimitAndNoDeeper) {
    // An array of one, a map of one pair with null as its key, and a tag. Each is complete once
    // its single inner value is, so one f6 at the end closes the whole nest.
    for (const char* container : {"81", "a1f6", "c1"}) {
        SCOPED_TRACE(container);
        const std::string call = fromHex("82 62676f");
        // The call's own array is the first level: 1 + 1023 is 1024, the limit. One container more
        // makes 1025 and is refused, though the bytes are well formed.
        EXPECT_EQ(describe(decodeMethodCall(call + repeated(container, 1023) + fromHex("f6"))),
                  "go(other)");
        EXPECT_EQ(describe(decodeMethodCall(call + repeated(container, 1024) + fromHex("f6"))),
                  "none");
    }
}

TEST(MethodChannelCodecTest, EveryTruncationIsRefused) {
    // The first ends in a 300-byte text, so most cuts fall inside a text whose length promises
    // more. The second nests open-ended items, so its cuts also fall between chunks, between a key
    // and its value, and just before a closing ff.
    const std::string whole[] = {
        encodeMethodCall("setViewerSessionMode", longText),
        fromHex("9f 62676f bf 7f 6178 ff 5f 4178 ff 01 fb 3ff0000000000000 ff ff"),
    };
    for (const std::string& bytes : whole) {
        // Starts at zero, because an empty call is refused even though an empty reply has a
        // meaning, and stops short of the full size, as the whole input is a valid call.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            EXPECT_EQ(describe(decodeMethodCall(bytes.substr(0, length))), "none")
                << toHex(bytes.substr(0, length));
        }
    }
}

TEST(MethodChannelCodecTest, RefusesMalformedAndHostileCalls) {
    // Each entry breaks one rule. The huge lengths and counts must be refused without being
    // trusted for an allocation or a sum: a map of 2^64 - 1 pairs has twice as many items, which
    // does not fit in 64 bits. The runs of 100000 containers must be stopped by the depth limit,
    // since a decoder that recursed into every level would exhaust its stack.
    const std::string refused[] = {
        fromHex("ff"),
        fromHex("82 62676f f6 00"),  // bytes after the call
        fromHex("82 62676f f6 82 62676f f6"),
        // Not a text method and an argument.
        fromHex("f5"),
        fromHex("62 676f"),
        fromHex("a1 62676f f6"),
        fromHex("80"),
        fromHex("81 62676f"),
        fromHex("83 62676f f6 f6"),
        fromHex("82 01 f6"),
        fromHex("82 f6 f6"),
        fromHex("82 42676f f6"),
        fromHex("82 c0 62676f f6"),
        // Texts that are not UTF-8: a stray byte, an overlong form, a surrogate, past U+10FFFF,
        // a lead without its continuation, a character split across chunks.
        fromHex("82 62 c328 f6"),
        fromHex("82 62676f 62 c080"),
        fromHex("82 62676f 63 eda080"),
        fromHex("82 62676f 64 f4908080"),
        fromHex("82 62676f 61 fe"),
        fromHex("82 62676f 61 c3"),
        fromHex("82 62676f 7f 61c3 61a9 ff"),
        fromHex("82 62676f 81 61 80"),
        // Lengths and counts far beyond the input.
        fromHex("9b ffffffffffffffff"),
        fromHex("82 7b ffffffffffffffff"),
        fromHex("82 7a ffffffff 676f"),
        fromHex("82 62676f 5b ffffffffffffffff"),
        fromHex("82 62676f bb ffffffffffffffff"),
        fromHex("82 62676f 9b 7fffffffffffffff f6"),
        // Additional information 28 to 30, in every major type.
        fromHex("82 62676f 1c"),
        fromHex("82 62676f 3d"),
        fromHex("82 62676f 5e"),
        fromHex("82 62676f 7c"),
        fromHex("82 62676f 9d"),
        fromHex("82 62676f be"),
        fromHex("82 62676f dc 00"),
        fromHex("82 62676f fd"),
        // Indefinite lengths where there are none, and breaks out of place.
        fromHex("82 62676f 1f"),
        fromHex("82 62676f 3f"),
        fromHex("82 62676f df 00"),
        fromHex("82 62676f ff"),
        fromHex("82 ff f6"),
        fromHex("9f 62676f f6 ff ff"),
        fromHex("82 62676f bf 00 ff"),  // a key without a value
        fromHex("82 62676f 81 ff"),
        fromHex("82 62676f c1 ff"),
        fromHex("82 62676f 7f 4178 ff"),  // a byte chunk in a text
        fromHex("82 62676f 5f 6178 ff"),
        fromHex("82 62676f 7f 7f ff ff"),
        fromHex("82 62676f 7f 00 ff"),
        // Simple values below 32 in their two-byte form.
        fromHex("82 62676f f8 00"),
        fromHex("82 62676f f8 1f"),
        // Nesting far deeper than any stack.
        repeated("81", 100000) + fromHex("f6"),
        repeated("9f", 100000),
        fromHex("82 62676f") + repeated("c1", 100000) + fromHex("f6"),
        fromHex("82 62676f") + repeated("a1 f6", 100000) + fromHex("f6"),
    };
    for (const std::string& bytes : refused) {
        // Only the first 24 bytes are printed, as some of these inputs are over 100000 bytes long;
        // substr() takes shorter ones whole.
        EXPECT_EQ(describe(decodeMethodCall(bytes)), "none") << toHex(bytes.substr(0, 24));
    }
}

TEST(MethodChannelCodecTest, ReadsEveryReplyShapeAndRefusesOthers) {
    // The first item gives the kind: 00 for success, followed by one boolean, and 01 for an error,
    // followed by code, message and details. The kind may be written in a longer form, as 18 00,
    // but not as a float or under a tag. A null message reads as empty, "error:e|", while
    // undefined or a boolean in its place is refused. The details may be any well-formed value,
    // and they are read to their end.
    const struct {
        const char* hex;
        const char* expected;
    } cases[] = {
        {"", "not implemented"},
        {"82 00 f5", "success:true"},
        {"82 00 f4", "success:false"},
        {"9f 00 f5 ff", "success:true"},
        {"82 18 00 f5", "success:true"},
        {"84 01 6165 616d f6", "error:e|m"},
        {"84 01 6165 f6 f6", "error:e|"},
        {"84 01 7f 6165 ff 7f ff a1 00 81 f5", "error:e|"},
        {"84 1b 0000000000000001 6165 616d 00", "error:e|m"},
        {"9f 01 6165 616d f6 ff", "error:e|m"},
        // Not a reply this channel writes.
        {"f5", "none"},
        {"80", "none"},
        {"81 00", "none"},
        {"82 00 f6", "none"},
        {"82 00 01", "none"},
        {"82 00 6178", "none"},
        {"83 00 f5 f5", "none"},
        {"82 01 f5", "none"},
        {"82 02 f5", "none"},
        {"82 20 f5", "none"},
        {"82 f4 f5", "none"},
        {"82 c0 00 f5", "none"},
        {"82 f9 0000 f5", "none"},
        {"83 01 6165 f6", "none"},
        {"85 01 6165 616d f6 f6", "none"},
        {"84 00 6165 616d f6", "none"},
        {"84 01 f6 616d f6", "none"},
        {"84 01 4165 616d f6", "none"},
        {"84 01 6165 f7 f6", "none"},
        {"84 01 6165 f5 f6", "none"},
        {"a2 00 00 01 f5", "none"},
        // Malformed.
        {"ff", "none"},
        {"82 00", "none"},
        {"82 00 f5 f6", "none"},
        {"82 00 f5 ff", "none"},
        {"84 01 62 c328 f6 f6", "none"},
        {"84 01 6165 616d 9b ffffffffffffffff", "none"},
    };
    for (const auto& [hex, expected] : cases) {
        EXPECT_EQ(describe(decodeMethodReply(fromHex(hex))), expected) << hex;
    }
    // Details are dropped from the result yet still count towards the nesting: the reply's own
    // array and 1023 more make 1024 levels, which is accepted.
    EXPECT_EQ(describe(decodeMethodReply(fromHex("84 01 6165 616d") + repeated("81", 1023) +
                                         fromHex("f6"))),
              "error:e|m");
    // One level more, 1025, and the whole reply is refused, although its code and message were
    // already readable.
    EXPECT_EQ(describe(decodeMethodReply(fromHex("84 01 6165 616d") + repeated("81", 1024) +
                                         fromHex("f6"))),
              "none");
}

}  // namespace
}  // namespace norvu::runner
