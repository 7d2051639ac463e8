// The reader engine: opening and priming, the event step with every rule on
// document structure, the batch reader and closing. The element-level steps
// it calls live in document_header.cpp, unit_capture.cpp and
// plural_family.cpp.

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

bool is_space_only(std::string_view text) noexcept {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

bool starts_unit(const InterchangeReader& reader, std::string_view local_name) noexcept {
    if (reader.format == InterchangeFormat::Tmx) return local_name == "tu";
    if (reader.xliff2) return local_name == "segment" || local_name == "ignorable";
    return local_name == "trans-unit";
}

void trim_buffers(InterchangeReader& reader) {
    reader.parser->trim_buffers(kBufferTrimThreshold);
    reader.retained.trim(kBufferTrimThreshold);
    if (reader.text_scratch.capacity() > kBufferTrimThreshold) std::string().swap(reader.text_scratch);
}

// The end of an element that finishes no unit.
InterchangeResult<void> close_container_element(InterchangeReader& reader, std::string_view local_name) {
    if (reader.captured) {
        steps::close_unit_child(reader, local_name);
        return {};
    }
    return steps::close_header_element(reader, local_name);
}

// Rules 1-5 of a start or empty-element tag, the first that applies.
InterchangeResult<std::optional<InterchangeUnit>> dispatch_tag(InterchangeReader& reader, const xml::Event& tag,
                                                               std::string_view local_name, bool empty) {
    using Result = std::optional<InterchangeUnit>;
    if (!reader.root_seen) {
        if (auto detected = steps::detect_root_element(reader, local_name); !detected) {
            return std::unexpected(std::move(detected.error()));
        }
        return Result();
    }
    if (!reader.captured && reader.format == InterchangeFormat::Xliff && reader.xliff2 && local_name == "unit") {
        steps::begin_xliff2_unit(reader);
        if (empty) steps::end_xliff2_unit(reader);
        return Result();
    }
    if (reader.captured) {
        if (auto read = steps::read_unit_child_attributes(reader, tag, local_name); !read) {
            return std::unexpected(std::move(read.error()));
        }
        if (empty) steps::close_unit_child(reader, local_name);
        return Result();
    }
    if (starts_unit(reader, local_name)) {
        reader.unit_start = reader.event_start;
        if (auto begun = steps::begin_captured_unit(reader, tag); !begun) return std::unexpected(std::move(begun.error()));
        if (!empty) return Result();
        auto finished = steps::finish_captured_unit(reader);
        if (!finished) return std::unexpected(std::move(finished.error()));
        return Result(std::move(*finished));
    }
    if (auto read = steps::read_header_attributes(reader, local_name); !read) return std::unexpected(std::move(read.error()));
    if (empty) {
        if (auto closed = steps::close_header_element(reader, local_name); !closed) {
            return std::unexpected(std::move(closed.error()));
        }
    }
    return Result();
}

InterchangeResult<std::optional<InterchangeUnit>> handle_tag(InterchangeReader& reader, const xml::Event& tag,
                                                             bool empty) {
    const xml::TextDecoder& decoder = reader.parser->decoder();
    if (auto pushed = reader.retained.decode_element_attributes(tag, decoder); !pushed) {
        return std::unexpected(std::move(pushed.error()));
    }
    if (reader.root_closed) return fail_message("XML document contains an element after the root element");
    if (reader.validate_markup) {
        if (auto valid = decode_element_name(tag, decoder); !valid) return std::unexpected(std::move(valid.error()));
    }
    reader.declaration_allowed = false;
    // A copy: completing a unit releases the element the name belongs to.
    const std::string name(reader.retained.innermost().name());
    const std::string_view local_name = local_name_after_first_colon(name);
    const bool root_before = reader.root_seen;
    auto result = dispatch_tag(reader, tag, local_name, empty);
    if (!result) return result;
    if (!empty) {
        ++reader.depth;
        return result;
    }
    // A finished unit has left the retained context already.
    if (!result->has_value()) reader.retained.handle_end_element();
    if (!root_before && reader.root_seen) reader.root_closed = true;
    return result;
}

InterchangeResult<std::optional<InterchangeUnit>> handle_end_tag(InterchangeReader& reader) {
    using Result = std::optional<InterchangeUnit>;
    if (reader.depth == 0 || reader.root_closed) {
        return fail_message("XML document contains an unexpected closing element");
    }
    --reader.depth;
    if (reader.depth == 0) reader.root_closed = true;
    // A unit ends at its own end tag only, not at a nested element's of the same name.
    if (reader.captured && reader.depth == reader.captured->depth) {
        auto finished = steps::finish_captured_unit(reader);
        if (!finished) return std::unexpected(std::move(finished.error()));
        return Result(std::move(*finished));
    }
    const std::string name(reader.retained.innermost().name());
    if (auto closed = close_container_element(reader, local_name_after_first_colon(name)); !closed) {
        return std::unexpected(std::move(closed.error()));
    }
    reader.retained.handle_end_element();
    return Result();
}

// Text, CDATA or a reference's replacement, decoded and checked.
InterchangeResult<void> character_data(InterchangeReader& reader, std::string_view text) {
    if (!reader.root_seen || reader.root_closed) {
        if (!reader.root_seen) reader.declaration_allowed = false;
        if (!is_space_only(text)) return fail_message("XML document contains text outside the root element");
        return {};
    }
    if (auto retained = reader.retained.retain_context_text(text); !retained) return retained;
    steps::append_character_data(reader, text);
    return {};
}

bool inside_open_root(const InterchangeReader& reader) noexcept { return reader.root_seen && !reader.root_closed; }

InterchangeResult<void> handle_reference(InterchangeReader& reader, const xml::Event& event) {
    if (!inside_open_root(reader)) {
        return fail_message("XML document contains an entity reference outside the root element");
    }
    const bool numeric = event.name.starts_with('#');
    auto name = reader.parser->decoder().decode(event.name, reader.text_scratch);
    if (!name) {
        return fail_message((numeric ? "invalid XML character reference: " : "cannot decode XML entity: ") +
                            name.error().text());
    }
    auto resolved = xml::resolve_reference(*name);
    if (!resolved) {
        if (resolved.error().kind == xml::ReferenceError::Kind::UnknownEntity) {
            return fail_message("unresolved XML entity reference: &" + std::string(*name) + ";");
        }
        return fail_message("invalid XML character reference: " + resolved.error().reason);
    }
    if (resolved->code_point != 0) {
        if (auto checked = check_char_reference(resolved->code_point); !checked) return checked;
    }
    return character_data(reader, resolved->view());
}

// Comments, processing instructions and the doctype are decoded and checked
// only when markup is validated.
InterchangeResult<void> check_markup_text(InterchangeReader& reader, const xml::Event& event, std::string_view what,
                                          std::string_view label) {
    if (!reader.validate_markup) return {};
    auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
    if (!text) return fail_message("cannot decode XML " + std::string(what) + ": " + text.error().text());
    if (text->refused) return std::unexpected(refused_xml_char(label, text->refused->code_point));
    return {};
}

InterchangeResult<std::optional<InterchangeUnit>> handle_event(InterchangeReader& reader, const xml::Event& event) {
    using Result = std::optional<InterchangeUnit>;
    auto done = [](InterchangeResult<void> outcome) -> InterchangeResult<Result> {
        if (!outcome) return std::unexpected(std::move(outcome.error()));
        return Result();
    };
    switch (event.kind) {
        case EventKind::StartTag: return handle_tag(reader, event, false);
        case EventKind::EmptyTag: return handle_tag(reader, event, true);
        case EventKind::EndTag: return handle_end_tag(reader);
        case EventKind::Text: {
            auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
            if (!text) return fail_message("cannot decode XML text: " + text.error().text());
            if (text->refused) return std::unexpected(refused_xml_char("XML text", text->refused->code_point));
            return done(character_data(reader, text->text));
        }
        case EventKind::Cdata: {
            if (!inside_open_root(reader)) return fail_message("XML document contains CDATA outside the root element");
            auto text = reader.parser->decoder().decode_checked(event.content, reader.text_scratch);
            if (!text) return fail_message("cannot decode XML CDATA: " + text.error().text());
            if (text->refused) return std::unexpected(refused_xml_char("XML CDATA", text->refused->code_point));
            return done(character_data(reader, text->text));
        }
        case EventKind::Reference: return done(handle_reference(reader, event));
        case EventKind::Comment:
        case EventKind::ProcessingInstruction: {
            const bool comment = event.kind == EventKind::Comment;
            auto checked = comment ? check_markup_text(reader, event, "comment", "XML comment")
                                   : check_markup_text(reader, event, "processing instruction",
                                                       "XML processing instruction");
            if (!checked) return std::unexpected(std::move(checked.error()));
            if (!reader.root_seen) reader.declaration_allowed = false;
            return Result();
        }
        case EventKind::Declaration:
            if (reader.root_seen || reader.declaration_seen || !reader.declaration_allowed) {
                return fail_message("XML declaration must be the first token and appear only once");
            }
            reader.declaration_seen = true;
            reader.declaration_allowed = false;
            return Result();
        case EventKind::Doctype: {
            if (reader.root_seen || reader.doctype_seen) {
                return fail_message("XML doctype must appear before the root element and only once");
            }
            if (auto checked = check_markup_text(reader, event, "doctype", "XML doctype"); !checked) {
                return std::unexpected(std::move(checked.error()));
            }
            reader.doctype_seen = true;
            reader.declaration_allowed = false;
            return Result();
        }
        case EventKind::EndOfInput:
            if (reader.captured) return fail_message("XML document ended inside a translation unit");
            if (reader.root_seen && (!reader.root_closed || reader.depth > 0)) {
                return fail_message("XML document ended before the root element was closed");
            }
            reader.finished = true;
            return Result();
    }
    return Result();
}

// The next unit in delivery order: a held-back one, then queued ones, then
// those later events finish. Queued units always go before a unit finished
// after them.
InterchangeResult<std::optional<InterchangeUnit>> next_delivered_unit(InterchangeReader& reader) {
    using Result = std::optional<InterchangeUnit>;
    for (;;) {
        if (reader.pending) {
            Result unit = std::move(reader.pending);
            reader.pending.reset();
            return unit;
        }
        if (!reader.ready_units.empty()) {
            Result unit = std::move(reader.ready_units.front());
            reader.ready_units.pop_front();
            return unit;
        }
        if (reader.finished) return Result();
        auto next = next_interchange_unit(reader);
        if (!next) return next;
        if (!*next) continue;
        if (reader.ready_units.empty()) return next;
        reader.ready_units.push_back(std::move(**next));
    }
}

}  // namespace

InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_path(
    std::string_view path, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup) {
    auto file = io::open_for_reading(path);
    if (!file) return fail_io(std::move(file.error()));
    return open_interchange_reader(std::make_unique<xml::FileSource>(std::move(*file)), format,
                                   std::move(requested_source), std::move(requested_target), mode, validate_markup);
}

InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_reader(
    std::unique_ptr<xml::ChunkSource> source, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup) {
    xml::TokenizerSettings settings;
    settings.max_depth = kTokenizerDepth;
    if (!validate_markup) {
        settings.discard = xml::event_kinds(EventKind::Comment, EventKind::ProcessingInstruction, EventKind::Doctype);
    }
    auto reader = std::make_unique<InterchangeReader>();
    reader->parser = std::make_unique<xml::Tokenizer>(std::move(source), settings);
    reader->format = format;
    reader->mode = mode;
    reader->validate_markup = validate_markup;
    reader->header.extensions.insert_or_assign("input_format", std::string(format_name(format)));
    if (requested_source) reader->requested_source = normalize_locale_tag_owned(std::move(*requested_source));
    if (requested_target) reader->requested_target = normalize_locale_tag_owned(std::move(*requested_target));
    if (reader->requested_source) record_source_locale(reader->header, *reader->requested_source);
    if (reader->requested_target) reader->target_locales.record(reader->header, *reader->requested_target);

    // Up to the first unit with content. Units finished on the way (written
    // as empty elements) wait in the queue, but only up to one batch's worth,
    // so that a document of millions of them does not pile up here.
    std::uint64_t queued = 0;
    std::size_t counted = 0;
    while (!reader->captured && !reader->finished && queued < kBatchMemoryLimit) {
        auto unit = next_interchange_unit(*reader);
        if (!unit) return std::unexpected(std::move(unit.error()));
        if (*unit) reader->ready_units.push_back(std::move(**unit));
        for (; counted < reader->ready_units.size(); ++counted) {
            queued = saturating_add(queued, interchange_unit_size(reader->ready_units[counted]));
        }
    }
    if (!reader->root_seen) return fail_message("XML document does not contain the expected root element");
    trim_buffers(*reader);
    return reader;
}

InterchangeResult<std::optional<InterchangeUnit>> next_interchange_unit(InterchangeReader& reader) {
    xml::Tokenizer& parser = *reader.parser;
    reader.event_start = parser.position();
    std::uint64_t budget = kMaxEventBytes;
    if (reader.captured) {
        const std::uint64_t used = reader.event_start - reader.unit_start;
        budget = used >= kMaxEventBytes ? 0 : kMaxEventBytes - used;
    }
    parser.set_event_budget(budget);
    auto event = parser.next();
    if (!event) return std::unexpected(xml_failure(std::move(event.error())));
    reader.event_end = parser.position();
    if (reader.event_end - reader.event_start > kMaxEventBytes ||
        (reader.captured && reader.event_end - reader.unit_start > kMaxEventBytes)) {
        return fail_message(std::string(kEventTooLarge));
    }
    auto unit = handle_event(reader, *event);
    if (!unit || !*unit || !reader.plural_family) return unit;
    if (auto held = steps::hold_plural_member(reader, std::move(**unit)); !held) {
        return std::unexpected(std::move(held.error()));
    }
    return std::optional<InterchangeUnit>();
}

UnitBatch read_unit_batch(InterchangeReader& reader, std::size_t n) {
    UnitBatch batch;
    batch.units.reserve(std::min<std::size_t>(n, 256));
    std::uint64_t total = 0;
    while (batch.units.size() < n) {
        auto next = next_delivered_unit(reader);
        if (!next) {
            batch.error = std::move(next.error());
            break;
        }
        if (!*next) break;
        BatchAdmission admission = admit_to_batch(total, interchange_unit_size(**next), batch.units.size());
        if (admission == BatchAdmission::HoldBack && !reader.assemble_data) admission = BatchAdmission::AppendAndEnd;
        if (admission == BatchAdmission::HoldBack) {
            reader.pending = std::move(*next);
            break;
        }
        batch.units.push_back(std::move(**next));
        if (admission == BatchAdmission::AppendAndEnd) break;
    }
    trim_buffers(reader);
    batch.exhausted = !batch.error && interchange_reader_exhausted(reader);
    return batch;
}

bool interchange_reader_exhausted(const InterchangeReader& reader) noexcept {
    return reader.finished && !reader.pending && reader.ready_units.empty();
}

void close_interchange_reader(std::unique_ptr<InterchangeReader>& slot, ReaderHeader& header_snapshot) {
    if (!slot) return;
    std::unique_ptr<InterchangeReader> reader = std::move(slot);
    header_snapshot = std::move(reader->header);
}

}  // namespace zarno::interchange
