/*
 * Turns method calls and replies into CBOR bytes and back. Decoding runs a reader over a view of
 * the input: each step takes bytes off the front of one shared remainder, so items must be read
 * strictly in order, and a failed read is not rewound but ends the decode with no value. The
 * top-level array comes back as a flat list of elements, and the decode functions then check its
 * count and types. Nested values are walked to check that they are well formed, then reduced to a
 * marker without content. Encoding appends heads and text to a string, using the shortest head for
 * each number.
 */
#include "method_channel_codec.h"

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace norvu::runner {
namespace {

enum MajorType : std::uint8_t {
    unsignedInteger = 0,
    negativeInteger = 1,
    byteString = 2,
    textString = 3,
    array = 4,
    map = 5,
    tag = 6,
    simpleOrFloat = 7,
};

constexpr std::uint8_t indefiniteLength = 31;
// The break is major type 7 with info 31: 7 << 5 is 224, and 224 + 31 is 255.
constexpr char breakByte = '\xff';
// These are info values under major type 7, so each makes a whole item in one byte: false is 0xe0
// | 20, or 0xf4, and null is 0xf6.
constexpr std::uint8_t falseValue = 20;
constexpr std::uint8_t trueValue = 21;
constexpr std::uint8_t nullValue = 22;
constexpr std::uint8_t undefinedValue = 23;
constexpr std::uint8_t oneByteSimpleValue = 24;

// Arrays, maps and tags inside one another, counting the call or reply itself: as deep as the
// application's reader goes, so that both sides refuse the same bytes.
constexpr int maximumNesting = 1024;

constexpr std::uint64_t successEnvelope = 0;
constexpr std::uint64_t errorEnvelope = 1;

// The first byte of an item and the number that follows it: a value, a length or a count.
struct Head {
    std::uint8_t major;
    std::uint8_t info;
    // Stays 0 for an indefinite length, so indefinite() has to be asked before this is used as a
    // length or count.
    std::uint64_t argument;

    bool indefinite() const { return info == indefiniteLength; }
};

// The top-level elements of a call or a reply, as far as this channel looks at them.
struct Null {};
struct Undefined {};
// Any well-formed value whose content the channel does not need, such as a negative number, a
// float, a byte string, a tagged item or a nested container.
struct Other {};
using Element = std::variant<std::uint64_t, bool, std::string, Null, Undefined, Other>;

// Strict UTF-8, as the application's reader checks it: no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[index]);
        std::size_t length = 1;
        char32_t codePoint = lead;
        // The least code point that needs this many bytes. The bytes c0 80 decode to 0, which is
        // below 0x80, so that overlong form is refused.
        char32_t smallest = 0;
        if (lead >= 0xf0 && lead < 0xf8) {
            length = 4;
            codePoint = lead & 0x07;
            smallest = 0x10000;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            length = 3;
            codePoint = lead & 0x0f;
            smallest = 0x800;
        } else if (lead >= 0xc0 && lead < 0xe0) {
            length = 2;
            codePoint = lead & 0x1f;
            smallest = 0x80;
        } else if (lead >= 0x80) {
            // A lead from 0x80 to 0xbf is a continuation byte out of place, and one from 0xf8 up
            // starts no valid sequence.
            return false;
        }
        // The index is below the size here, so the subtraction cannot wrap, and the loop below
        // stays inside the text.
        if (text.size() - index < length) {
            return false;
        }
        for (std::size_t next = index + 1; next < index + length; ++next) {
            const auto continuation = static_cast<std::uint8_t>(text[next]);
            if ((continuation & 0xc0) != 0x80) {
                return false;
            }
            // Each continuation adds six bits: e2 82 ac starts as 0x2, becomes 0x82 and ends as
            // 0x20ac.
            codePoint = (codePoint << 6) | (continuation & 0x3f);
        }
        if (codePoint < smallest || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
            return false;
        }
        index += length;
    }
    return true;
}

// Reads well-formed CBOR from outside input, and never past its end.
class CborReader {
  public:
    // Keeps a view, not a copy, so the bytes must outlive the reader. Text elements are copied
    // into strings of their own and do not depend on it.
    explicit CborReader(std::string_view bytes) : _rest(bytes) {}

    bool atEnd() const { return _rest.empty(); }

    std::optional<std::vector<Element>> readTopLevelArray() {
        const std::optional<Head> head = readHead();
        if (!head || head->major != array) {
            return std::nullopt;
        }
        std::vector<Element> elements;
        const bool read = readContents(*head, [&] {
            // The outer array uses up one level itself, so 1024 arrays inside one another are read
            // and a 1025th is refused.
            std::optional<Element> element = readItem(maximumNesting - 1);
            if (element) {
                elements.push_back(std::move(*element));
            }
            return element.has_value();
        });
        return read ? std::optional(std::move(elements)) : std::nullopt;
    }

  private:
    std::optional<std::string_view> take(std::uint64_t count) {
        // The check comes first because substr would silently return fewer bytes than asked, and
        // remove_prefix past the end is undefined. The comparison is made in 64 bits, before the
        // count is narrowed to a size.
        if (count > _rest.size()) {
            return std::nullopt;
        }
        const std::string_view taken = _rest.substr(0, count);
        _rest.remove_prefix(count);
        return taken;
    }

    // A break ends an indefinite-length item; anywhere else it is malformed.
    bool takeBreak() {
        // At the end of input this is false, so an unfinished indefinite item goes on to read
        // another head, which fails and ends the loop.
        if (_rest.empty() || _rest.front() != breakByte) {
            return false;
        }
        _rest.remove_prefix(1);
        return true;
    }

    std::optional<Head> readHead() {
        const std::optional<std::string_view> first = take(1);
        if (!first) {
            return std::nullopt;
        }
        const auto byte = static_cast<std::uint8_t>(first->front());
        // The top three bits are the major type and the low five the info: 0x82 gives major 4 and
        // info 2, an array of two.
        Head head{static_cast<std::uint8_t>(byte >> 5), static_cast<std::uint8_t>(byte & 0x1f), 0};
        if (head.info < 24) {
            head.argument = head.info;
        } else if (head.info < 28) {
            // Info 24, 25, 26 and 27 mean 1, 2, 4 and 8 following bytes, most significant first.
            // 19 01 00 has info 25 and reads as 256.
            const std::optional<std::string_view> number =
                take(std::uint64_t{1} << (head.info - 24));
            if (!number) {
                return std::nullopt;
            }
            for (const char digit : *number) {
                head.argument = (head.argument << 8) | static_cast<std::uint8_t>(digit);
            }
        } else if (head.info < indefiniteLength) {
            // Info 28 to 30 is reserved in CBOR and has no meaning to read on with.
            return std::nullopt;
        }
        const bool mayBeIndefinite = head.major == byteString || head.major == textString ||
                                     head.major == array || head.major == map;
        // This also refuses a break byte where an item is due, since it parses as major type 7
        // with info 31.
        if (head.indefinite() && !mayBeIndefinite) {
            return std::nullopt;
        }
        // Simple values below 32 have one-byte forms only.
        if (head.major == simpleOrFloat && head.info == oneByteSimpleValue && head.argument < 32) {
            return std::nullopt;
        }
        return head;
    }

    // A byte or text string's contents, joined from its chunks when its length is indefinite.
    std::optional<std::string> readString(const Head& head) {
        if (!head.indefinite()) {
            const std::optional<std::string_view> chunk = take(head.argument);
            // Chunks of an indefinite text pass through here one by one, so a character split
            // between two chunks is refused, as CBOR requires. Byte strings may hold any bytes.
            if (!chunk || (head.major == textString && !isUtf8(*chunk))) {
                return std::nullopt;
            }
            return std::string(*chunk);
        }
        std::string joined;
        while (!takeBreak()) {
            const std::optional<Head> chunkHead = readHead();
            // Chunks must be of the string's own type and have a definite length, which also keeps
            // the recursion below to a single level. A break straight after the head gives an
            // empty string.
            if (!chunkHead || chunkHead->major != head.major || chunkHead->indefinite()) {
                return std::nullopt;
            }
            const std::optional<std::string> chunk = readString(*chunkHead);
            if (!chunk) {
                return std::nullopt;
            }
            joined += *chunk;
        }
        return joined;
    }

    // Reads each element of an array, or each key and value of a map, with readElement.
    bool readContents(const Head& head, const std::function<bool()>& readElement) {
        // A map's count is of pairs. Looping over pairs avoids doubling the count, which could
        // overflow for a huge one.
        const int perEntry = head.major == map ? 2 : 1;
        if (head.indefinite()) {
            // A break is looked for before a whole entry, so in a map one that stands between a
            // key and its value reaches readHead and is refused.
            while (!takeBreak()) {
                for (int part = 0; part < perEntry; ++part) {
                    if (!readElement()) {
                        return false;
                    }
                }
            }
            return true;
        }
        // Every element takes at least a byte, so a length the input cannot hold ends here soon.
        for (std::uint64_t entry = 0; entry < head.argument; ++entry) {
            for (int part = 0; part < perEntry; ++part) {
                if (!readElement()) {
                    return false;
                }
            }
        }
        return true;
    }

    // Reads one item with everything inside it, leaving the remainder at the next item.
    // nestingLeft is how many more containers or tags may open; it bounds the recursion, so deeply
    // nested input cannot exhaust the stack.
    std::optional<Element> readItem(int nestingLeft) {
        const std::optional<Head> head = readHead();
        if (!head) {
            return std::nullopt;
        }
        switch (head->major) {
            case unsignedInteger:
                return head->argument;
            case negativeInteger:
                return Other{};
            case byteString:
                // The string is read in full even though its content is dropped, to check its
                // chunks and to move past it.
                return readString(*head) ? std::optional<Element>(Other{}) : std::nullopt;
            case textString: {
                std::optional<std::string> text = readString(*head);
                return text ? std::optional<Element>(std::move(*text)) : std::nullopt;
            }
            case array:
            case map:
                if (nestingLeft == 0 ||
                    !readContents(*head, [&] { return readItem(nestingLeft - 1).has_value(); })) {
                    return std::nullopt;
                }
                return Other{};
            case tag:
                // The tag number is ignored, but the tagged item must be well formed. A tagged
                // text therefore counts as another value, not as a text.
                if (nestingLeft == 0 || !readItem(nestingLeft - 1)) {
                    return std::nullopt;
                }
                return Other{};
            default:
                // Three bits hold at most 7, so major type 7 is what remains here.
                return simpleOrFloatElement(*head);
        }
    }

    // readHead has already taken the bytes of a float or a longer simple value, so nothing is left
    // to consume.
    static Element simpleOrFloatElement(const Head& head) {
        switch (head.info) {
            case falseValue:
                return false;
            case trueValue:
                return true;
            case nullValue:
                return Null{};
            case undefinedValue:
                return Undefined{};
            default:
                return Other{};
        }
    }

    std::string_view _rest;
};

// The elements of the one array the bytes hold; none for anything else or anything after it.
std::optional<std::vector<Element>> readEnvelope(std::string_view bytes) {
    CborReader reader(bytes);
    std::optional<std::vector<Element>> elements = reader.readTopLevelArray();
    // Must come after the read: a single byte left over turns a good array into none.
    return reader.atEnd() ? elements : std::nullopt;
}

// Writes the shortest head that holds the argument. A text length of 300 is over 0xff but within
// 0xffff, so it becomes 79 01 2c.
void appendHead(std::string& out, MajorType major, std::uint64_t argument) {
    const auto initial = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out += static_cast<char>(initial | argument);
        return;
    }
    int bytes = 8;
    std::uint8_t info = 27;
    if (argument <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (argument <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (argument <= 0xffffffff) {
        bytes = 4;
        info = 26;
    }
    out += static_cast<char>(initial | info);
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((argument >> shift) & 0xff);
    }
}

// The length counts bytes, not characters. The text is written as given, and decodeMethodCall and
// decodeMethodReply accept it only if it is valid UTF-8.
void appendText(std::string& out, std::string_view text) {
    appendHead(out, textString, text.size());
    out += text;
}

// The values passed here are below 24, so appendHead puts each into a single byte.
void appendSimple(std::string& out, std::uint8_t value) {
    appendHead(out, simpleOrFloat, value);
}

}  // namespace

std::string encodeMethodCall(std::string_view method, const std::optional<std::string>& argument) {
    std::string out;
    // The method "hi" without an argument comes out as 82 62 68 69 f6.
    appendHead(out, array, 2);
    appendText(out, method);
    if (argument) {
        appendText(out, *argument);
    } else {
        appendSimple(out, nullValue);
    }
    return out;
}

std::optional<MethodCallMessage> decodeMethodCall(std::string_view bytes) {
    const std::optional<std::vector<Element>> call = readEnvelope(bytes);
    // The exact count makes both at() calls below succeed.
    if (!call || call->size() != 2) {
        return std::nullopt;
    }
    const auto* method = std::get_if<std::string>(&call->at(0));
    if (method == nullptr) {
        return std::nullopt;
    }
    const Element& argument = call->at(1);
    if (std::holds_alternative<Null>(argument) || std::holds_alternative<Undefined>(argument)) {
        return MethodCallMessage{*method, NoArgument{}};
    }
    if (const auto* text = std::get_if<std::string>(&argument)) {
        return MethodCallMessage{*method, *text};
    }
    // Numbers, lists and the like still make a valid call, so the handler can answer it with an
    // error reply instead of the bytes being refused.
    return MethodCallMessage{*method, OtherArgument{}};
}

std::string encodeMethodReply(const MethodReply& reply) {
    std::string out;
    // A not-implemented reply matches neither branch and leaves the string empty, which is its
    // encoding. A success of true is 82 00 f5.
    if (const auto* success = std::get_if<SuccessReply>(&reply)) {
        appendHead(out, array, 2);
        appendHead(out, unsignedInteger, successEnvelope);
        appendSimple(out, success->value ? trueValue : falseValue);
    } else if (const auto* error = std::get_if<ErrorReply>(&reply)) {
        appendHead(out, array, 4);
        appendHead(out, unsignedInteger, errorEnvelope);
        appendText(out, error->code);
        appendText(out, error->message);
        appendSimple(out, nullValue);
    }
    return out;
}

std::optional<MethodReply> decodeMethodReply(std::string_view bytes) {
    // Has to come before readEnvelope, which finds no array in empty input and would report it as
    // malformed.
    if (bytes.empty()) {
        return NotImplementedReply{};
    }
    const std::optional<std::vector<Element>> reply = readEnvelope(bytes);
    if (!reply || reply->empty()) {
        return std::nullopt;
    }
    const auto* envelope = std::get_if<std::uint64_t>(&reply->front());
    if (envelope != nullptr && *envelope == successEnvelope && reply->size() == 2) {
        // A success with any other kind of value falls through to the final none.
        if (const auto* value = std::get_if<bool>(&reply->at(1))) {
            return SuccessReply{*value};
        }
    }
    if (envelope != nullptr && *envelope == errorEnvelope && reply->size() == 4) {
        const auto* code = std::get_if<std::string>(&reply->at(1));
        const auto* message = std::get_if<std::string>(&reply->at(2));
        // A null message becomes an empty string, while an undefined one is refused. The fourth
        // element, the details, may be any well-formed value and is dropped.
        if (code != nullptr && (message != nullptr || std::holds_alternative<Null>(reply->at(2)))) {
            return ErrorReply{*code, message != nullptr ? *message : std::string()};
        }
    }
    return std::nullopt;
}

}  // namespace norvu::runner
