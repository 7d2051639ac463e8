/*
 * Splits XML bytes into events such as tags, text, references and comments, whose views point into
 * the current chunk or into a buffer of the tokenizer. next() lets before_event() handle the first
 * read, refills and the end of input, then tries to read a whole text, reference or tag in one
 * pass. Whatever that pass cannot settle goes to scan_event(), which drives the resumable run()
 * across chunks, and finish_event() cuts the bytes into fields. Both ways match names through
 * open_element() and close_element(). An error stays in error_ and is returned again by later
 * calls.
 */
#include "xml/xml_tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "xml/byte_scan.hpp"
#include "xml/xml_transcoding.hpp"

namespace zarno::xml {

// Where run() resumes within an event. Together with marker_, name_size_, literal_ and
// previous_byte_ it carries the scan over a chunk border, so an event may be cut between any two
// bytes.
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
    // Has to be the value 0, because the Literal state enters the doctype scan with marker 0.
    kOutside,
    kOutsideDouble,
    kOutsideSingle,
    kSubset,
    kSubsetDouble,
    kSubsetSingle,
    // After "<" in the subset only "<!--" and "<?" matter: quotes and brackets inside a comment or
    // instruction must not count.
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

// Builds a lookup table, so that testing a byte takes one load however many members there are. The
// cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
constexpr ByteClass make_class(std::string_view members) {
    ByteClass table{};
    for (const char c : members) table[static_cast<unsigned char>(c)] = true;
    return table;
}

// Bytes that end a tag name, the scan of a tag's attributes, or a reference name.
constexpr ByteClass kStartNameStop = make_class(" \t\n\r/>");
// There is no "/" here, unlike in a start tag: "</a/>" gives the name "a/", which then does not
// match an open "a".
constexpr ByteClass kEndNameStop = make_class(" \t\n\r>");
// Of these only ";" completes a reference. Meeting another one first shows a bare "&", as in "a &
// b".
constexpr ByteClass kReferenceStop = make_class(" \t\n\r<>&\"';");
// Bytes that cannot begin an element name after "<".
constexpr ByteClass kNoNameStart = make_class(" \t\n\r<>=\"'&");

bool in(const ByteClass& table, char c) noexcept { return table[static_cast<unsigned char>(c)]; }

// markup_known is false while the bytes read do not yet settle the construct. After "<!-" kind_
// already says Comment, but a comment has not begun, so the general message is used.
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

// The names are string literals, so the returned view stays valid for the whole run of the
// program.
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

// Reads nothing: the first call of next() does, so a read failure shows up there. UTF-8 stands
// until a byte order mark or a declaration says otherwise.
Tokenizer::Tokenizer(std::unique_ptr<ChunkSource> source, TokenizerSettings settings)
    : source_(std::move(source)), settings_(settings), encoding_(&utf8_encoding()) {}

Tokenizer::~Tokenizer() = default;

// Releases the storage that a large event left behind. clear() would keep the capacity, so each
// string is swapped with an empty temporary. The last event's views may point into these buffers
// and must no longer be in use.
void Tokenizer::trim_buffers(std::size_t above) {
    if (event_buffer_.capacity() > above) std::string().swap(event_buffer_);
    if (content_buffer_.capacity() > above) std::string().swap(content_buffer_);
}

// Replaces a used-up chunk by the next one and returns whether there is one. The old chunk's bytes
// may be overwritten by this, so whatever is still needed of them has to be copied first.
io::Result<bool> Tokenizer::refill() {
    // chunk_base_ is the input offset of the chunk's first byte: after chunks of 100 and 50 bytes
    // it is 150.
    chunk_base_ += chunk_size_;
    pos_ = 0;
    // The chunk is emptied before anything can end or fail, so pos_ equals chunk_size_ afterwards
    // and next() goes through before_event().
    chunk_ = nullptr;
    chunk_size_ = 0;
    if (source_done_) return false;
    // Reaching input_limit counts as a normal end of input, not as an error, and the source is not
    // asked again.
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
    // The check above keeps the subtraction from wrapping. With a limit of 100 and a base of 90, a
    // chunk of 64 bytes is cut to 10. The minimum is taken in 64 bits, before the narrowing.
    chunk_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), settings_.input_limit - chunk_base_));
    return true;
}

// Runs once, before the first event. It looks at the first bytes for a byte order mark or for "<?"
// in UTF-16, and for UTF-16 puts a transcoding source in front of the original one. Without
// detect_encoding it reads nothing.
std::expected<void, XmlError> Tokenizer::prime() {
    primed_ = true;
    if (!settings_.detect_encoding) return {};
    auto first = refill();
    if (!first) return std::unexpected(XmlError{first.error().text()});
    if (*first && chunk_size_ < 4) {
        // A mark is decided on four bytes: gather them over small chunks.
        stash_.assign(chunk_, chunk_size_);
        // Each chunk is copied, as the source may reuse its memory on the next call. The second
        // condition ends the loop under a limit below four: with input_limit 2 it stops at two
        // bytes.
        while (stash_.size() < 4 && stash_.size() < settings_.input_limit) {
            auto chunk = source_->next_chunk();
            if (!chunk) return std::unexpected(XmlError{chunk.error().text()});
            if (chunk->empty()) {
                source_done_ = true;
                break;
            }
            stash_.append(chunk->data(), std::min<std::uint64_t>(chunk->size(), settings_.input_limit - stash_.size()));
        }
        // From here the chunk is a view of stash_, which must not change while it is scanned.
        chunk_ = stash_.data();
        chunk_size_ = stash_.size();
    }
    // Where char is signed, a byte such as 0xEF would be negative and not equal the unsigned value
    // it is compared with.
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk_);
    auto starts_with = [&](std::initializer_list<unsigned char> prefix) {
        return chunk_size_ >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes);
    };
    const Encoding* transcoded = nullptr;
    std::size_t skip = 0;
    if (starts_with({0xEF, 0xBB, 0xBF})) {
        // The UTF-8 mark is stepped over, so the first event starts at offset 3. It also settles
        // the encoding: a declaration after it is still delivered, but its label is not applied.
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
        // Without a mark, "<?" in UTF-16 gives the byte order away. These bytes belong to the
        // document, so skip stays 0 and they are transcoded too.
        transcoded = &utf16le_encoding();
    } else if (starts_with({0x00, 0x3C, 0x00, 0x3F})) {
        transcoded = &utf16be_encoding();
    }
    if (transcoded != nullptr) {
        const std::span<const char> pending(chunk_ + skip, chunk_size_ - skip);
        // The original source will not deliver the bytes already read a second time, so they are
        // handed over as pending, less the mark. The new source takes ownership of the original
        // one.
        source_ = std::make_unique<TranscodingSource>(*transcoded, std::move(source_), pending, skip);
        // A short input may have ended while the four bytes were gathered, yet the new source
        // still has those bytes to deliver.
        source_done_ = false;
        encoding_ = transcoded;
        encoding_fixed_ = true;
        chunk_ = nullptr;
        chunk_size_ = 0;
        // The chunk is now empty, so before_event() goes on to refill from the new source.
        // Positions count the bytes that source delivers, from 0.
        chunk_base_ = 0;
    }
    return {};
}

// Settles the kind of the current event and whether its bytes are kept. A declaration that may
// still decide the encoding is kept even when declarations are discarded, because finish_event()
// has to read its label.
void Tokenizer::begin_kind(EventKind kind) {
    kind_ = kind;
    const bool encoding_declaration = kind == EventKind::Declaration && settings_.detect_encoding &&
                                      !encoding_fixed_ && event_start_ == body_start_;
    // The mask makes tag bits in settings_.discard have no effect.
    if ((settings_.discard & kDiscardable & event_kinds(kind)) != 0 && !encoding_declaration) {
        discarding_ = true;
        // Drops bytes saved before the kind was known, such as a "<!-" at the end of the previous
        // chunk.
        event_buffer_.clear();
    }
}

// Returns Failed so that a state can record the error and leave in one statement. Most states pass
// event_start_, so the error points at the start of the event and not at the byte that broke it.
Tokenizer::Scan Tokenizer::fail(std::string_view what, std::uint64_t position) {
    error_ = xml_error_at(what, position);
    return Scan::Failed;
}

// Scans from pos_ up to limit. Done means the event is complete and pos_ stands just past it;
// NeedMore means that limit was reached and the same state goes on in the next chunk; Failed means
// that error_ is set.
Tokenizer::Scan Tokenizer::run(std::size_t limit) {
    const char* const data = chunk_;
    // The scan state lives in locals and is written back on the way out:
    // the scanned bytes could alias the members, which would otherwise be
    // stored and reloaded at every byte.
    std::size_t p = pos_;
    std::uint64_t name = name_size_;
    std::uint64_t marker = marker_;
    auto leave = [&](Scan scan) {
        pos_ = p;
        name_size_ = name;
        marker_ = marker;
        return scan;
    };
    // Searches from the current p, and gives limit when the byte does not occur.
    auto find = [&](char c) -> std::size_t { return static_cast<std::size_t>(find_byte(data + p, data + limit, c) - data); };
    for (;;) {
        switch (state_) {
            case State::Text: {
                const char* const end = data + limit;
                // One CR is enough to know that the line ends need work, so after the first the
                // search no longer stops at them.
                const char* stop = text_has_cr_ ? find_first_of_bytes<'<', '&'>(data + p, end)
                                                : find_first_of_bytes<'<', '&', '\r'>(data + p, end);
                if (stop < end && *stop == '\r') {
                    text_has_cr_ = true;
                    stop = find_first_of_bytes<'<', '&'>(stop + 1, end);
                }
                p = static_cast<std::size_t>(stop - data);
                // The "<" or "&" that ends the text is left for the next event. At limit the text
                // may still go on, so more input is asked for; at_end_of_input() accepts it if
                // there is none.
                return leave(p < limit ? Scan::Done : Scan::NeedMore);
            }
            case State::Reference:
                while (p < limit) {
                    const char c = data[p];
                    if (c == ';') {
                        // Refuses "&;". name counts the bytes after "&", so "&amp;" reaches ";"
                        // with 3.
                        if (name == 0) return leave(fail(kBadAmpersand, event_start_));
                        ++p;
                        return leave(Scan::Done);
                    }
                    if (in(kReferenceStop, c)) return leave(fail(kBadAmpersand, event_start_));
                    ++p;
                    ++name;
                }
                return leave(Scan::NeedMore);
            case State::MarkupOpen: {
                if (p >= limit) return leave(Scan::NeedMore);
                const char c = data[p];
                if (c == '/') {
                    ++p;
                    begin_kind(EventKind::EndTag);
                    state_ = State::EndName;
                } else if (c == '?') {
                    ++p;
                    // Provisional: whether this is the XML declaration is known once the target
                    // has ended.
                    kind_ = EventKind::ProcessingInstruction;
                    constexpr EventKinds both = event_kinds(EventKind::Declaration, EventKind::ProcessingInstruction);
                    const bool may_declare = settings_.detect_encoding && !encoding_fixed_ && event_start_ == body_start_;
                    // When both kinds are discarded the target need not be awaited, and its bytes
                    // are not saved. A declaration that may name the encoding is excepted.
                    if ((settings_.discard & both) == both && !may_declare) begin_kind(EventKind::ProcessingInstruction);
                    state_ = State::PiTarget;
                } else if (c == '!') {
                    ++p;
                    state_ = State::BangOpen;
                } else if (in(kNoNameStart, c)) {
                    // A bare "<" in text, as in "1 < 2", ends up here.
                    return leave(fail("missing element name", event_start_));
                } else {
                    // An empty-element tag starts out as StartTag too; the "/" before its ">"
                    // decides later.
                    begin_kind(EventKind::StartTag);
                    state_ = State::StartName;
                }
                continue;
            }
            case State::BangOpen: {
                if (p >= limit) return leave(Scan::NeedMore);
                const char c = data[p];
                if (c == '-') {
                    // literal_ holds what is still due after the byte in hand: one dash of "<!--"
                    // has been seen, one is missing.
                    literal_ = "-";
                    kind_ = EventKind::Comment;
                } else if (c == '[') {
                    literal_ = "CDATA[";
                    kind_ = EventKind::Cdata;
                } else if (c == 'D') {
                    literal_ = "OCTYPE";
                    kind_ = EventKind::Doctype;
                } else {
                    return leave(fail("malformed markup declaration", event_start_));
                }
                ++p;
                state_ = State::Literal;
                continue;
            }
            // Matches byte by byte, so that the literal may be cut by a chunk border. After
            // "<![CD" literal_ holds "ATA[", and the next chunk goes on from there.
            case State::Literal:
                while (!literal_.empty()) {
                    if (p >= limit) return leave(Scan::NeedMore);
                    if (data[p] != literal_.front()) return leave(fail("malformed markup declaration", event_start_));
                    ++p;
                    literal_.remove_prefix(1);
                }
                // Now that the whole literal has matched, the kind is certain and discarding may
                // start.
                begin_kind(kind_);
                // Zero means no dash or bracket seen. The dashes of "<!--" therefore do not count
                // towards the end, and "<!-->" does not close the comment it opens.
                marker = 0;
                state_ = kind_ == EventKind::Comment ? State::Comment
                         : kind_ == EventKind::Cdata ? State::Cdata
                                                     : State::Doctype;
                continue;
            case State::StartName: {
                const std::size_t begin = p;
                while (p < limit && !in(kStartNameStop, data[p])) ++p;
                // Adds up over chunks: "<ab" and "cd>" give 2 and then 4. The byte that stopped
                // the name is not consumed, since it may be the ">" or "/" that StartRest needs.
                name += p - begin;
                if (p >= limit) return leave(Scan::NeedMore);
                state_ = State::StartRest;
                marker = 0;
                continue;
            }
            case State::StartRest:
                while (p < limit) {
                    // Inside a quoted value only the same quote matters, so neither the ">" nor
                    // the apostrophe in "it's > 1" ends anything.
                    if (marker != 0) {
                        const std::size_t quote = find(static_cast<char>(marker));
                        if (quote == limit) {
                            p = limit;
                            return leave(Scan::NeedMore);
                        }
                        p = quote + 1;
                        marker = 0;
                        continue;
                    }
                    p = static_cast<std::size_t>(find_first_of_bytes<'>', '"', '\''>(data + p, data + limit) - data);
                    if (p >= limit) break;
                    const char c = data[p];
                    if (c == '>') {
                        // The "/" may have been the last byte of the previous chunk, as when "<a/"
                        // and ">" arrive apart. Then p equals segment_start_ and previous_byte_
                        // supplies it.
                        const char before = p > segment_start_ ? data[p - 1] : previous_byte_;
                        kind_ = before == '/' ? EventKind::EmptyTag : EventKind::StartTag;
                        ++p;
                        return leave(Scan::Done);
                    }
                    marker = static_cast<unsigned char>(c);
                    ++p;
                }
                return leave(Scan::NeedMore);
            case State::EndName: {
                const std::size_t begin = p;
                while (p < limit && !in(kEndNameStop, data[p])) ++p;
                name += p - begin;
                if (p >= limit) return leave(Scan::NeedMore);
                // Refuses "</>" and "</ a>", where no name follows the slash directly.
                if (name == 0) return leave(fail("malformed end tag", event_start_));
                state_ = State::EndRest;
                continue;
            }
            case State::EndRest:
                while (p < limit && is_space(data[p])) ++p;
                if (p >= limit) return leave(Scan::NeedMore);
                // Nothing but white space may stand between the name and ">", so "</a b>" fails.
                if (data[p] != '>') return leave(fail("malformed end tag", event_start_));
                ++p;
                return leave(Scan::Done);
            case State::Comment:
                while (p < limit) {
                    // With no dash pending the scan jumps to the next one. marker then counts the
                    // dashes in a row.
                    if (marker == 0) {
                        const std::size_t dash = find('-');
                        if (dash == limit) {
                            p = limit;
                            return leave(Scan::NeedMore);
                        }
                        p = dash + 1;
                        marker = 1;
                        continue;
                    }
                    const char c = data[p];
                    if (marker == 1) {
                        // A lone dash, as in "a-b", is ordinary text and resets the count.
                        marker = c == '-' ? 2 : 0;
                        ++p;
                        continue;
                    }
                    if (c == '>') {
                        ++p;
                        return leave(Scan::Done);
                    }
                    if (settings_.check_comments) {
                        // "--->" still ends the comment, whose text then ends
                        // in one dash; any other "--" is refused where it starts.
                        if (c == '-' && marker == 2) {
                            marker = 3;
                            ++p;
                            continue;
                        }
                        // p is at the byte after the dashes, so subtracting their count gives the
                        // first one. In "<!--a--b-->" from offset 0, p is 7 and marker 2, which
                        // reports 5. The sum also holds when the dashes lie in an earlier chunk.
                        return leave(fail("\"--\" inside a comment", chunk_base_ + p - marker));
                    }
                    // Without check_comments a further dash leaves marker at 2, so "--->" closes
                    // the comment here as well.
                    if (c != '-') marker = 0;
                    ++p;
                }
                return leave(Scan::NeedMore);
            case State::Cdata:
                while (p < limit) {
                    if (marker == 0) {
                        const std::size_t bracket = find(']');
                        if (bracket == limit) {
                            p = limit;
                            return leave(Scan::NeedMore);
                        }
                        p = bracket + 1;
                        marker = 1;
                        continue;
                    }
                    const char c = data[p++];
                    if (c == ']') {
                        // A third "]" keeps the value 2, so "]]]>" ends the section and leaves one
                        // "]" in its content.
                        marker = 2;
                    } else if (c == '>' && marker == 2) {
                        return leave(Scan::Done);
                    } else {
                        marker = 0;
                    }
                }
                return leave(Scan::NeedMore);
            case State::PiTarget:
                while (p < limit) {
                    const char c = data[p];
                    if (is_space(c) || c == '?') {
                        if (name == 0) return leave(fail("missing processing instruction target", event_start_));
                        // Both tests are needed: "xml-stylesheet" also matches three bytes, but
                        // its name is 14 long. Case counts, so "XML" makes a plain processing
                        // instruction.
                        const bool declaration = name == 3 && marker == 3;
                        if (!discarding_) {
                            begin_kind(declaration ? EventKind::Declaration : EventKind::ProcessingInstruction);
                        } else {
                            kind_ = declaration ? EventKind::Declaration : EventKind::ProcessingInstruction;
                        }
                        marker = 0;
                        state_ = State::PiBody;
                        // The byte is left unread, because a "?" here may already begin the
                        // closing "?>", as in "<?a?>".
                        break;
                    }
                    // marker grows in step with name only while every byte so far has matched, so
                    // "axml" stays at 0.
                    if (name < 3 && marker == name && c == "xml"[name]) ++marker;
                    ++p;
                    ++name;
                }
                // Tells the two ways out of the loop apart: a finished target has changed state_,
                // running out of bytes has not.
                if (state_ == State::PiTarget) return leave(Scan::NeedMore);
                continue;
            case State::PiBody:
                while (p < limit) {
                    if (marker == 0) {
                        const std::size_t question = find('?');
                        if (question == limit) {
                            p = limit;
                            return leave(Scan::NeedMore);
                        }
                        p = question + 1;
                        marker = 1;
                        continue;
                    }
                    const char c = data[p++];
                    if (c == '>') return leave(Scan::Done);
                    if (c != '?') marker = 0;
                }
                return leave(Scan::NeedMore);
            // Finds the ">" that ends the doctype, passing over those in quoted literals and in
            // the internal subset between "[" and "]". Declarations in the subset are not parsed;
            // their bytes just pass by.
            case State::Doctype:
                while (p < limit) {
                    const char c = data[p];
                    switch (marker) {
                        case kOutside:
                            if (c == '"') marker = kOutsideDouble;
                            else if (c == '\'') marker = kOutsideSingle;
                            else if (c == '[') marker = kSubset;
                            else if (c == '>') {
                                ++p;
                                return leave(Scan::Done);
                            }
                            break;
                        case kOutsideDouble:
                            if (c == '"') marker = kOutside;
                            break;
                        case kOutsideSingle:
                            if (c == '\'') marker = kOutside;
                            break;
                        case kSubset:
                            if (c == '"') marker = kSubsetDouble;
                            else if (c == '\'') marker = kSubsetSingle;
                            else if (c == '<') marker = kSubsetLt;
                            else if (c == ']') marker = kOutside;
                            break;
                        case kSubsetDouble:
                            if (c == '"') marker = kSubset;
                            break;
                        case kSubsetSingle:
                            if (c == '\'') marker = kSubset;
                            break;
                        case kSubsetLt:
                            if (c == '!') marker = kSubsetLtBang;
                            else if (c == '?') marker = kSubsetPi;
                            else {
                                marker = kSubset;
                                continue;  // the byte is read again inside the subset
                            }
                            break;
                        case kSubsetLtBang:
                            // Not a comment: in "<!ENTITY" the "E" is read again as plain subset
                            // text. Rereading matters when the byte is a quote, "<" or "]", which
                            // would otherwise be missed.
                            if (c != '-') {
                                marker = kSubset;
                                continue;
                            }
                            marker = kSubsetLtBangDash;
                            break;
                        case kSubsetLtBangDash:
                            if (c != '-') {
                                marker = kSubset;
                                continue;
                            }
                            marker = kSubsetComment;
                            break;
                        // An apostrophe in a comment, as in "don't", must not open a literal, so
                        // quotes are ignored until "-->".
                        case kSubsetComment:
                            if (c == '-') marker = kSubsetCommentDash;
                            break;
                        case kSubsetCommentDash:
                            marker = c == '-' ? kSubsetCommentDashes : kSubsetComment;
                            break;
                        case kSubsetCommentDashes:
                            // Further dashes stay in this state, so "--->" closes the comment too.
                            if (c == '>') marker = kSubset;
                            else if (c != '-') marker = kSubsetComment;
                            break;
                        case kSubsetPi:
                            if (c == '?') marker = kSubsetPiQuestion;
                            break;
                        case kSubsetPiQuestion:
                            if (c == '>') marker = kSubset;
                            else if (c != '?') marker = kSubsetPi;
                            break;
                    }
                    ++p;
                }
                return leave(Scan::NeedMore);
        }
    }
}

// Decides what it means that the input ended within an event: text is complete, anything else is
// an error at the start of the event. In the three states named together kind_ is still
// provisional, hence the general message.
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

// Makes CR LF and a lone CR into one LF: "a\r\nb\rc" becomes "a\nb\nc". Content without a CR is
// returned as it is, with no copy; otherwise the result is a view of content_buffer_, which the
// next such conversion overwrites.
std::string_view Tokenizer::normalize_line_ends(std::string_view content) {
    const void* cr = std::memchr(content.data(), '\r', content.size());
    if (cr == nullptr) return content;
    content_buffer_.clear();
    // The result is not longer than the content, so this one reservation is enough.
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
        // Skips the LF of a CR LF pair. Both bytes are in sight even if a chunk border parted
        // them, since the event was joined before.
        if (i < content.size() && content[i] == '\n') ++i;
    }
    return content_buffer_;
}

namespace {

// The rare paths of opening and closing, out of line so that the common
// ones stay small.
[[gnu::noinline, gnu::cold]] bool refuse(std::optional<XmlError>& error, std::string_view what, std::uint64_t at) {
    error = xml_error_at(what, at);
    return false;
}

[[gnu::noinline, gnu::cold]] bool refuse_nesting(std::optional<XmlError>& error, std::size_t max_depth,
                                                 std::uint64_t at) {
    return refuse(error, "element nesting exceeds " + std::to_string(max_depth) + " levels", at);
}

// At least doubles the string, so that deeper nesting seldom reallocates. From 256 bytes, a need
// of 300 gives 512 and a need of 2000 gives 2000.
[[gnu::noinline, gnu::cold]] void grow(std::string& names, std::size_t size) {
    names.resize(std::max({size, 2 * names.size(), std::size_t{256}}));
}

}  // namespace

// Pushes a name on the stack of open elements. open_names_ holds the bytes and open_ends_ the
// offset where each name ends: with "a" and "bc" open they are "abc" and 1, 3. Fails once
// max_depth elements are open.
bool Tokenizer::open_element(std::string_view name) {
    const std::size_t depth = open_ends_.size();
    if (depth >= settings_.max_depth) [[unlikely]] return refuse_nesting(error_, settings_.max_depth, event_start_);
    // The names stand back to back at the start of the string, which only grows.
    const std::size_t begin = depth == 0 ? 0 : open_ends_.back();
    const std::size_t end = begin + name.size();
    // The string's size is room, not use; the last entry of open_ends_ tells how much is in use.
    if (end > open_names_.size()) [[unlikely]] grow(open_names_, end);
    // The name has to be copied, because the view points into memory that later chunks may
    // overwrite.
    copy_bytes(open_names_.data() + begin, name.data(), name.size());
    open_ends_.push_back(end);
    return true;
}

// Pops the innermost name and compares it with the end tag byte for byte. Its bytes stay in
// open_names_ until the next opened name overwrites them.
bool Tokenizer::close_element(std::string_view name) {
    if (open_ends_.empty()) return true;  // nothing open: the caller decides
    const std::size_t end = open_ends_.back();
    open_ends_.pop_back();
    const std::size_t begin = open_ends_.empty() ? 0 : open_ends_.back();
    // The lengths are compared first, so same_bytes() is given a size that holds for both names.
    // After a mismatch error_ ends the tokenizing, so the popped entry is not missed.
    if (end - begin != name.size() || !same_bytes(open_names_.data() + begin, name.data(), name.size())) [[unlikely]] {
        return refuse(error_, "mismatched end tag", event_start_);
    }
    return true;
}

// Returns the next event. Its views hold until the following call, which may refill the chunk or
// reuse the buffers.
std::expected<Event, XmlError> Tokenizer::next() {
    if (pos_ == chunk_size_ || error_) [[unlikely]] {
        if (std::optional<std::expected<Event, XmlError>> stop = before_event()) return std::move(*stop);
    }
    // Most events lie whole in the chunk they start in: text, references
    // and tags are read here in one pass. Everything else, and an event cut
    // by the chunk or the budget, goes through the general scan, which
    // starts over at the same byte.
    const char* const begin = chunk_ + pos_;
    const char* const end = chunk_ + chunk_size_;
    const std::uint64_t start = position();
    if (*begin == '<') {
        const char* const name = begin + 1;
        // The "<" is the chunk's last byte, so the kind of markup cannot be told yet.
        if (name == end) return scan_event();
        if (*name == '/') {
            const char* const name_end = find_first_of_bytes<' ', '\t', '\n', '\r', '>'>(name + 1, end);
            const char* close = name_end;
            while (close < end && is_space(*close)) ++close;
            // A cut, nameless or malformed end tag is not judged here. pos_ has not moved, and
            // scan_event() either completes the tag or words the error.
            if (close == end || *close != '>' || name_end == name + 1) return scan_event();
            const std::size_t size = static_cast<std::size_t>(close + 1 - begin);
            // Over the budget: the general scan reports it.
            if (size > budget_) return scan_event();
            const std::string_view tag_name(name + 1, static_cast<std::size_t>(name_end - name - 1));
            // close_element() and open_element() report errors at event_start_, so it has to be
            // set before they are called.
            event_start_ = start;
            pos_ += size;
            if (!close_element(tag_name)) return std::unexpected(*error_);
            return Event{EventKind::EndTag, start, start + size, false, std::string_view(begin, size), tag_name,
                         tag_name, {}, 0};
        }
        // Comments, CDATA, doctypes and instructions need the state machine, and a byte that
        // cannot begin a name gets its error there.
        if (in(kNoNameStart, *name) || *name == '?' || *name == '!') return scan_event();
        const char* const name_end = find_first_of_bytes<' ', '\t', '\n', '\r', '/', '>'>(name, end);
        const char* const close = find_tag_end(name_end, end);
        if (close == end) return scan_event();
        const std::size_t size = static_cast<std::size_t>(close + 1 - begin);
        if (size > budget_) return scan_event();
        // The byte before ">" lies inside the tag, since the checks above leave at least one byte
        // of name.
        const bool empty = close[-1] == '/';
        const std::string_view tag_name(name, static_cast<std::size_t>(name_end - name));
        // Runs from the end of the name to the closing ">" or "/>", leading space included: <a
        // b="1"/> gives six bytes, the space and b="1".
        const std::string_view attribute_text(name_end, static_cast<std::size_t>(close - (empty ? 1 : 0) - name_end));
        event_start_ = start;
        pos_ += size;
        // An empty element has no end tag to match, so it is not put on the stack and does not
        // count towards max_depth.
        if (!empty) {
            if (!open_element(tag_name)) return std::unexpected(*error_);
        }
        return Event{empty ? EventKind::EmptyTag : EventKind::StartTag, start, start + size, false,
                     std::string_view(begin, size), tag_name, tag_name, attribute_text,
                     start + static_cast<std::uint64_t>(name_end - begin)};
    }
    if (*begin == '&') {
        const char* close = begin + 1;
        while (close < end && !in(kReferenceStop, *close)) ++close;
        // Cut by the chunk, closed by something other than ";", or just "&;": the general scan
        // tells these apart.
        if (close == end || *close != ';' || close == begin + 1) return scan_event();
        const std::size_t size = static_cast<std::size_t>(close + 1 - begin);
        if (size > budget_) return scan_event();
        pos_ += size;
        if ((settings_.discard & event_kinds(EventKind::Reference)) != 0) {
            // A discarded event still has its kind and positions, but all its views are empty.
            return Event{EventKind::Reference, start, start + size, true, {}, {}, {}, {}, 0};
        }
        // Leaves out the "&" and the ";": "&#38;" gives "#38". The reference is not resolved here.
        const std::string_view name(begin + 1, size - 2);
        return Event{EventKind::Reference, start, start + size, false, std::string_view(begin, size), name, name, {},
                     0};
    }
    const char* const stop = find_first_of_bytes<'<', '&', '\r'>(begin, end);
    const std::size_t size = static_cast<std::size_t>(stop - begin);
    // Text that reaches the end of the chunk may go on in the next one, and text with a CR needs
    // its line ends converted, so neither can be returned as a plain view from here.
    if (stop == end || *stop == '\r' || size > budget_) return scan_event();
    pos_ += size;
    if ((settings_.discard & event_kinds(EventKind::Text)) != 0) {
        return Event{EventKind::Text, start, start + size, true, {}, {}, {}, {}, 0};
    }
    const std::string_view text(begin, size);
    return Event{EventKind::Text, start, start + size, false, text, text, {}, {}, 0};
}

// Handles what next() meets between chunks. It returns a result for an error or the end of input,
// and nothing when an event can be read; then there is at least one byte at pos_, which next()
// reads without a further check.
std::optional<std::expected<Event, XmlError>> Tokenizer::before_event() {
    if (error_) return std::unexpected(*error_);
    auto failed = [this](XmlError error) -> std::unexpected<XmlError> {
        error_ = std::move(error);
        return std::unexpected(*error_);
    };
    if (!primed_) {
        if (auto primed = prime(); !primed) return failed(std::move(primed.error()));
    }
    // Tested after priming, because prime() may leave the chunk used up: when it held just a byte
    // order mark, or when a new source was put in front.
    if (!finished_ && pos_ == chunk_size_) {
        auto more = refill();
        if (!more) return failed(XmlError{more.error().text()});
        if (!*more) finished_ = true;
    }
    // finished_ stays set, so later calls give the same end event again, with start and end both
    // at the final position.
    if (finished_) {
        Event end;
        end.start = end.end = position();
        return end;
    }
    return std::nullopt;
}

// Scans one event of any kind from pos_, over as many chunks as it takes. The state of the
// previous event is reset first: a leftover discarding_ would lose this event's bytes, a leftover
// marker_ would misread them.
std::expected<Event, XmlError> Tokenizer::scan_event() {
    auto failed = [this](XmlError error) -> std::unexpected<XmlError> {
        error_ = std::move(error);
        return std::unexpected(*error_);
    };
    event_start_ = position();
    segment_start_ = pos_;
    spanning_ = false;
    discarding_ = false;
    text_has_cr_ = false;
    marker_ = 0;
    name_size_ = 0;
    event_buffer_.clear();
    const char first = chunk_[pos_];
    if (first == '<') {
        ++pos_;
        // A placeholder until run() has read the byte after "<".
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
        // Keeps the sum below from wrapping: with a budget too large for the addition, the event
        // is bounded by the chunk alone.
        if (budget_ < kNoLimit - event_start_ - 1) {
            // One byte past the budget: text needs to see the "<" that ends it.
            const std::uint64_t allowed_end = event_start_ + budget_ + 1;
            // With an event at 100, a budget of 10 and a chunk from 96, allowed_end is 111 and
            // limit 15. Ten bytes of text can then see a "<" at offset 110 and end within the
            // budget.
            if (allowed_end < chunk_base_ + chunk_size_) limit = static_cast<std::size_t>(allowed_end - chunk_base_);
        }
        const Scan scan = run(limit);
        if (scan == Scan::Done) break;
        if (scan == Scan::Failed) return std::unexpected(*error_);
        // If limit had cut the chunk short, the extra byte is used by now and the event is refused
        // here. Past this check the chunk is used up, as refill() requires.
        if (position() - event_start_ > budget_) return failed(XmlError{std::string(kEventBudgetExceeded)});
        // Has to come before refill(), which may overwrite these bytes.
        if (!discarding_) event_buffer_.append(chunk_ + segment_start_, pos_ - segment_start_);
        if (pos_ > segment_start_) previous_byte_ = chunk_[pos_ - 1];
        spanning_ = true;
        auto more = refill();
        if (!more) return failed(XmlError{more.error().text()});
        // In the new chunk the event goes on from the first byte.
        segment_start_ = 0;
        if (!*more) {
            // Only text gets past this. The chunk is empty now, so finish_event() has nothing more
            // to add to the saved bytes.
            if (at_end_of_input() == Scan::Failed) return std::unexpected(*error_);
            break;
        }
    }
    return finish_event();
}

// Builds the event from the scanned bytes. Each kind has opening and closing marks of fixed
// length, so the fields are cut out by offset and by the name_size_ that run() counted, without
// scanning again.
std::expected<Event, XmlError> Tokenizer::finish_event() {
    auto failed = [this](XmlError error) -> std::unexpected<XmlError> {
        error_ = std::move(error);
        return std::unexpected(*error_);
    };
    const std::uint64_t end = position();
    // The extra byte allowed by limit may have completed the event: "&amp;" under a budget of 4
    // gets this far with 5 bytes and is refused.
    if (end - event_start_ > budget_) return failed(XmlError{std::string(kEventBudgetExceeded)});
    if (discarding_) return Event{kind_, event_start_, end, true, {}, {}, {}, {}, 0};
    std::string_view raw;
    // An event over several chunks is joined in event_buffer_, its last piece added here. One that
    // lies in a single chunk is viewed in place, without a copy.
    if (spanning_) {
        event_buffer_.append(chunk_ + segment_start_, pos_ - segment_start_);
        raw = event_buffer_;
    } else {
        raw = std::string_view(chunk_ + segment_start_, pos_ - segment_start_);
    }
    // Every field is given: a default-built event costs a zeroing per event.
    auto make = [&](std::string_view content, std::string_view name, std::string_view attribute_text,
                    std::uint64_t attribute_position) {
        return Event{kind_, event_start_, end, false, raw, content, name, attribute_text, attribute_position};
    };
    const std::size_t size = raw.size();
    switch (kind_) {
        case EventKind::StartTag:
        case EventKind::EmptyTag: {
            const std::string_view name = raw.substr(1, name_size_);
            const std::size_t attributes_start = 1 + name_size_;
            // Takes off ">" or "/>". For <a b="1"/>, of 10 bytes, the attributes run from 2 to 8.
            const std::size_t attributes_end = size - (kind_ == EventKind::EmptyTag ? 2 : 1);
            if (kind_ == EventKind::StartTag) {
                if (!open_element(name)) return std::unexpected(*error_);
            }
            return make(name, name, raw.substr(attributes_start, attributes_end - attributes_start),
                        event_start_ + attributes_start);
        }
        case EventKind::EndTag: {
            const std::string_view name = raw.substr(2, name_size_);
            if (!close_element(name)) return std::unexpected(*error_);
            return make(name, name, {}, 0);
        }
        case EventKind::Text: return make(text_has_cr_ ? normalize_line_ends(raw) : raw, {}, {}, 0);
        case EventKind::Reference: {
            const std::string_view name = raw.substr(1, size - 2);
            return make(name, name, {}, 0);
        }
        // Takes off "<!--" and "-->", 7 bytes in all: "<!--a-->" has 8 and leaves "a". The
        // shortest comment that run() accepts has 7, so the length cannot go below zero.
        case EventKind::Comment: return make(normalize_line_ends(raw.substr(4, size - 7)), {}, {}, 0);
        // Nine bytes for "<![CDATA[" and three for "]]>".
        case EventKind::Cdata: return make(normalize_line_ends(raw.substr(9, size - 12)), {}, {}, 0);
        // Only "<!DOCTYPE" and ">" are taken off, so the space before the root name stays in the
        // content.
        case EventKind::Doctype: return make(normalize_line_ends(raw.substr(9, size - 10)), {}, {}, 0);
        case EventKind::ProcessingInstruction:
            // The content includes the target: "<?a b?>" has the content "a b" and the name "a".
            return make(normalize_line_ends(raw.substr(2, size - 4)), raw.substr(2, name_size_), {}, 0);
        case EventKind::Declaration: {
            // Unlike for an instruction, the content starts after "<?xml", so it holds just the
            // pseudo attributes that apply_declaration() reads.
            Event event = make(normalize_line_ends(raw.substr(5, size - 7)), raw.substr(2, 3), {}, 0);
            // A declaration counts for the encoding when it is the very first thing in the input
            // and no mark has settled the matter.
            if (settings_.detect_encoding && !encoding_fixed_ && event_start_ == body_start_) {
                if (auto applied = apply_declaration(event); !applied) return failed(std::move(applied.error()));
            }
            return event;
        }
        case EventKind::EndOfInput: break;
    }
    return make({}, {}, {}, 0);
}

// Applies the encoding named by the declaration to what follows. An ASCII-compatible one needs
// just a decoder, since markup bytes keep their meaning; for another one the rest of the input is
// transcoded before it is scanned.
std::expected<void, XmlError> Tokenizer::apply_declaration(const Event& event) {
    // Set before the label is looked at, so the question is closed even when there is no label or
    // it is not used.
    encoding_fixed_ = true;
    // The content begins five bytes into the event, after "<?xml".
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
        // The source stays as it is, and so do the bytes and positions of later events.
        decoder_ = TextDecoder(*declared);
        return {};
    }
    // The rest of the input is transcoded: the bytes left in this chunk first.
    const std::span<const char> pending(chunk_ + pos_, chunk_size_ - pos_);
    source_ = std::make_unique<TranscodingSource>(*declared, std::move(source_), pending, position());
    // The original source may have ended already, while the pending bytes still have to come from
    // the new one.
    source_done_ = false;
    // Cuts the chunk off after the declaration, so the next call finds it used up and refills from
    // the new source. refill() adds this size to chunk_base_, so positions go on without a gap.
    // The bytes are not touched, and the event's views still hold.
    chunk_size_ = pos_;
    return {};
}

}  // namespace zarno::xml
