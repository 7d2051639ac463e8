// The XML tokenizer over arbitrary bytes, in the engine's configuration
// (encoding stage on, attributes iterated and decoded, references resolved,
// whole tags validated) and the sniff's (encoding stage off, comments
// checked, text and markup discarded, input capped). Each runs over the
// bytes whole and cut into small chunks: the events, positions and errors
// must be the same, and the events must tile the input.

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_target.hpp"
#include "interchange/xml_tag_rules.hpp"
#include "native/xml/xml_fixture.hpp"
#include "xml/xml_attributes.hpp"
#include "xml/xml_reference.hpp"
#include "xml/xml_tokenizer.hpp"

namespace {

using namespace zarno;

// Everything the readers take from the events, as one text.
std::string run(std::string_view bytes, std::size_t chunk, const xml::TokenizerSettings& settings, bool deep) {
    std::unique_ptr<xml::ChunkSource> source;
    if (chunk == 0) {
        source = std::make_unique<xml::MemorySource>(std::span<const char>(bytes.data(), bytes.size()));
    } else {
        source = std::make_unique<xml::fixture::SlicedSource>(std::string(bytes), chunk);
    }
    xml::Tokenizer tokenizer(std::move(source), settings);
    tokenizer.set_event_budget(4096);
    std::string trace;
    std::string scratch, value_scratch;
    bool first = true;
    std::uint64_t previous_end = 0;
    for (int count = 0;; ++count) {
        auto event = tokenizer.next();
        if (!event) return trace + "error: " + event.error().description;
        FUZZ_CHECK(count < 1000000);
        FUZZ_CHECK(event->start <= event->end);
        FUZZ_CHECK(event->end == tokenizer.position());
        // Events tile the input; only a byte-order mark comes before the first.
        FUZZ_CHECK(first ? event->start <= 3 : event->start == previous_end);
        first = false;
        previous_end = event->end;
        trace += std::string(xml::event_kind_name(event->kind)) + "@" + std::to_string(event->start) + ":";
        if (event->kind == xml::EventKind::EndOfInput) return trace;
        if (event->discarded) {
            FUZZ_CHECK(event->raw.empty() && event->content.empty());
            trace += "-;";
            continue;
        }
        FUZZ_CHECK(event->raw.size() == event->end - event->start);
        trace += std::string(event->content) + ";";
        if (!deep) continue;
        const xml::TextDecoder& decoder = tokenizer.decoder();
        switch (event->kind) {
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag: {
                auto checked = interchange::decode_element_name(*event, decoder);
                trace += checked ? "valid;" : checked.error().display_text() + ";";
                xml::AttributeIterator attributes = event->attributes();
                for (;;) {
                    auto attribute = attributes.next();
                    if (!attribute || !*attribute) break;
                    auto value = xml::attribute_value(**attribute, decoder, value_scratch);
                    trace += value ? std::string(*value) + "|" : value.error().description + "|";
                }
                break;
            }
            case xml::EventKind::Reference: {
                auto resolved = interchange::resolve_xml_entity(event->name, decoder);
                trace += resolved ? *resolved : resolved.error().display_text();
                break;
            }
            default: {
                auto text = decoder.decode(event->content, scratch);
                trace += text ? std::string(*text) : text.error().text();
                break;
            }
        }
    }
}

}  // namespace

ZARNO_FUZZ_TARGET(xml_tokenizer) {
    const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t chunk = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 7;

    xml::TokenizerSettings engine;
    engine.max_depth = 300;
    const std::string whole = run(input, 0, engine, true);
    FUZZ_CHECK(run(input, chunk, engine, true) == whole);

    xml::TokenizerSettings sniff;
    sniff.detect_encoding = false;
    sniff.check_comments = true;
    sniff.input_limit = input.size() / 2 + 1;
    sniff.discard = xml::event_kinds(xml::EventKind::Text, xml::EventKind::Comment, xml::EventKind::Cdata,
                                     xml::EventKind::Reference, xml::EventKind::ProcessingInstruction,
                                     xml::EventKind::Declaration, xml::EventKind::Doctype);
    const std::string sniffed = run(input, 0, sniff, false);
    FUZZ_CHECK(run(input, chunk, sniff, false) == sniffed);
}
