#include "json/json_scanner.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "json/json_bytes.hpp"
#include "json/json_token.hpp"
#include "text/utf8_error.hpp"
#include "text/quoted_form.hpp"

namespace zarno::json {
namespace {

using Step = std::expected<void, JsonError>;

// peek() at the end of the input.
constexpr int kEnd = -1;
// Counter value stored with every member name; never read.
constexpr std::uint64_t kNameMark = 2;
// A scratch buffer grown past this by one long token is given back.
constexpr std::size_t kKeptRawCapacity = 1 << 20;

constexpr std::string_view kUnexpectedEndOfInput = "Unexpected end of input";
constexpr std::string_view kNotAnObject = "Expected JSON object at translation root";
constexpr std::string_view kNesting = "JSON nesting exceeds the 256-level safety limit";

std::unexpected<JsonError> scanner_error(const JsonScanner& s, std::string_view message) {
    std::string text(message);
    text += " at JSON byte ";
    text += std::to_string(s.consumed);
    return std::unexpected(JsonError::value(std::move(text)));
}

std::unexpected<JsonError> scanner_literal_error(const JsonScanner& s, const TokenError& error) {
    std::string text = error.message;
    if (error.line != 0) {
        text += " at line " + std::to_string(error.line) + " column " + std::to_string(error.column);
    }
    text += " at JSON byte ";
    text += std::to_string(s.consumed);
    return std::unexpected(JsonError::value(std::move(text)));
}

// A summary that tells most pairs of different names apart: the length,
// and the first and last eight bytes (the whole of a shorter name). Not a
// guard against crafted names: there are only a few to compare.
std::uint64_t name_print(std::string_view name) noexcept {
    const std::size_t n = name.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= 8) {
        head = load_word(name.data());
        tail = load_word(name.data() + n - 8);
    } else if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, name.data(), 4);
        std::memcpy(&last, name.data() + n - 4, 4);
        head = first | (std::uint64_t{last} << 32);
    } else if (n != 0) {
        head = static_cast<unsigned char>(name[0]) | (std::uint64_t{static_cast<unsigned char>(name[n / 2])} << 8) |
               (std::uint64_t{static_cast<unsigned char>(name[n - 1])} << 16);
    }
    return head ^ std::rotl(tail, 29) ^ (n * 0x9e3779b97f4a7c15ULL);
}

// Registers `name` of object number `object` among the spilled names.
io::Result<registry::Registration> register_spilled(SpilledNames& spilled, std::uint64_t object,
                                                    std::string_view name) {
    spilled.key.assign(reinterpret_cast<const char*>(&object), sizeof object);
    spilled.key.append(name);
    return registry::register_unit_id(*spilled.registry, spilled.key, kNameMark);
}

}  // namespace

void MemberNames::move_few_to_set() {
    set_ = std::make_unique<TextArenaSet>();
    std::size_t start = 0;
    for (std::size_t i = 0; i < few_count_; ++i) {
        const std::size_t end = few_ends_[i];
        set_->insert(std::string_view(few_bytes_).substr(start, end - start));
        start = end;
    }
    std::string().swap(few_bytes_);
    few_count_ = 0;
}

io::Result<void> MemberNames::move_set_to_registry(SpilledNames& spilled) {
    if (!spilled.registry) spilled.registry = std::make_unique<registry::UnitIdRegistry>(kJsonDiskCacheBudget);
    spilled_ = ++spilled.objects;
    for (std::uint32_t number = 0; number < set_->size(); ++number) {
        auto moved = register_spilled(spilled, spilled_, set_->text(number));
        if (!moved) return std::unexpected(std::move(moved.error()));
    }
    set_.reset();
    return {};
}

io::Result<bool> MemberNames::insert(std::string_view name, SpilledNames& spilled) {
    if (!set_ && spilled_ == 0) {
        const std::uint64_t print = name_print(name);
        for (std::size_t i = 0; i < few_count_; ++i) {
            if (few_prints_[i] != print) continue;
            const std::size_t start = i == 0 ? 0 : few_ends_[i - 1];
            if (std::string_view(few_bytes_).substr(start, few_ends_[i] - start) == name) return false;
        }
        if (few_count_ < kFewNames && few_bytes_.size() + name.size() <= kFewBytes) {
            if (few_bytes_.capacity() < kFewBytesReserved) few_bytes_.reserve(kFewBytesReserved);
            few_bytes_.append(name);
            few_prints_[few_count_] = print;
            few_ends_[few_count_++] = static_cast<std::uint32_t>(few_bytes_.size());
            return true;
        }
        move_few_to_set();
    }
    if (set_) {
        if (set_->size() < registry::kMemoryEntryLimit && set_->bytes() + name.size() <= registry::kMemoryByteLimit)
            return set_->insert(name).second;
        if (set_->find(name)) return false;
        if (auto moved = move_set_to_registry(spilled); !moved) return std::unexpected(std::move(moved.error()));
    }
    auto registered = register_spilled(spilled, spilled_, name);
    if (!registered) return std::unexpected(std::move(registered.error()));
    return registered->inserted;
}

namespace {

// Ends a scalar run (and is not part of it).
bool ends_scalar(char c) noexcept { return is_json_whitespace(c) || c == ',' || c == ']' || c == '}'; }

// Reads once into the empty buffer; false at the end of the input.
[[gnu::noinline]] std::expected<bool, JsonError> refill(JsonScanner& s) {
    if (s.input_ended) return false;
    auto got = s.file.read_some({s.buffer.get(), kScannerBufferBytes});
    if (!got) return std::unexpected(JsonError::from_io(std::move(got.error())));
    s.position = 0;
    s.end = *got;
    if (*got == 0) s.input_ended = true;
    return *got != 0;
}

// Makes sure unread bytes are in the buffer. False at the end of the input.
inline std::expected<bool, JsonError> fill(JsonScanner& s) {
    if (s.position < s.end) return true;
    return refill(s);
}

[[gnu::noinline]] std::expected<int, JsonError> peek_after_refill(JsonScanner& s) {
    auto more = refill(s);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return kEnd;
    return static_cast<unsigned char>(s.buffer[s.position]);
}

inline std::expected<int, JsonError> peek(JsonScanner& s) {
    if (s.position < s.end) return static_cast<unsigned char>(s.buffer[s.position]);
    return peek_after_refill(s);
}

std::expected<char, JsonError> take(JsonScanner& s) {
    auto more = fill(s);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return scanner_error(s, kUnexpectedEndOfInput);
    ++s.consumed;
    return s.buffer[s.position++];
}

// Skips the whitespace in the buffer; true when a byte that is not
// whitespace follows it there. Most runs (a line end and an indentation)
// end within the buffer, so the callers try this first.
inline bool skip_buffered_whitespace(JsonScanner& s) noexcept {
    const char* const begin = s.buffer.get() + s.position;
    const char* const stop = s.buffer.get() + s.end;
    const char* const p = skip_json_whitespace(begin, stop);
    const auto skipped = static_cast<std::size_t>(p - begin);
    s.position += skipped;
    s.consumed += skipped;
    return p < stop;
}

[[gnu::noinline]] Step skip_whitespace_across_reads(JsonScanner& s) {
    for (;;) {
        auto more = fill(s);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more || skip_buffered_whitespace(s)) return {};
    }
}

inline Step skip_whitespace(JsonScanner& s) {
    if (skip_buffered_whitespace(s)) return {};
    return skip_whitespace_across_reads(s);
}

// The whole rule: whitespace across reads, the end of the input, a wrong byte.
[[gnu::noinline]] Step expect_in_full(JsonScanner& s, char expected) {
    if (auto skipped = skip_whitespace(s); !skipped) return skipped;
    auto got = take(s);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got != expected) return scanner_error(s, std::string("Expected '") + expected + "'");
    return {};
}

inline Step expect(JsonScanner& s, char expected) {
    if (skip_buffered_whitespace(s) && s.buffer[s.position] == expected) {
        ++s.position;
        ++s.consumed;
        return {};
    }
    return expect_in_full(s, expected);
}

void release_large_raw(JsonScanner& s) {
    if (s.raw.capacity() > kKeptRawCapacity) std::string().swap(s.raw);
}

// Takes the next `count` buffered bytes into the token being read. A byte
// appended to a token of 64 MiB is taken, then refused with `too_long`.
Step keep_token_bytes(JsonScanner& s, std::size_t count, std::string_view too_long) {
    const std::size_t room = kMaxTokenBytes - s.raw.size();
    if (count > room) {
        s.position += room + 1;
        s.consumed += room + 1;
        return scanner_error(s, too_long);
    }
    s.raw.append(s.buffer.get() + s.position, count);
    s.position += count;
    s.consumed += count;
    return {};
}

// Collects the raw form of a string whose opening quote was taken, quotes
// included, into s.raw. A backslash escapes the byte after it; the first
// unescaped quote ends the string.
Step read_raw_string(JsonScanner& s) {
    s.raw.assign(1, '"');
    bool escaped = false;
    for (;;) {
        auto more = fill(s);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return scanner_error(s, kUnexpectedEndOfInput);
        const char* begin = s.buffer.get() + s.position;
        const char* stop = s.buffer.get() + s.end;
        const char* p = begin;
        bool closed = false;
        while (p < stop) {
            const char c = *p++;
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                closed = true;
                break;
            }
        }
        if (auto kept = keep_token_bytes(s, static_cast<std::size_t>(p - begin), "JSON string exceeds 64 MiB"); !kept)
            return kept;
        if (closed) return {};
    }
}

// The byte a two-byte escape stands for; 0 for \u and anything that is not
// an escape, which the full decoder handles.
constexpr char short_escape(char c) noexcept {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return 0;
    }
}

// A string that ends within the buffer, with no escapes but the two-byte
// ones, no control character and well-formed UTF-8, decoded straight from
// the buffer: what the full decoder would give. Anything else is left to it
// (false, nothing taken).
bool take_buffered_string(JsonScanner& s, std::string& out) {
    const char* const begin = s.buffer.get() + s.position;
    const char* const stop = s.buffer.get() + s.end;
    const char* p = begin;
    const char* run = begin;  // the bytes from here to p go out as they are
    bool non_ascii = false;
    out.clear();
    for (;;) {
        p = find_special_byte(p, stop, non_ascii);
        if (p == stop) return false;
        if (*p == '"') break;
        if (*p != '\\' || stop - p < 2) return false;
        const char decoded = short_escape(p[1]);
        if (decoded == 0) return false;
        out.append(run, static_cast<std::size_t>(p - run));
        out.push_back(decoded);
        p += 2;
        run = p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    // Escapes give ASCII, so the result is UTF-8 exactly when the raw bytes
    // between them are.
    if (non_ascii && !text::is_valid_utf8(out)) return false;
    const auto taken = static_cast<std::size_t>(p - begin) + 1;
    s.position += taken;
    s.consumed += taken;
    return true;
}

// Reads one string and decodes it into `out`.
Step read_string(JsonScanner& s, std::string& out) {
    if (auto opened = expect(s, '"'); !opened) return opened;
    if (take_buffered_string(s, out)) return {};
    if (auto read = read_raw_string(s); !read) return read;
    auto decoded = decode_json_string(s.raw);
    if (!decoded) return scanner_literal_error(s, decoded.error());
    out = std::move(*decoded);
    release_large_raw(s);
    return {};
}

// Takes the bytes of one scalar up to the next separator, whitespace or the
// end of the input, and checks them.
Step skip_scalar(JsonScanner& s) {
    s.raw.clear();
    for (;;) {
        auto more = fill(s);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        const char* begin = s.buffer.get() + s.position;
        const char* stop = s.buffer.get() + s.end;
        const char* p = begin;
        while (p < stop && !ends_scalar(*p)) ++p;
        if (auto kept = keep_token_bytes(s, static_cast<std::size_t>(p - begin), "JSON scalar exceeds 64 MiB"); !kept)
            return kept;
        if (p < stop) break;
    }
    auto valid = validate_json_scalar(s.raw);
    if (!valid) return scanner_literal_error(s, valid.error());
    release_large_raw(s);
    return {};
}

// Adds a member name to its object's set; a repeated name is an error.
Step register_name(JsonScanner& s, MemberNames& names, std::string_view name) {
    auto inserted = names.insert(name, s.spilled_names);
    if (!inserted) return std::unexpected(JsonError::from_io(std::move(inserted.error())));
    if (!*inserted) return scanner_error(s, "Duplicate JSON member " + quoted_form(name));
    return {};
}

// One object or array being skipped.
struct SkipLevel {
    bool object = false;
    MemberNames names;  // of an object; unused for an array
};

// Name, registration and colon of a member of a skipped object.
Step skip_member_name(JsonScanner& s, SkipLevel& level, std::string& name) {
    if (auto read = read_string(s, name); !read) return read;
    if (auto registered = register_name(s, level.names, name); !registered) return registered;
    return expect(s, ':');
}

// Validates and skips one value that `depth` objects and arrays enclose.
// Containers are tracked on a list rather than by recursion, so deep
// nesting costs heap, not stack.
Step skip_value(JsonScanner& s, std::size_t depth) {
    std::vector<SkipLevel> open;
    std::string scratch;
    for (;;) {
        // One value, enclosed by `depth` plus the containers opened here.
        if (depth + open.size() >= kMaxOpenObjects) return scanner_error(s, kNesting);
        if (auto skipped = skip_whitespace(s); !skipped) return skipped;
        auto c = peek(s);
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c == kEnd) return scanner_error(s, "Unexpected end of JSON");
        if (*c == '"') {
            if (auto read = read_string(s, scratch); !read) return read;
        } else if (*c == '{' || *c == '[') {
            const bool object = *c == '{';
            ++s.position;
            ++s.consumed;
            if (auto skipped = skip_whitespace(s); !skipped) return skipped;
            auto next = peek(s);
            if (!next) return std::unexpected(std::move(next.error()));
            if (*next != (object ? '}' : ']')) {
                open.push_back(SkipLevel{object, {}});
                if (object) {
                    if (auto named = skip_member_name(s, open.back(), scratch); !named) return named;
                }
                continue;
            }
            ++s.position;
            ++s.consumed;
        } else {
            if (auto skipped = skip_scalar(s); !skipped) return skipped;
        }
        // A value has ended: close the containers that end after it.
        for (;;) {
            if (open.empty()) return {};
            if (auto skipped = skip_whitespace(s); !skipped) return skipped;
            auto b = take(s);
            if (!b) return std::unexpected(std::move(b.error()));
            SkipLevel& level = open.back();
            if (*b == ',') {
                if (level.object) {
                    if (auto named = skip_member_name(s, level, scratch); !named) return named;
                }
                break;
            }
            if (*b != (level.object ? '}' : ']')) return scanner_error(s, "Expected a JSON separator");
            open.pop_back();
        }
    }
}

}  // namespace

JsonResult open_json_scanner(std::string_view path) {
    auto file = io::open_for_reading(path);
    if (!file) return std::unexpected(JsonError::from_io(std::move(file.error())));
    return open_json_scanner_file(std::move(*file));
}

JsonResult open_json_scanner_file(io::File file) {
    auto scanner = std::make_unique<JsonScanner>();
    JsonScanner& s = *scanner;
    s.file = std::move(file);
    s.buffer = std::make_unique<char[]>(kScannerBufferBytes);
    auto more = fill(s);
    if (!more) return std::unexpected(std::move(more.error()));
    // A byte-order mark counts only when the first read delivers it whole.
    if (s.end >= 3 && s.buffer[0] == '\xEF' && s.buffer[1] == '\xBB' && s.buffer[2] == '\xBF') s.position = 3;
    if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
    auto c = peek(s);
    if (!c) return std::unexpected(std::move(c.error()));
    if (*c != '{') return std::unexpected(JsonError::type(std::string(kNotAnObject)));
    ++s.position;
    ++s.consumed;
    s.frames.emplace_back();
    return scanner;
}

std::expected<bool, JsonError> next_json_entry(JsonScanner& s, JsonEntry& entry) {
    if (s.entry_on_path) {
        s.key_path.pop_back();
        s.entry_on_path = false;
        s.names_kept = std::min(s.names_kept, s.key_path.size());
    }
    if (s.finished) return false;
    if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
    std::string name;
    for (;;) {
        auto c = peek(s);
        if (!c) return std::unexpected(std::move(c.error()));
        if (*c == '}') {
            ++s.position;
            ++s.consumed;
            s.frames.pop_back();
            if (!s.key_path.empty()) s.key_path.pop_back();
            s.names_kept = std::min(s.names_kept, s.key_path.size());
            if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
            if (!s.frames.empty()) continue;
            auto after = peek(s);
            if (!after) return std::unexpected(std::move(after.error()));
            if (*after != kEnd) return scanner_error(s, "Trailing JSON data");
            s.finished = true;
            return false;
        }
        {
            JsonObjectFrame& frame = s.frames.back();
            if (!frame.first) {
                if (auto comma = expect(s, ','); !comma) return std::unexpected(std::move(comma.error()));
            }
            if (auto read = read_string(s, name); !read) return std::unexpected(std::move(read.error()));
            frame.first = false;
            if (auto registered = register_name(s, frame.names, name); !registered)
                return std::unexpected(std::move(registered.error()));
        }
        if (auto colon = expect(s, ':'); !colon) return std::unexpected(std::move(colon.error()));
        if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
        auto v = peek(s);
        if (!v) return std::unexpected(std::move(v.error()));
        if (*v == '{') {
            if (s.frames.size() >= kMaxOpenObjects) return scanner_error(s, kNesting);
            if (s.discover_roots && s.key_path.empty() && name.size() <= kMaxRootNameBytes) {
                if (s.roots.size() >= kMaxDiscoveredRoots) {
                    return scanner_error(s,
                                         "JSON locale discovery exceeds 4096 object roots; specify monolingual "
                                         "target files to bypass discovery");
                }
                s.roots.push_back(name);
            }
            ++s.position;
            ++s.consumed;
            s.key_path.push_back(std::move(name));
            s.frames.emplace_back();
            if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
            continue;
        }
        if (*v == '"') {
            if (auto read = read_string(s, entry.value); !read) return std::unexpected(std::move(read.error()));
            entry.kept_names = s.names_kept;
            s.key_path.push_back(std::move(name));
            s.entry_on_path = true;
            s.names_kept = s.key_path.size();
            entry.path = s.key_path;
            return true;
        }
        if (auto skipped = skip_value(s, s.frames.size()); !skipped) return std::unexpected(std::move(skipped.error()));
        if (auto skipped = skip_whitespace(s); !skipped) return std::unexpected(std::move(skipped.error()));
    }
}

}  // namespace zarno::json
