// The reader engine: opening and priming, the event step with every rule on
// document structure, the batch reader and closing. The element-level steps
// it calls live in document_header.cpp, unit_capture.cpp and
// plural_family.cpp.

#include <algorithm>
#include <span>
#include <utility>

#include "interchange/interchange_reader.hpp"
#include "interchange/qualified_name.hpp"
#include "interchange/reader_steps.hpp"
#include "interchange/xml_char_checks.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "io/file.hpp"
#include "model/locale_tag.hpp"
#include "xml/xml_reference.hpp"

namespace zarno::interchange {
namespace {

using xml::EventKind;

// Grown event buffers go back to their small size past this, after opening
// and after every batch.
constexpr std::size_t kBufferTrimThreshold = 1024 * 1024;
// The tokenizer's own nesting limit stays above the engine's, so that the
// engine's message answers the 257th element.
constexpr std::size_t kTokenizerDepth = 1024;

// True for empty text as well. Only the four XML white space characters count, so a no-break space
// is content.
bool is_space_only(std::string_view text) noexcept {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

// In XLIFF 2 a segment or ignorable becomes the unit handed on, not the `unit` element around it,
// which dispatch_tag treats separately.
bool starts_unit(const InterchangeReader& reader, std::string_view local_name) noexcept {
    if (reader.format == InterchangeFormat::Tmx) return local_name == "tu";
    if (reader.xliff2) return local_name == "segment" || local_name == "ignorable";
    return local_name == "trans-unit";
}

void trim_buffers(InterchangeReader& reader) {
    reader.parser->trim_buffers(kBufferTrimThreshold);
    reader.retained.trim(kBufferTrimThreshold);
    // Swapping with an empty string gives the memory back, which clear() need not do.
    if (reader.text_scratch.capacity() > kBufferTrimThreshold) std::string().swap(reader.text_scratch);
}

// The end of an element that finishes no unit.
io::InterchangeResult<void> close_container_element(InterchangeReader& reader, std::string_view local_name) {
    // While a unit is captured, an ending element belongs to its content; otherwise it can only
    // matter to the header.
    if (reader.captured) {
        steps::close_unit_child(reader, local_name);
        return {};
    }
    return steps::close_header_element(reader, local_name);
}

// Rules 1-5 of a start or empty-element tag, the first that applies. A
// unit it finishes is left in `reader.completed`.
io::InterchangeResult<void> dispatch_tag(InterchangeReader& reader, const xml::Event& tag, std::string_view local_name,
                                         bool empty) {
    // The first element is judged as the root and nothing else, so a root is not also taken for a
    // unit or a header element.
    if (!reader.root_seen) return steps::detect_root_element(reader, local_name);
    if (!reader.captured && reader.format == InterchangeFormat::Xliff && reader.xliff2 && local_name == "unit") {
        steps::begin_xliff2_unit(reader);
        // An empty tag brings no end tag event, so each branch here that opens something also
        // closes it when `empty` is set.
        if (empty) steps::end_xliff2_unit(reader);
        return {};
    }
    // Tested before starts_unit, so an element inside a captured unit that has a unit's name is
    // read as a child and does not begin a second capture.
    if (reader.captured) {
        if (auto read = steps::read_unit_child_attributes(reader, tag, local_name); !read) return read;
        if (empty) steps::close_unit_child(reader, local_name);
        return {};
    }
    if (starts_unit(reader, local_name)) {
        // The unit is measured from the first byte of its start tag; step_event subtracts this
        // position to see how much of the byte limit the unit has used.
        reader.unit_start = reader.event_start;
        if (auto begun = steps::begin_captured_unit(reader, tag); !begun) return begun;
        if (!empty) return {};
        return steps::finish_captured_unit(reader);
    }
    if (auto read = steps::read_header_attributes(reader, local_name); !read) return read;
    if (empty) return steps::close_header_element(reader, local_name);
    return {};
}

// Whether the element states a language value that is no language tag.
// TMX's srclang may name any language ("*all*") instead.
bool states_language_not_tag(InterchangeFormat format, const RetainedElement& element) noexcept {
    static constexpr std::string_view kXliff[] = {"xml:lang", "source-language", "target-language", "srcLang",
                                                  "trgLang"};
    static constexpr std::string_view kTmx[] = {"xml:lang", "lang", "srclang", "tgtlang", "adminlang"};
    const std::span<const std::string_view> names =
        format == InterchangeFormat::Xliff ? std::span<const std::string_view>(kXliff)
                                           : std::span<const std::string_view>(kTmx);
    // Names are compared whole, prefix included, and one bad value is enough. An element with none
    // of these attributes states nothing and gives false.
    for (const RetainedAttribute attribute : element.attributes()) {
        if (std::find(names.begin(), names.end(), attribute.name) == names.end()) continue;
        if (format == InterchangeFormat::Tmx && attribute.name == "srclang" && attribute.value == "*all*") continue;
        if (!is_language_tag(attribute.value)) return true;
    }
    return false;
}

// Handles a start or empty tag: the element is pushed onto the retained context first, so the
// later steps can read it as the innermost one, then checked, then dispatched. An empty tag also
// does here what handle_end_tag does for a pair of tags.
io::InterchangeResult<void> handle_tag(InterchangeReader& reader, const xml::Event& tag, bool empty) {
    const xml::TextDecoder& decoder = reader.parser->decoder();
    if (auto pushed = reader.retained.decode_element_attributes(tag, decoder); !pushed) return pushed;
    if (reader.root_closed) return io::fail_message("XML document contains an element after the root element");
    if (reader.validate_markup) {
        if (auto valid = decode_element_name(tag, decoder); !valid) return valid;
        // The flag is never lowered here, so once one element has set it the attribute scan is
        // skipped for the rest.
        if (!reader.language_value_not_tag && states_language_not_tag(reader.format, reader.retained.innermost())) {
            reader.language_value_not_tag = true;
        }
    }
    reader.declaration_allowed = false;
    // A copy: completing a unit releases the element the name belongs to.
    const std::string name(reader.retained.innermost().name());
    const std::string_view local_name = local_name_after_first_colon(name);
    const bool root_before = reader.root_seen;
    if (auto dispatched = dispatch_tag(reader, tag, local_name, empty); !dispatched) return dispatched;
    // The depth rises after dispatch and falls before handle_end_tag compares it, so both ends of
    // an element see the same number: 0 for the root, 1 for its children. The unit's end tag is
    // recognised by this.
    if (!empty) {
        ++reader.depth;
        return {};
    }
    // A finished unit has left the retained context already.
    if (!reader.completed) reader.retained.handle_end_element();
    // Only the tag that made the root known can get here with root_before false, so this closes a
    // root written as an empty element.
    if (!root_before && reader.root_seen) reader.root_closed = true;
    return {};
}

io::InterchangeResult<void> handle_end_tag(InterchangeReader& reader) {
    // Checked before the decrement below, which would otherwise wrap the depth around at 0.
    if (reader.depth == 0 || reader.root_closed) {
        return io::fail_message("XML document contains an unexpected closing element");
    }
    --reader.depth;
    // Set before the closing steps run, so they already find the root closed when its own end tag
    // is handled.
    if (reader.depth == 0) reader.root_closed = true;
    // A unit ends at its own end tag only, not at a nested element's of the same name.
    if (reader.captured && reader.depth == reader.captured->depth) return steps::finish_captured_unit(reader);
    const std::string name(reader.retained.innermost().name());
    if (auto closed = close_container_element(reader, local_name_after_first_colon(name)); !closed) return closed;
    // The element leaves the retained context last, as the closing step runs while it is still the
    // innermost one.
    reader.retained.handle_end_element();
    return {};
}

// Text, CDATA or a reference's replacement, decoded and checked.
io::InterchangeResult<void> character_data(InterchangeReader& reader, std::string_view text) {
    // Outside the root only white space passes. Before the root it still uses up the place of the
    // XML declaration, so a blank line ahead of the declaration makes that declaration an error.
    if (!reader.root_seen || reader.root_closed) {
        if (!reader.root_seen) reader.declaration_allowed = false;
        if (!is_space_only(text)) return io::fail_message("XML document contains text outside the root element");
        return {};
    }
    // The retained context takes the text first; if it refuses, nothing is appended to the unit or
    // header.
    if (auto retained = reader.retained.retain_context_text(text); !retained) return retained;
    steps::append_character_data(reader, text);
    return {};
}

bool inside_open_root(const InterchangeReader& reader) noexcept { return reader.root_seen && !reader.root_closed; }

// Decodes the name, resolves it and passes the replacement on as ordinary character data. Outside
// the root every reference is an error, even one that stands for a space, which plain text may
// contain there.
io::InterchangeResult<void> handle_reference(InterchangeReader& reader, const xml::Event& event) {
    if (!inside_open_root(reader)) {
        return io::fail_message("XML document contains an entity reference outside the root element");
    }
    // Affects only the wording of a decoding failure; the name is resolved the same way either
    // way.
    const bool numeric = event.name.starts_with('#');
    auto name = reader.parser->decoder().decode(event.name, reader.text_scratch);
    if (!name) {
        return io::fail_message((numeric ? "invalid XML character reference: " : "cannot decode XML entity: ") +
                                name.error().text());
    }
    auto resolved = xml::resolve_reference(*name);
    if (!resolved) {
        if (resolved.error().kind == xml::ReferenceError::Kind::UnknownEntity) {
            return io::fail_message("unresolved XML entity reference: &" + std::string(*name) + ";");
        }
        return io::fail_message("invalid XML character reference: " + resolved.error().reason);
    }
    if (resolved->code_point != 0) {
        if (auto checked = check_char_reference(resolved->code_point); !checked) return checked;
    }
    return character_data(reader, resolved->view());
}

// Comments, processing instructions and the doctype are decoded and checked
// only when markup is validated.
io::InterchangeResult<void> check_markup_text(InterchangeReader& reader, const xml::Event& event, std::string_view what,
                                              std::string_view label) {
    if (!reader.validate_markup) return {};
    auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
    if (!text) return io::fail_message("cannot decode XML " + std::string(what) + ": " + text.error().text());
    // A refused character is reported with its code point under `label`, while a failure to decode
    // is reported under `what`.
    if (text->refused) return std::unexpected(refused_xml_char(label, text->refused->code_point));
    return {};
}

// One event by its kind; a unit it finishes is left in `reader.completed`.
io::InterchangeResult<void> handle_event(InterchangeReader& reader, const xml::Event& event) {
    switch (event.kind) {
        case EventKind::StartTag: return handle_tag(reader, event, false);
        case EventKind::EmptyTag: return handle_tag(reader, event, true);
        case EventKind::EndTag: return handle_end_tag(reader);
        case EventKind::Text: {
            auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
            if (!text) return io::fail_message("cannot decode XML text: " + text.error().text());
            if (text->refused) return std::unexpected(refused_xml_char("XML text", text->refused->code_point));
            return character_data(reader, text->text);
        }
        case EventKind::Cdata: {
            // Unlike text, CDATA outside the root is refused even when it holds nothing but white
            // space.
            if (!inside_open_root(reader)) {
                return io::fail_message("XML document contains CDATA outside the root element");
            }
            auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
            if (!text) return io::fail_message("cannot decode XML CDATA: " + text.error().text());
            if (text->refused) return std::unexpected(refused_xml_char("XML CDATA", text->refused->code_point));
            return character_data(reader, text->text);
        }
        case EventKind::Reference: return handle_reference(reader, event);
        case EventKind::Comment:
        case EventKind::ProcessingInstruction: {
            const bool comment = event.kind == EventKind::Comment;
            auto checked = comment ? check_markup_text(reader, event, "comment", "XML comment")
                                   : check_markup_text(reader, event, "processing instruction",
                                                       "XML processing instruction");
            if (!checked) return checked;
            // A comment or processing instruction ahead of the root also rules out a later XML
            // declaration.
            if (!reader.root_seen) reader.declaration_allowed = false;
            return {};
        }
        case EventKind::Declaration:
            // The flag is cleared by whatever token comes first, so a declaration after white
            // space, a comment or a doctype fails here, as does a second one.
            if (reader.root_seen || reader.declaration_seen || !reader.declaration_allowed) {
                return io::fail_message("XML declaration must be the first token and appear only once");
            }
            reader.declaration_seen = true;
            reader.declaration_allowed = false;
            return {};
        case EventKind::Doctype: {
            if (reader.root_seen || reader.doctype_seen) {
                return io::fail_message("XML doctype must appear before the root element and only once");
            }
            if (auto checked = check_markup_text(reader, event, "doctype", "XML doctype"); !checked) return checked;
            reader.doctype_seen = true;
            reader.declaration_allowed = false;
            return {};
        }
        case EventKind::EndOfInput:
            // Tested before the root, because inside a unit the root is open too and the message
            // about the unit says more.
            if (reader.captured) return io::fail_message("XML document ended inside a translation unit");
            if (reader.root_seen && (!reader.root_closed || reader.depth > 0)) {
                return io::fail_message("XML document ended before the root element was closed");
            }
            // Input without any root also ends here without an error; open_interchange_reader
            // reports the absent root after its loop.
            reader.finished = true;
            return {};
    }
    return {};
}

// Exactly one XML event. A unit it finishes is left in `reader.completed`,
// unless a plural family is open: the family then holds it.
io::InterchangeResult<void> step_event(InterchangeReader& reader) {
    // Gives the tokenizer a byte budget, reads one event, checks its real extent and handles it.
    // Inside a unit the budget is what the unit has left: if the unit began at byte 1000 and this
    // event starts at 5000, 4000 bytes are used and the event may take kMaxEventBytes - 4000.
    xml::Tokenizer& parser = *reader.parser;
    reader.event_start = parser.position();
    std::uint64_t budget = kMaxEventBytes;
    if (reader.captured) {
        const std::uint64_t used = reader.event_start - reader.unit_start;
        // The comparison keeps the unsigned subtraction from wrapping; a unit that has used up its
        // limit gets a budget of 0.
        budget = used >= kMaxEventBytes ? 0 : kMaxEventBytes - used;
    }
    parser.set_event_budget(budget);
    auto event = parser.next();
    if (!event) return std::unexpected(xml_failure(std::move(event.error())));
    reader.event_end = parser.position();
    // The positions are compared again after the read, so the limit holds for the bytes consumed,
    // both for the single event and for the unit from its start tag on.
    if (reader.event_end - reader.event_start > kMaxEventBytes ||
        (reader.captured && reader.event_end - reader.unit_start > kMaxEventBytes)) {
        return io::fail_message(std::string(kEventTooLarge));
    }
    if (auto handled = handle_event(reader, *event); !handled) return handled;
    // With a plural family open, the finished unit moves to the family and `completed` is emptied,
    // so callers see no unit until the family is delivered through ready_units.
    if (!reader.completed || !reader.plural_family) return {};
    InterchangeUnit member = std::move(*reader.completed);
    reader.completed.reset();
    return steps::hold_plural_member(reader, std::move(member));
}

// Where the next unit in delivery order waits: a held-back one, then queued
// ones, then the one that later events finish. Queued units always go
// before a unit finished after them.
enum class Waiting : std::uint8_t { Nothing, Pending, Queued, Completed };

// Reads events only while nothing waits, so the reader runs no further ahead than the next unit
// needs. Nothing means the input has ended and both waiting places are empty.
io::InterchangeResult<Waiting> next_waiting_unit(InterchangeReader& reader) {
    for (;;) {
        if (reader.pending) return Waiting::Pending;
        if (!reader.ready_units.empty()) return Waiting::Queued;
        if (reader.finished) return Waiting::Nothing;
        if (auto stepped = step_event(reader); !stepped) return std::unexpected(std::move(stepped.error()));
        if (!reader.completed) continue;
        // The queue was empty before this step, so units found in it now were queued by the same
        // event. The finished unit then goes behind them, and the next round returns Queued.
        if (reader.ready_units.empty()) return Waiting::Completed;
        reader.ready_units.push_back(std::move(*reader.completed));
        reader.completed.reset();
    }
}

// Returns a reference into the reader, valid until release_waiting_unit is called with the same
// place. `where` must not be Nothing, which would fall through to an empty `completed`.
InterchangeUnit& waiting_unit(InterchangeReader& reader, Waiting where) {
    if (where == Waiting::Pending) return *reader.pending;
    if (where == Waiting::Queued) return reader.ready_units.front();
    return *reader.completed;
}

// To be called after the unit has been moved out: the move leaves an emptied object behind, which
// would otherwise be delivered as the next unit.
void release_waiting_unit(InterchangeReader& reader, Waiting where) {
    if (where == Waiting::Pending) {
        reader.pending.reset();
    } else if (where == Waiting::Queued) {
        reader.ready_units.pop_front();
    } else {
        reader.completed.reset();
    }
}

}  // namespace

io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_path(
    std::string_view path, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup) {
    auto file = io::open_for_reading(path);
    if (!file) return io::fail_io(std::move(file.error()));
    return open_interchange_reader(std::make_unique<xml::FileSource>(std::move(*file)), format,
                                   std::move(requested_source), std::move(requested_target), mode, validate_markup);
}

// Sets up the tokenizer and header, then reads ahead to the first unit with content, so that the
// header facts standing before it are known and errors up to there are reported by the opening
// itself.
io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_reader(
    std::unique_ptr<xml::ChunkSource> source, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup) {
    xml::TokenizerSettings settings;
    settings.max_depth = kTokenizerDepth;
    if (!validate_markup) {
        // Without markup validation the tokenizer is told to drop these kinds, as nothing would
        // check their text.
        settings.discard = xml::event_kinds(EventKind::Comment, EventKind::ProcessingInstruction, EventKind::Doctype);
    }
    auto reader = std::make_unique<InterchangeReader>();
    reader->parser = std::make_unique<xml::Tokenizer>(std::move(source), settings);
    reader->format = format;
    reader->mode = mode;
    reader->validate_markup = validate_markup;
    reader->header.extensions.insert_or_assign("input_format", std::string(format_name(format)));
    // An empty language is no request.
    if (requested_source && !requested_source->empty()) {
        reader->requested_source = normalize_locale_tag_owned(std::move(*requested_source));
    }
    if (requested_target && !requested_target->empty()) {
        reader->requested_target = normalize_locale_tag_owned(std::move(*requested_target));
    }
    // Requested languages are recorded before the first event is read, so they are in the header
    // ahead of what the document states.
    if (reader->requested_source) record_source_locale(reader->header, *reader->requested_source);
    if (reader->requested_target) reader->target_locales.record(reader->header, *reader->requested_target);

    // Up to the first unit with content. Units finished on the way (written
    // as empty elements) wait in the queue, but only up to one batch's worth,
    // so that a document of millions of them does not pile up here.
    std::uint64_t queued = 0;
    std::size_t counted = 0;
    // Each round reads one event. The loop ends inside the first captured unit, at the end of
    // input, or once the queued units reach the batch limit.
    while (!reader->captured && !reader->finished && queued < kBatchMemoryLimit) {
        auto unit = next_interchange_unit(*reader);
        if (!unit) return std::unexpected(std::move(unit.error()));
        if (*unit) reader->ready_units.push_back(std::move(**unit));
        // One event can queue several units at once, through a plural family, so the size is
        // summed over the queue from where the last round stopped. Nothing is removed from the
        // queue during this loop, so `counted` stays a valid position.
        for (; counted < reader->ready_units.size(); ++counted) {
            queued = saturating_add(queued, interchange_unit_size(reader->ready_units[counted]));
        }
    }
    if (!reader->root_seen) return io::fail_message("XML document does not contain the expected root element");
    trim_buffers(*reader);
    return reader;
}

// Handles a single event. An empty result means that this event finished no unit, not that the
// input is over, and units waiting in `pending` or `ready_units` are not looked at.
io::InterchangeResult<std::optional<InterchangeUnit>> next_interchange_unit(InterchangeReader& reader) {
    if (auto stepped = step_event(reader); !stepped) return std::unexpected(std::move(stepped.error()));
    std::optional<InterchangeUnit> unit = std::move(reader.completed);
    reader.completed.reset();
    return unit;
}

// Fills a batch in delivery order until it has `n` units, the admission rule ends it, the input
// ends or reading fails. The units gathered before an error are still returned with it.
UnitBatch read_unit_batch(InterchangeReader& reader, std::size_t n) {
    UnitBatch batch;
    batch.units = std::move(reader.spare_units);
    reader.spare_units.clear();
    // The cap keeps a very large `n` from reserving memory for units that may not exist; the
    // vector grows past 256 as needed.
    batch.units.reserve(std::min<std::size_t>(n, 256));
    std::uint64_t total = 0;
    while (batch.units.size() < n) {
        auto where = next_waiting_unit(reader);
        if (!where) {
            batch.error = std::move(where.error());
            break;
        }
        if (*where == Waiting::Nothing) break;
        // Sized where it waits, and moved once, into the batch.
        InterchangeUnit& unit = waiting_unit(reader, *where);
        BatchAdmission admission = admit_to_batch(total, interchange_unit_size(unit), batch.units.size());
        // A unit is held back only when data is assembled. Otherwise it still joins this batch and
        // ends it, so the batch may pass the size mark by that one unit.
        if (admission == BatchAdmission::HoldBack && !reader.assemble_data) admission = BatchAdmission::AppendAndEnd;
        if (admission == BatchAdmission::HoldBack) {
            // A queued or held-back unit keeps its place; a finished one waits as held back.
            if (*where == Waiting::Completed) {
                reader.pending = std::move(unit);
                reader.completed.reset();
            }
            break;
        }
        batch.units.push_back(std::move(unit));
        release_waiting_unit(reader, *where);
        if (admission == BatchAdmission::AppendAndEnd) break;
    }
    trim_buffers(reader);
    // Stays false when the last unit has been handed on but the end of input has not been read
    // yet; the next call then returns no units and sets it.
    batch.exhausted = !batch.error && interchange_reader_exhausted(reader);
    return batch;
}

// Keeps the vector's memory for the next batch, not its units, which are destroyed here. A vector
// above the trim threshold is freed instead, and of two spare ones the larger is kept.
void recycle_unit_batch(InterchangeReader& reader, std::vector<InterchangeUnit>&& units) noexcept {
    std::vector<InterchangeUnit> spare = std::move(units);
    spare.clear();
    if (spare.capacity() * sizeof(InterchangeUnit) > kBufferTrimThreshold) return;
    if (spare.capacity() > reader.spare_units.capacity()) reader.spare_units = std::move(spare);
}

// The end of input alone is not enough, since a held-back unit or a delivered plural family may
// still be waiting.
bool interchange_reader_exhausted(const InterchangeReader& reader) noexcept {
    return reader.finished && !reader.pending && reader.ready_units.empty();
}

// Empties the slot, keeps the header for later use and destroys the reader on return. A second
// call finds the slot empty and leaves the snapshot as it was.
void close_interchange_reader(std::unique_ptr<InterchangeReader>& slot, ReaderHeader& header_snapshot) {
    if (!slot) return;
    std::unique_ptr<InterchangeReader> reader = std::move(slot);
    header_snapshot = std::move(reader->header);
}

}  // namespace zarno::interchange
