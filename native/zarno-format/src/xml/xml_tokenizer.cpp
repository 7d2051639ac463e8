#include "xml/xml_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "xml/xml_transcoding.hpp"

namespace zarno::xml {

enum class Tokenizer::State : std::uint8_t {
    Text,
    Reference,   // after "&"
    MarkupOpen,  // after "<"
    BangOpen,    // after "<!"
    Literal,     // matching the rest of "<!--", "<![CDATA[" or "<!DOCTYPE"
    StartName,
    StartRest,   // attributes up to ">", quotes respected; marker_: the open quote
    EndName,
    EndRest,
    Comment,     // marker_: dashes just seen
    Cdata,       // marker_: "]" just seen
    PiTarget,    // marker_: bytes of "xml" matched
    PiBody,      // marker_: "?" just seen
    Doctype,     // marker_: one of the DoctypeState values
};

namespace {

// Where the doctype scan stands: outside or inside the internal subset, in a
// quoted literal, or in a comment or processing instruction of the subset.
enum DoctypeState : std::uint64_t {
    kOutside,
    kOutsideDouble,
    kOutsideSingle,
    kSubset,
    kSubsetDouble,
    kSubsetSingle,
    kSubsetLt,
    kSubsetLtBang,
    kSubsetLtBangDash,
    kSubsetComment,
    kSubsetCommentDash,
    kSubsetCommentDashes,
    kSubsetPi,
    kSubsetPiQuestion,
};

constexpr bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using ByteClass = std::array<bool, 256>;

constexpr ByteClass make_class(std::string_view members) {
    ByteClass table{};
    for (const char c : members) table[static_cast<unsigned char>(c)] = true;
    return table;
}

// Bytes that end a tag name, the scan of a tag's attributes, or a reference name.
constexpr ByteClass kStartNameStop = make_class(" \t\n\r/>");
constexpr ByteClass kEndNameStop = make_class(" \t\n\r>");
constexpr ByteClass kTagStop = make_class(">\"'");
constexpr ByteClass kReferenceStop = make_class(" \t\n\r<>&\"';");
// Bytes that cannot begin an element name after "<".
constexpr ByteClass kNoNameStart = make_class(" \t\n\r<>=\"'&");

bool in(const ByteClass& table, char c) noexcept { return table[static_cast<unsigned char>(c)]; }

std::string_view unterminated_construct(EventKind kind, bool markup_known) {
    if (!markup_known) return "unexpected end of input inside markup";
    switch (kind) {
        case EventKind::StartTag:
        case EventKind::EmptyTag: return "unexpected end of input inside a start tag";
        case EventKind::EndTag: return "unexpected end of input inside an end tag";
        case EventKind::Comment: return "unexpected end of input inside a comment";
        case EventKind::Cdata: return "unexpected end of input inside a CDATA section";
        case EventKind::Declaration: return "unexpected end of input inside the XML declaration";
        case EventKind::ProcessingInstruction: return "unexpected end of input inside a processing instruction";
        case EventKind::Doctype: return "unexpected end of input inside a doctype";
        default: return "unexpected end of input inside markup";
    }
}

// Tags are always delivered: their names are matched and their attributes read.
constexpr EventKinds kDiscardable =
    event_kinds(EventKind::Text, EventKind::Cdata, EventKind::Reference, EventKind::Comment,
                EventKind::ProcessingInstruction, EventKind::Declaration, EventKind::Doctype);

constexpr std::string_view kBadAmpersand = "\"&\" not starting a reference closed by \";\"";

}  // namespace

std::string_view event_kind_name(EventKind kind) noexcept {
    switch (kind) {
        case EventKind::Declaration: return "declaration";
        case EventKind::StartTag: return "start";
        case EventKind::EmptyTag: return "empty";
        case EventKind::EndTag: return "end";
        case EventKind::Text: return "text";
        case EventKind::Cdata: return "cdata";
        case EventKind::Reference: return "reference";
        case EventKind::Comment: return "comment";
        case EventKind::ProcessingInstruction: return "pi";
        case EventKind::Doctype: return "doctype";
        case EventKind::EndOfInput: return "eof";
    }
    return "?";
}

Tokenizer::Tokenizer(std::unique_ptr<ChunkSource> source, TokenizerSettings settings)
    : source_(std::move(source)), settings_(settings), encoding_(&utf8_encoding()) {
    event_buffer_.reserve(kSourceBufferSize);
}

Tokenizer::~Tokenizer() = default;

void Tokenizer::trim_buffers(std::size_t above) {
    if (event_buffer_.capacity() > above) {
        std::string fresh;
        fresh.reserve(kSourceBufferSize);
        event_buffer_.swap(fresh);
    }
    if (content_buffer_.capacity() > above) std::string().swap(content_buffer_);
}

io::Result<bool> Tokenizer::refill() {
    amp_known_ = false;
    chunk_base_ += chunk_size_;
    pos_ = 0;
    chunk_ = nullptr;
    chunk_size_ = 0;
    if (source_done_) return false;
    if (chunk_base_ >= settings_.input_limit) {
        source_done_ = true;
        return false;
    }
    auto chunk = source_->next_chunk();
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (chunk->empty()) {
        source_done_ = true;
        return false;
    }
    chunk_ = chunk->data();
    chunk_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), settings_.input_limit - chunk_base_));
    return true;
}

std::expected<void, XmlError> Tokenizer::prime() {
    primed_ = true;
    if (!settings_.detect_encoding) return {};
    auto first = refill();
    if (!first) return std::unexpected(XmlError{first.error().text()});
    if (*first && chunk_size_ < 4) {
        // A mark is decided on four bytes: gather them over small chunks.
        stash_.assign(chunk_, chunk_size_);
        while (stash_.size() < 4 && stash_.size() < settings_.input_limit) {
            auto chunk = source_->next_chunk();
            if (!chunk) return std::unexpected(XmlError{chunk.error().text()});
            if (chunk->empty()) {
                source_done_ = true;
                break;
            }
            stash_.append(chunk->data(), std::min<std::uint64_t>(chunk->size(), settings_.input_limit - stash_.size()));
        }
        chunk_ = stash_.data();
        chunk_size_ = stash_.size();
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk_);
    auto starts_with = [&](std::initializer_list<unsigned char> prefix) {
        return chunk_size_ >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes);
    };
    const Encoding* transcoded = nullptr;
    std::size_t skip = 0;
    if (starts_with({0xEF, 0xBB, 0xBF})) {
        pos_ = 3;
        body_start_ = 3;
        encoding_fixed_ = true;
    } else if (starts_with({0xFF, 0xFE})) {
        transcoded = &utf16le_encoding();
        skip = 2;
    } else if (starts_with({0xFE, 0xFF})) {
        transcoded = &utf16be_encoding();
        skip = 2;
    } else if (starts_with({0x3C, 0x00, 0x3F, 0x00})) {
        transcoded = &utf16le_encoding();
    } else if (starts_with({0x00, 0x3C, 0x00, 0x3F})) {
        transcoded = &utf16be_encoding();
    }
    if (transcoded != nullptr) {
        const std::span<const char> pending(chunk_ + skip, chunk_size_ - skip);
        source_ = std::make_unique<TranscodingSource>(*transcoded, std::move(source_), pending, skip);
        source_done_ = false;
        encoding_ = transcoded;
        encoding_fixed_ = true;
        chunk_ = nullptr;
        chunk_size_ = 0;
        chunk_base_ = 0;
    }
    return {};
}

void Tokenizer::begin_kind(EventKind kind) {
    kind_ = kind;
    const bool encoding_declaration = kind == EventKind::Declaration && settings_.detect_encoding &&
                                      !encoding_fixed_ && event_start_ == body_start_;
    if ((settings_.discard & kDiscardable & event_kinds(kind)) != 0 && !encoding_declaration) {
        discarding_ = true;
        event_buffer_.clear();
    }
}

Tokenizer::Scan Tokenizer::fail(std::string_view what, std::uint64_t position) {
    error_ = xml_error_at(what, position);
    return Scan::Failed;
}

Tokenizer::Scan Tokenizer::run(std::size_t limit) {
    const char* const data = chunk_;
    for (;;) {
        switch (state_) {
            case State::Text: {
                if (!amp_known_ || amp_index_ < pos_) {
                    const void* amp = std::memchr(data + pos_, '&', chunk_size_ - pos_);
                    amp_index_ = amp != nullptr ? static_cast<std::size_t>(static_cast<const char*>(amp) - data)
                                                : chunk_size_;
                    amp_known_ = true;
                }
                const std::size_t stop = std::min(amp_index_, limit);
                const void* lt = std::memchr(data + pos_, '<', stop - pos_);
                if (lt != nullptr) {
                    pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - data);
                    return Scan::Done;
                }
                pos_ = stop;
                return stop < limit ? Scan::Done : Scan::NeedMore;
            }
            case State::Reference:
                while (pos_ < limit) {
                    const char c = data[pos_];
                    if (c == ';') {
                        if (name_size_ == 0) return fail(kBadAmpersand, event_start_);
                        ++pos_;
                        return Scan::Done;
                    }
                    if (in(kReferenceStop, c)) return fail(kBadAmpersand, event_start_);
                    ++pos_;
                    ++name_size_;
                }
                return Scan::NeedMore;
            case State::MarkupOpen: {
                if (pos_ >= limit) return Scan::NeedMore;
                const char c = data[pos_];
                if (c == '/') {
                    ++pos_;
                    begin_kind(EventKind::EndTag);
                    state_ = State::EndName;
                } else if (c == '?') {
                    ++pos_;
                    kind_ = EventKind::ProcessingInstruction;
                    constexpr EventKinds both = event_kinds(EventKind::Declaration, EventKind::ProcessingInstruction);
                    const bool may_declare = settings_.detect_encoding && !encoding_fixed_ && event_start_ == body_start_;
                    if ((settings_.discard & both) == both && !may_declare) begin_kind(EventKind::ProcessingInstruction);
                    state_ = State::PiTarget;
                } else if (c == '!') {
                    ++pos_;
                    state_ = State::BangOpen;
                } else if (in(kNoNameStart, c)) {
                    return fail("missing element name", event_start_);
                } else {
                    begin_kind(EventKind::StartTag);
                    state_ = State::StartName;
                }
                continue;
            }
            case State::BangOpen: {
                if (pos_ >= limit) return Scan::NeedMore;
                const char c = data[pos_];
                if (c == '-') {
                    literal_ = "-";
                    kind_ = EventKind::Comment;
                } else if (c == '[') {
                    literal_ = "CDATA[";
                    kind_ = EventKind::Cdata;
                } else if (c == 'D') {
                    literal_ = "OCTYPE";
                    kind_ = EventKind::Doctype;
                } else {
                    return fail("malformed markup declaration", event_start_);
                }
                ++pos_;
                state_ = State::Literal;
                continue;
            }
            case State::Literal:
                while (!literal_.empty()) {
                    if (pos_ >= limit) return Scan::NeedMore;
                    if (data[pos_] != literal_.front()) return fail("malformed markup declaration", event_start_);
                    ++pos_;
                    literal_.remove_prefix(1);
                }
                begin_kind(kind_);
                marker_ = 0;
                state_ = kind_ == EventKind::Comment ? State::Comment
                         : kind_ == EventKind::Cdata ? State::Cdata
                                                     : State::Doctype;
                continue;
            case State::StartName:
                while (pos_ < limit && !in(kStartNameStop, data[pos_])) {
                    ++pos_;
                    ++name_size_;
                }
                if (pos_ >= limit) return Scan::NeedMore;
                state_ = State::StartRest;
                marker_ = 0;
                continue;
            case State::StartRest:
                while (pos_ < limit) {
                    if (marker_ != 0) {
                        const void* quote = std::memchr(data + pos_, static_cast<int>(marker_), limit - pos_);
                        if (quote == nullptr) {
                            pos_ = limit;
                            return Scan::NeedMore;
                        }
                        pos_ = static_cast<std::size_t>(static_cast<const char*>(quote) - data) + 1;
                        marker_ = 0;
                        continue;
                    }
                    const char c = data[pos_];
                    if (!in(kTagStop, c)) {
                        ++pos_;
                        continue;
                    }
                    if (c == '>') {
                        const char before = pos_ > segment_start_ ? data[pos_ - 1] : previous_byte_;
                        kind_ = before == '/' ? EventKind::EmptyTag : EventKind::StartTag;
                        ++pos_;
                        return Scan::Done;
                    }
                    marker_ = static_cast<unsigned char>(c);
                    ++pos_;
                }
                return Scan::NeedMore;
            case State::EndName:
                while (pos_ < limit && !in(kEndNameStop, data[pos_])) {
                    ++pos_;
                    ++name_size_;
                }
                if (pos_ >= limit) return Scan::NeedMore;
                if (name_size_ == 0) return fail("malformed end tag", event_start_);
                state_ = State::EndRest;
                continue;
            case State::EndRest:
                while (pos_ < limit && is_space(data[pos_])) ++pos_;
                if (pos_ >= limit) return Scan::NeedMore;
                if (data[pos_] != '>') return fail("malformed end tag", event_start_);
                ++pos_;
                return Scan::Done;
            case State::Comment:
                while (pos_ < limit) {
                    if (marker_ == 0) {
                        const void* dash = std::memchr(data + pos_, '-', limit - pos_);
                        if (dash == nullptr) {
                            pos_ = limit;
                            return Scan::NeedMore;
                        }
                        pos_ = static_cast<std::size_t>(static_cast<const char*>(dash) - data) + 1;
                        marker_ = 1;
                        continue;
                    }
                    const char c = data[pos_];
                    if (marker_ == 1) {
                        marker_ = c == '-' ? 2 : 0;
                        ++pos_;
                        continue;
                    }
                    if (c == '>') {
                        ++pos_;
                        return Scan::Done;
                    }
                    if (settings_.check_comments) {
                        return fail("\"--\" inside a comment", chunk_base_ + pos_ - 2);
                    }
                    if (c != '-') marker_ = 0;
                    ++pos_;
                }
                return Scan::NeedMore;
            case State::Cdata:
                while (pos_ < limit) {
                    if (marker_ == 0) {
                        const void* bracket = std::memchr(data + pos_, ']', limit - pos_);
                        if (bracket == nullptr) {
                            pos_ = limit;
                            return Scan::NeedMore;
                        }
                        pos_ = static_cast<std::size_t>(static_cast<const char*>(bracket) - data) + 1;
                        marker_ = 1;
                        continue;
                    }
                    const char c = data[pos_++];
                    if (c == ']') {
                        marker_ = 2;
                    } else if (c == '>' && marker_ == 2) {
                        return Scan::Done;
                    } else {
                        marker_ = 0;
                    }
                }
                return Scan::NeedMore;
            case State::PiTarget:
                while (pos_ < limit) {
                    const char c = data[pos_];
                    if (is_space(c) || c == '?') {
                        if (name_size_ == 0) return fail("missing processing instruction target", event_start_);
                        const bool declaration = name_size_ == 3 && marker_ == 3;
                        if (!discarding_) {
                            begin_kind(declaration ? EventKind::Declaration : EventKind::ProcessingInstruction);
                        } else {
                            kind_ = declaration ? EventKind::Declaration : EventKind::ProcessingInstruction;
                        }
                        marker_ = 0;
                        state_ = State::PiBody;
                        break;
                    }
                    if (name_size_ < 3 && marker_ == name_size_ && c == "xml"[name_size_]) ++marker_;
                    ++pos_;
                    ++name_size_;
                }
                if (state_ == State::PiTarget) return Scan::NeedMore;
                continue;
            case State::PiBody:
                while (pos_ < limit) {
                    if (marker_ == 0) {
                        const void* question = std::memchr(data + pos_, '?', limit - pos_);
                        if (question == nullptr) {
                            pos_ = limit;
                            return Scan::NeedMore;
                        }
                        pos_ = static_cast<std::size_t>(static_cast<const char*>(question) - data) + 1;
                        marker_ = 1;
                        continue;
                    }
                    const char c = data[pos_++];
                    if (c == '>') return Scan::Done;
                    if (c != '?') marker_ = 0;
                }
                return Scan::NeedMore;
            case State::Doctype:
                while (pos_ < limit) {
                    const char c = data[pos_];
                    switch (marker_) {
                        case kOutside:
                            if (c == '"') marker_ = kOutsideDouble;
                            else if (c == '\'') marker_ = kOutsideSingle;
                            else if (c == '[') marker_ = kSubset;
                            else if (c == '>') {
                                ++pos_;
                                return Scan::Done;
                            }
                            break;
                        case kOutsideDouble:
                            if (c == '"') marker_ = kOutside;
                            break;
                        case kOutsideSingle:
                            if (c == '\'') marker_ = kOutside;
                            break;
                        case kSubset:
                            if (c == '"') marker_ = kSubsetDouble;
                            else if (c == '\'') marker_ = kSubsetSingle;
                            else if (c == '<') marker_ = kSubsetLt;
                            else if (c == ']') marker_ = kOutside;
                            break;
                        case kSubsetDouble:
                            if (c == '"') marker_ = kSubset;
                            break;
                        case kSubsetSingle:
                            if (c == '\'') marker_ = kSubset;
                            break;
                        case kSubsetLt:
                            if (c == '!') marker_ = kSubsetLtBang;
                            else if (c == '?') marker_ = kSubsetPi;
                            else {
                                marker_ = kSubset;
                                continue;  // the byte is read again inside the subset
                            }
                            break;
                        case kSubsetLtBang:
                            if (c != '-') {
                                marker_ = kSubset;
                                continue;
                            }
                            marker_ = kSubsetLtBangDash;
                            break;
                        case kSubsetLtBangDash:
                            if (c != '-') {
                                marker_ = kSubset;
                                continue;
                            }
                            marker_ = kSubsetComment;
                            break;
                        case kSubsetComment:
                            if (c == '-') marker_ = kSubsetCommentDash;
                            break;
                        case kSubsetCommentDash:
                            marker_ = c == '-' ? kSubsetCommentDashes : kSubsetComment;
                            break;
                        case kSubsetCommentDashes:
                            if (c == '>') marker_ = kSubset;
                            else if (c != '-') marker_ = kSubsetComment;
                            break;
                        case kSubsetPi:
                            if (c == '?') marker_ = kSubsetPiQuestion;
                            break;
                        case kSubsetPiQuestion:
                            if (c == '>') marker_ = kSubset;
                            else if (c != '?') marker_ = kSubsetPi;
                            break;
                    }
                    ++pos_;
                }
                return Scan::NeedMore;
        }
    }
}

Tokenizer::Scan Tokenizer::at_end_of_input() {
    switch (state_) {
        case State::Text: return Scan::Done;
        case State::Reference: return fail(kBadAmpersand, event_start_);
        case State::MarkupOpen:
        case State::BangOpen:
        case State::Literal: return fail(unterminated_construct(kind_, false), event_start_);
        default: return fail(unterminated_construct(kind_, true), event_start_);
    }
}

std::string_view Tokenizer::normalize_line_ends(std::string_view content) {
    const void* cr = std::memchr(content.data(), '\r', content.size());
    if (cr == nullptr) return content;
    content_buffer_.clear();
    content_buffer_.reserve(content.size());
    std::size_t i = static_cast<std::size_t>(static_cast<const char*>(cr) - content.data());
    content_buffer_.append(content.data(), i);
    while (i < content.size()) {
        const char c = content[i++];
        if (c != '\r') {
            content_buffer_.push_back(c);
            continue;
        }
        content_buffer_.push_back('\n');
        if (i < content.size() && content[i] == '\n') ++i;
    }
    return content_buffer_;
}

std::expected<Event, XmlError> Tokenizer::next() {
    if (error_) return std::unexpected(*error_);
    auto failed = [this](XmlError error) -> std::unexpected<XmlError> {
        error_ = std::move(error);
        return std::unexpected(*error_);
    };
    if (!primed_) {
        if (auto primed = prime(); !primed) return failed(std::move(primed.error()));
    }
    if (!finished_ && pos_ == chunk_size_) {
        auto more = refill();
        if (!more) return failed(XmlError{more.error().text()});
        if (!*more) finished_ = true;
    }
    if (finished_) {
        Event end;
        end.start = end.end = position();
        return end;
    }

    event_start_ = position();
    segment_start_ = pos_;
    spanning_ = false;
    discarding_ = false;
    marker_ = 0;
    name_size_ = 0;
    event_buffer_.clear();
    const char first = chunk_[pos_];
    if (first == '<') {
        ++pos_;
        kind_ = EventKind::StartTag;
        state_ = State::MarkupOpen;
    } else if (first == '&') {
        ++pos_;
        begin_kind(EventKind::Reference);
        state_ = State::Reference;
    } else {
        begin_kind(EventKind::Text);
        state_ = State::Text;
    }

    for (;;) {
        std::size_t limit = chunk_size_;
        if (budget_ < kNoLimit - event_start_ - 1) {
            // One byte past the budget: text needs to see the "<" that ends it.
            const std::uint64_t allowed_end = event_start_ + budget_ + 1;
            if (allowed_end < chunk_base_ + chunk_size_) limit = static_cast<std::size_t>(allowed_end - chunk_base_);
        }
        const Scan scan = run(limit);
        if (scan == Scan::Done) break;
        if (scan == Scan::Failed) return std::unexpected(*error_);
        if (position() - event_start_ > budget_) return failed(XmlError{std::string(kEventBudgetExceeded)});
        if (!discarding_) event_buffer_.append(chunk_ + segment_start_, pos_ - segment_start_);
        if (pos_ > segment_start_) previous_byte_ = chunk_[pos_ - 1];
        spanning_ = true;
        auto more = refill();
        if (!more) return failed(XmlError{more.error().text()});
        segment_start_ = 0;
        if (!*more) {
            if (at_end_of_input() == Scan::Failed) return std::unexpected(*error_);
            break;
        }
    }
    return finish_event();
}

std::expected<Event, XmlError> Tokenizer::finish_event() {
    auto failed = [this](XmlError error) -> std::unexpected<XmlError> {
        error_ = std::move(error);
        return std::unexpected(*error_);
    };
    Event event;
    event.kind = kind_;
    event.start = event_start_;
    event.end = position();
    if (event.end - event.start > budget_) return failed(XmlError{std::string(kEventBudgetExceeded)});
    if (discarding_) {
        event.discarded = true;
        return event;
    }
    std::string_view raw;
    if (spanning_) {
        event_buffer_.append(chunk_ + segment_start_, pos_ - segment_start_);
        raw = event_buffer_;
    } else {
        raw = std::string_view(chunk_ + segment_start_, pos_ - segment_start_);
    }
    event.raw = raw;
    const std::size_t size = raw.size();
    switch (kind_) {
        case EventKind::StartTag:
        case EventKind::EmptyTag: {
            event.name = raw.substr(1, name_size_);
            const std::size_t attributes_start = 1 + name_size_;
            const std::size_t attributes_end = size - (kind_ == EventKind::EmptyTag ? 2 : 1);
            event.attribute_text = raw.substr(attributes_start, attributes_end - attributes_start);
            event.attribute_position = event_start_ + attributes_start;
            if (kind_ == EventKind::StartTag) {
                if (open_ends_.size() >= settings_.max_depth) {
                    return failed(xml_error_at("element nesting exceeds " + std::to_string(settings_.max_depth) +
                                                   " levels",
                                               event_start_));
                }
                open_names_.append(event.name);
                open_ends_.push_back(open_names_.size());
            }
            event.content = event.name;
            return event;
        }
        case EventKind::EndTag: {
            event.name = raw.substr(2, name_size_);
            event.content = event.name;
            if (!open_ends_.empty()) {
                open_ends_.pop_back();
                const std::size_t begin = open_ends_.empty() ? 0 : open_ends_.back();
                if (std::string_view(open_names_).substr(begin) != event.name) {
                    return failed(xml_error_at("mismatched end tag", event_start_));
                }
                open_names_.resize(begin);
            }
            return event;
        }
        case EventKind::Text: event.content = normalize_line_ends(raw); return event;
        case EventKind::Reference:
            event.name = event.content = raw.substr(1, size - 2);
            return event;
        case EventKind::Comment: event.content = normalize_line_ends(raw.substr(4, size - 7)); return event;
        case EventKind::Cdata: event.content = normalize_line_ends(raw.substr(9, size - 12)); return event;
        case EventKind::Doctype: event.content = normalize_line_ends(raw.substr(9, size - 10)); return event;
        case EventKind::ProcessingInstruction:
            event.name = raw.substr(2, name_size_);
            event.content = normalize_line_ends(raw.substr(2, size - 4));
            return event;
        case EventKind::Declaration:
            event.name = raw.substr(2, 3);
            event.content = normalize_line_ends(raw.substr(5, size - 7));
            if (settings_.detect_encoding && !encoding_fixed_ && event_start_ == body_start_) {
                if (auto applied = apply_declaration(event); !applied) return failed(std::move(applied.error()));
            }
            return event;
        case EventKind::EndOfInput: break;
    }
    return event;
}

std::expected<void, XmlError> Tokenizer::apply_declaration(const Event& event) {
    encoding_fixed_ = true;
    AttributeIterator pseudo(event.content, event.start + 5);
    std::optional<std::string_view> label;
    for (;;) {
        auto attribute = pseudo.next();
        if (!attribute || !*attribute) break;  // a malformed declaration names no encoding
        if ((*attribute)->name == "encoding") {
            label = (*attribute)->value;
            break;
        }
    }
    if (!label) return {};
    const Encoding* declared = encoding_for_label(*label);
    // An unknown label leaves UTF-8; a UTF-16 label on a document read as
    // single bytes means UTF-8 too.
    if (declared == nullptr || declared->form == EncodingForm::Utf16Le || declared->form == EncodingForm::Utf16Be) {
        return {};
    }
    encoding_ = declared;
    if (declared->ascii_compatible()) {
        decoder_ = TextDecoder(*declared);
        return {};
    }
    // The rest of the input is transcoded: the bytes left in this chunk first.
    const std::span<const char> pending(chunk_ + pos_, chunk_size_ - pos_);
    source_ = std::make_unique<TranscodingSource>(*declared, std::move(source_), pending, position());
    source_done_ = false;
    chunk_size_ = pos_;
    return {};
}

}  // namespace zarno::xml
