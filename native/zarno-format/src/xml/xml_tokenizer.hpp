#pragma once
// The pull tokenizer of every XML reader: the interchange reader engine, the
// PO carriage readers and the root sniff. One call, one event, with its byte
// positions; events are views into the input where it lies in one chunk and
// into one reused buffer where it spans refills. The tokenizer refuses only
// what stops it from finding events (malformed markup, a mismatched end tag,
// "&" in text that starts no reference); names, characters, references and
// document structure are left to its callers, which answer with their own
// messages.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_attributes.hpp"
#include "xml/xml_encoding.hpp"
#include "xml/xml_error.hpp"
#include "xml/xml_source.hpp"

namespace zarno::xml {

enum class EventKind : std::uint8_t {
    Declaration,            // <?xml ...?>, wherever it stands
    StartTag,               // <name ...>
    EmptyTag,               // <name .../>, never split into start and end
    EndTag,                 // </name>
    Text,                   // character data up to the next "<" or "&"
    Cdata,                  // <![CDATA[...]]>
    Reference,              // &name; or &#...; with the raw name
    Comment,                // <!--...-->
    ProcessingInstruction,  // <?target ...?>
    Doctype,                // <!DOCTYPE ...>, internal subset skipped, never honoured
    EndOfInput,
};

std::string_view event_kind_name(EventKind kind) noexcept;

// A set of event kinds, for the discard mode.
using EventKinds = std::uint32_t;
constexpr EventKinds event_kinds(EventKind kind) noexcept { return EventKinds{1} << static_cast<unsigned>(kind); }
template <class... Kinds>
constexpr EventKinds event_kinds(EventKind first, Kinds... rest) noexcept {
    return event_kinds(first) | event_kinds(rest...);
}

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// How one caller wants its input read.
struct TokenizerSettings {
    // "--" inside a comment is an error (the sniff), or allowed (the engine).
    bool check_comments = false;
    // Byte-order marks, BOM-less UTF-16, the declaration's label, and the
    // transcoding of UTF-16 and ISO-2022-JP. Off: the bytes are taken as they
    // are and events decode as UTF-8 (the sniff never decodes).
    bool detect_encoding = true;
    // Bytes past this are never read: the input ends there.
    std::uint64_t input_limit = kNoLimit;
    // Open elements allowed; one more start tag is an error.
    std::size_t max_depth = SIZE_MAX;
    // Kinds scanned for their end (and the "--" check) but never assembled:
    // text, CDATA, references, comments, processing instructions,
    // declarations and doctypes. Tags are always delivered.
    EventKinds discard = 0;
};

// One event. Every view is valid until the next call of `next`.
struct Event {
    EventKind kind = EventKind::EndOfInput;
    std::uint64_t start = 0;  // byte position of its first byte
    std::uint64_t end = 0;    // byte position just past it
    bool discarded = false;   // scanned only: the views are empty
    // The markup exactly as read, line ends untouched.
    std::string_view raw;
    // What the event carries, with line ends normalised (CR LF and lone CR
    // read as LF): text; the inside of CDATA, comment and doctype; everything
    // between "<?" and "?>" of a processing instruction; what follows "<?xml"
    // in a declaration; the name of a reference; the name of a tag.
    std::string_view content;
    // The qualified name of a tag; the target of a processing instruction.
    std::string_view name;
    // Tags: the text between the name and ">" or "/>", and its position.
    std::string_view attribute_text;
    std::uint64_t attribute_position = 0;

    AttributeIterator attributes() const noexcept { return AttributeIterator(attribute_text, attribute_position); }
};

class Tokenizer {
public:
    explicit Tokenizer(std::unique_ptr<ChunkSource> source, TokenizerSettings settings = {});
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // The next event. An error is final: every later call returns it again;
    // after the end of input every later call returns the end again. An end
    // tag while nothing is open is delivered (depth() is 0 before it); one
    // that does not match the open element is an error. Elements still open
    // at the end are the caller's business.
    std::expected<Event, XmlError> next();

    // Bytes the next event may take, counted from its first byte; an event
    // that needs more fails with kEventBudgetExceeded. Applies until changed.
    void set_event_budget(std::uint64_t bytes) noexcept { budget_ = bytes; }
    void set_discard(EventKinds kinds) noexcept { settings_.discard = kinds; }

    // Bytes consumed from the start of the input (after transcoding, UTF-8 bytes).
    std::uint64_t position() const noexcept { return chunk_base_ + pos_; }
    // Elements open after the last event.
    std::size_t depth() const noexcept { return open_ends_.size(); }
    // The document's encoding (UTF-8 until a mark or declaration says otherwise).
    const Encoding& encoding() const noexcept { return *encoding_; }
    // Decodes event bytes: UTF-8 for transcoded input.
    const TextDecoder& decoder() const noexcept { return decoder_; }

    // Capacity held by the event buffers; a caller that reuses the tokenizer
    // long returns grown buffers with `trim_buffers`.
    std::size_t buffer_capacity() const noexcept { return event_buffer_.capacity() + content_buffer_.capacity(); }
    void trim_buffers(std::size_t above = 1024 * 1024);

private:
    enum class State : std::uint8_t;
    enum class Scan : std::uint8_t { Done, NeedMore, Failed };

    io::Result<bool> refill();
    std::expected<void, XmlError> prime();
    Scan run(std::size_t limit);
    Scan at_end_of_input();
    void begin_kind(EventKind kind);
    std::optional<std::expected<Event, XmlError>> before_event();
    std::expected<Event, XmlError> scan_event();
    std::expected<Event, XmlError> finish_event();
    // False when the element cannot open or close here (the error is set).
    bool open_element(std::string_view name);
    bool close_element(std::string_view name);
    std::expected<void, XmlError> apply_declaration(const Event& event);
    Scan fail(std::string_view what, std::uint64_t position);
    std::string_view normalize_line_ends(std::string_view content);

    // Input.
    std::unique_ptr<ChunkSource> source_;
    TokenizerSettings settings_;
    const char* chunk_ = nullptr;  // current chunk, scanned in place
    std::size_t chunk_size_ = 0;
    std::size_t pos_ = 0;           // next byte to scan in the chunk
    std::uint64_t chunk_base_ = 0;  // position of chunk_[0]
    bool source_done_ = false;
    bool primed_ = false;
    std::string stash_;              // the first bytes, when gathered over several chunks

    // Encoding.
    const Encoding* encoding_;
    TextDecoder decoder_;
    bool encoding_fixed_ = false;   // a mark or transcoding decided: the declaration is not consulted
    std::uint64_t body_start_ = 0;  // position after a byte-order mark

    // The event being scanned.
    State state_{};
    EventKind kind_ = EventKind::Text;
    std::uint64_t budget_ = kNoLimit;
    std::uint64_t event_start_ = 0;
    std::size_t segment_start_ = 0;  // where the event's part in this chunk begins
    bool spanning_ = false;          // earlier parts are in event_buffer_
    bool discarding_ = false;
    bool text_has_cr_ = false;       // the text scanned holds a CR: line ends to normalise
    std::uint64_t marker_ = 0;       // substate of the scan (dashes, brackets, quote, ...)
    std::uint64_t name_size_ = 0;    // bytes of a tag name or PI target
    std::string_view literal_;       // the rest of "<!--", "<![CDATA[" or "<!DOCTYPE" to match
    char previous_byte_ = 0;         // last byte of the previous chunk's part
    std::optional<XmlError> error_;
    bool finished_ = false;

    std::string event_buffer_;    // a spanning event's bytes
    std::string content_buffer_;  // content with line ends normalised

    // Open elements: their names, back to back from the string's start, and
    // where each ends.
    std::string open_names_;
    std::vector<std::size_t> open_ends_;
};

}  // namespace zarno::xml
