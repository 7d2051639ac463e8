#include "detect/json_probe.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/json_token.hpp"
#include "text/utf8_prefix.hpp"

namespace zarno::detect {
namespace {

// ---- byte classes -----------------------------------------------------------

enum ByteClass : std::uint8_t {
    kWhitespace = 1,     // tab, line feed, form feed, carriage return, space
    kPunctuation = 2,    // { } [ ] : ,
    kScalarStart = 4,    // - 0-9 f n t
    kStringSpecial = 8,  // " \ and bytes below 0x20
    kHexDigit = 16,
    kEscapeLetter = 32,  // what may follow a backslash, "u" aside
};

constexpr std::array<std::uint8_t, 256> make_classes() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : std::string_view("\t\n\f\r ")) classes[c] |= kWhitespace;
    for (unsigned char c : std::string_view("{}[]:,")) classes[c] |= kPunctuation;
    for (unsigned char c : std::string_view("-0123456789fnt")) classes[c] |= kScalarStart;
    for (unsigned c = 0; c < 0x20; ++c) classes[c] |= kStringSpecial;
    classes['"'] |= kStringSpecial;
    classes['\\'] |= kStringSpecial;
    for (unsigned char c : std::string_view("0123456789abcdefABCDEF")) classes[c] |= kHexDigit;
    for (unsigned char c : std::string_view("\"/\\bfnrt")) classes[c] |= kEscapeLetter;
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = make_classes();

constexpr bool has_class(int byte, std::uint8_t byte_class) noexcept {
    return byte >= 0 && (kClasses[static_cast<std::size_t>(byte)] & byte_class) != 0;
}

// ---- tokens ---------------------------------------------------------------------

enum class TokenKind : std::uint8_t {
    DecodedString,  // quoted form of at most 256 bytes; its text is kept
    LongString,     // longer: its text is dropped
    Punctuation,    // { } [ ] : ,
    Scalar,         // a run from - 0-9 f n t, never validated
    Failure,        // anything else, and the end of input
};

struct Token {
    TokenKind kind = TokenKind::Failure;
    char punctuation = 0;

    bool is(char c) const noexcept { return kind == TokenKind::Punctuation && punctuation == c; }
    bool is_string() const noexcept { return kind == TokenKind::DecodedString || kind == TokenKind::LongString; }
};

enum class MemberName : std::uint8_t { Other, SourceLocale, Data, Source };

// One run of the probe: its source, the string buffer and the last decoded
// string. A nullopt result is a failure.
class JsonProbe {
public:
    explicit JsonProbe(TextSource& source) noexcept : source_(source) {}

    std::optional<bool> run();

private:
    Token next_token();
    Token read_string();
    Token read_scalar();
    bool expect_colon() { return next_token().is(':'); }
    MemberName member_name(const Token& token) const noexcept;
    bool skip_value(Token token, std::size_t depth);
    std::optional<bool> probe_data(Token token, bool source_locale_seen);
    std::optional<bool> probe_entry(Token token, bool stop_at_source);

    TextSource& source_;
    // The quoted form while it fits, and room for whole-word stores past it.
    std::array<char, kProbeStringBuffer + 8> quoted_{};
    std::string storage_;        // a decoding that resolved escapes
    std::string_view decoded_;   // text of the last decoded string
};

Token failure() noexcept { return Token{TokenKind::Failure, 0}; }

Token JsonProbe::next_token() {
    char first;
    for (;;) {
        const std::span<const char> chunk = source_.chunk();
        if (chunk.empty()) return failure();
        std::size_t i = 0;
        while (i < chunk.size() && has_class(static_cast<unsigned char>(chunk[i]), kWhitespace)) ++i;
        source_.consume(i);
        if (i < chunk.size()) {
            first = chunk[i];
            break;
        }
    }
    const auto byte = static_cast<unsigned char>(first);
    if (has_class(byte, kPunctuation)) {
        source_.consume(1);
        return Token{TokenKind::Punctuation, first};
    }
    if (first == '"') {
        source_.consume(1);
        return read_string();
    }
    if (has_class(byte, kScalarStart)) return read_scalar();
    return failure();
}

// The length of the run at the front of `bytes` that holds no quote, no
// backslash and no byte below 0x20, eight bytes at a time. The run is copied
// to `out` while it has room (whole words may write up to 8 bytes past it),
// and its bytes are ORed into `seen`, whose high bits tell of non-ASCII.
std::size_t plain_run(const char* bytes, std::size_t size, char* out, std::size_t room, std::uint64_t& seen) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const std::uint64_t quotes = word ^ (kOnes * '"');
        const std::uint64_t backslashes = word ^ (kOnes * '\\');
        // A zero byte in quotes or backslashes, or a byte below 0x20 in word.
        const std::uint64_t special = ((quotes - kOnes) & ~quotes) | ((backslashes - kOnes) & ~backslashes) |
                                      ((word - kOnes * 0x20) & ~word);
        if ((special & kHighs) != 0) break;
        if (i < room) std::memcpy(out + i, &word, 8);
        seen |= word;
    }
    for (; i < size && !has_class(static_cast<unsigned char>(bytes[i]), kStringSpecial); ++i) {
        if (i < room) out[i] = bytes[i];
        seen |= static_cast<unsigned char>(bytes[i]);
    }
    return i;
}

Token JsonProbe::read_string() {
    std::uint64_t length = 0;  // bytes of the quoted form, counted without limit
    std::uint64_t seen = 0;    // the plain bytes ORed together
    bool escaped = false;
    auto put = [&](char c) {
        if (length < kProbeStringBuffer) quoted_[length] = c;
        ++length;
    };
    put('"');
    for (;;) {
        const std::span<const char> chunk = source_.chunk();
        if (chunk.empty()) return failure();
        const std::size_t room = length < kProbeStringBuffer ? kProbeStringBuffer - length : 0;
        char* out = quoted_.data() + (room != 0 ? length : 0);
        const std::size_t i = plain_run(chunk.data(), chunk.size(), out, room, seen);
        length += i;
        source_.consume(i);
        if (i == chunk.size()) continue;
        const char c = chunk[i];
        source_.consume(1);
        put(c);
        if (c == '"') break;
        if (c != '\\') return failure();  // a raw control byte
        escaped = true;
        const int escape = source_.next();
        if (escape == 'u') {
            put('u');
            for (int digit = 0; digit < 4; ++digit) {
                const int hex = source_.next();
                if (!has_class(hex, kHexDigit)) return failure();
                put(static_cast<char>(hex));
            }
        } else if (has_class(escape, kEscapeLetter)) {
            put(static_cast<char>(escape));
        } else {
            return failure();
        }
    }
    if (length > kProbeStringBuffer) return Token{TokenKind::LongString, 0};
    const std::string_view quoted(quoted_.data(), static_cast<std::size_t>(length));
    if (!escaped) {
        // Without escapes the library's decoding is the text itself once
        // its UTF-8 is well formed (control bytes were refused above).
        const std::string_view content = quoted.substr(1, quoted.size() - 2);
        if ((seen & 0x8080808080808080ULL) != 0 && text::valid_utf8_prefix(content).bytes != content.size())
            return failure();
        decoded_ = content;
        return Token{TokenKind::DecodedString, 0};
    }
    // Malformed UTF-8 and escapes that give no character fail here; the
    // library's diagnostic is dropped.
    auto decoded = json::decode_json_string(quoted);
    if (!decoded) return failure();
    storage_ = std::move(*decoded);
    decoded_ = storage_;
    return Token{TokenKind::DecodedString, 0};
}

// A scalar runs up to whitespace, punctuation or the end of input; a quote
// does not end it.
Token JsonProbe::read_scalar() {
    for (;;) {
        const std::span<const char> chunk = source_.chunk();
        if (chunk.empty()) break;
        std::size_t i = 0;
        while (i < chunk.size() && !has_class(static_cast<unsigned char>(chunk[i]), kWhitespace | kPunctuation)) ++i;
        source_.consume(i);
        if (i < chunk.size()) break;
    }
    return Token{TokenKind::Scalar, 0};
}

MemberName JsonProbe::member_name(const Token& token) const noexcept {
    if (token.kind != TokenKind::DecodedString) return MemberName::Other;
    if (decoded_ == "source_locale") return MemberName::SourceLocale;
    if (decoded_ == "data") return MemberName::Data;
    if (decoded_ == "source") return MemberName::Source;
    return MemberName::Other;
}

bool JsonProbe::skip_value(Token token, std::size_t depth) {
    if (depth > kProbeMaxDepth) return false;
    if (token.is_string() || token.kind == TokenKind::Scalar) return true;
    if (token.is('{')) {
        token = next_token();
        if (token.is('}')) return true;
        for (;;) {
            if (!token.is_string() || !expect_colon()) return false;
            if (!skip_value(next_token(), depth + 1)) return false;
            token = next_token();
            if (token.is('}')) return true;
            if (!token.is(',')) return false;
            token = next_token();
        }
    }
    if (token.is('[')) {
        token = next_token();
        if (token.is(']')) return true;
        for (;;) {
            if (!skip_value(token, depth + 1)) return false;
            token = next_token();
            if (token.is(']')) return true;
            if (!token.is(',')) return false;
            token = next_token();
        }
    }
    return false;
}

// The value of "data": an object that is empty or whose first entry passes
// the entry test. With "source_locale" already a string, the entry test
// settles the answer and nothing more is read.
std::optional<bool> JsonProbe::probe_data(Token token, bool source_locale_seen) {
    if (!token.is('{')) {
        if (!skip_value(token, 1)) return std::nullopt;
        return false;
    }
    token = next_token();
    if (token.is('}')) return true;
    if (!token.is_string() || !expect_colon()) return std::nullopt;
    const std::optional<bool> entry = probe_entry(next_token(), source_locale_seen);
    if (!entry || source_locale_seen) return entry;
    for (;;) {
        token = next_token();
        if (token.is('}')) return entry;
        if (!token.is(',')) return std::nullopt;
        if (!next_token().is_string() || !expect_colon()) return std::nullopt;
        if (!skip_value(next_token(), 2)) return std::nullopt;
    }
}

// The first entry of "data": an object with a string "source". The last
// "source" member decides, unless stop_at_source lets the first string one
// settle it at once.
std::optional<bool> JsonProbe::probe_entry(Token token, bool stop_at_source) {
    if (!token.is('{')) {
        if (!skip_value(token, 2)) return std::nullopt;
        return false;
    }
    token = next_token();
    if (token.is('}')) return false;
    bool verdict = false;
    for (;;) {
        if (!token.is_string()) return std::nullopt;
        const bool is_source = member_name(token) == MemberName::Source;
        if (!expect_colon()) return std::nullopt;
        const Token value = next_token();
        if (is_source) {
            verdict = value.is_string();
            if (verdict && stop_at_source) return true;
        }
        if (!skip_value(value, 3)) return std::nullopt;
        token = next_token();
        if (token.is('}')) return verdict;
        if (!token.is(',')) return std::nullopt;
        token = next_token();
    }
}

std::optional<bool> JsonProbe::run() {
    Token token = next_token();
    if (!token.is('{')) return std::nullopt;
    token = next_token();
    if (token.is('}')) return false;
    bool source_locale = false;     // L: the last "source_locale" held a string
    std::optional<bool> data;       // D: the verdict on "data", once seen
    for (;;) {
        if (!token.is_string()) return std::nullopt;
        const MemberName name = member_name(token);
        if (!expect_colon()) return std::nullopt;
        const Token value = next_token();
        if (name == MemberName::SourceLocale) {
            source_locale = value.is_string();
            if (!skip_value(value, 1)) return std::nullopt;
            if (data) return source_locale && *data;
        } else if (name == MemberName::Data) {
            data = probe_data(value, source_locale);
            if (!data) return std::nullopt;
            if (source_locale) return *data;
        } else if (!skip_value(value, 1)) {
            return std::nullopt;
        }
        token = next_token();
        if (token.is('}')) return source_locale && data.value_or(false);
        if (!token.is(',')) return std::nullopt;
        token = next_token();
    }
}

}  // namespace

io::Result<bool> probe_structural_json(TextSource& source) {
    const std::optional<bool> answer = JsonProbe(source).run();
    if (answer) return *answer;
    if (source.failed()) return std::unexpected(*source.error());
    return std::unexpected(io::IoError::with_message(io::ErrorKind::InvalidData, std::string(kProbeErrorMessage)));
}

}  // namespace zarno::detect
