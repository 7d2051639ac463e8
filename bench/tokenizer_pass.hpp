/*
 * Pulls XML events from one file until the end-of-input event arrives, and leaves their number in
 * a shared counter for the caller. With the engine flag off each event is only counted; with it
 * on, names, attribute values, text and references are also decoded and checked, and the results
 * are thrown away. No timing is done here, so the caller wraps the call in its own clock. Every
 * pass that opens its file starts the counter again from zero, so read it before the next pass,
 * and don't run two passes at once, since the counter has no lock.
 */
#pragma once
// One pass of the XML tokenizer over a file, as events alone or in the
// configuration the interchange reader runs it (events with decoding,
// character checks and every attribute iterated, decoded and checked): the
// floor that the reader engine is measured against.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "interchange/xml_char_checks.hpp"
#include "io/file.hpp"
#include "xml/xml_attributes.hpp"
#include "xml/xml_reference.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::bench {

// Events of the last pass.
inline std::uint64_t events_seen = 0;

// Returns true only when the end-of-input event is reached. A tokenizer error prints the path and
// its description; a file that can't be opened, or content that fails a decode or a check, gives a
// plain false.
inline bool tokenize(const std::string& path, bool engine) {
    auto file = io::open_for_reading(path);
    if (!file) return false;
    xml::TokenizerSettings settings;
    settings.max_depth = 1024;
    if (engine) {
        // Set in engine mode only, so the two modes need not report the same number of events for
        // a file that holds comments or processing instructions.
        settings.discard =
            xml::event_kinds(xml::EventKind::Comment, xml::EventKind::ProcessingInstruction, xml::EventKind::Doctype);
    }
    xml::Tokenizer tokenizer(std::make_unique<xml::FileSource>(std::move(*file)), settings);
    tokenizer.set_event_budget(64 * 1024 * 1024);
    // These live outside the loop so that their storage can be reused from event to event. Each
    // decode may overwrite them, so nothing may hold on to earlier content.
    std::string scratch, name_scratch;
    events_seen = 0;
    for (;;) {
        auto event = tokenizer.next();
        if (!event) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), event.error().description.c_str());
            return false;
        }
        ++events_seen;
        // The end event has already been counted here: a document that yields one empty tag and
        // then the end gives 2.
        if (event->kind == xml::EventKind::EndOfInput) return true;
        if (!engine) continue;
        const xml::TextDecoder& decoder = tokenizer.decoder();
        switch (event->kind) {
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag: {
                if (!decoder.decode(event->name, name_scratch)) return false;
                xml::AttributeIterator attributes = event->attributes();
                for (;;) {
                    // There are two outcomes to tell apart: a failed result ends the pass, while a
                    // successful but empty one means that the tag has no more attributes.
                    auto attribute = attributes.next();
                    if (!attribute) return false;
                    if (!*attribute) break;
                    if (!decoder.decode((*attribute)->name, name_scratch)) return false;
                    auto value = xml::attribute_value_checked(**attribute, decoder, scratch);
                    if (!value || value->refused) return false;
                }
                break;
            }
            case xml::EventKind::EndTag:
                if (!decoder.decode(event->name, name_scratch)) return false;
                break;
            case xml::EventKind::Text:
            case xml::EventKind::Cdata: {
                auto text = decoder.decode_checked(event->content, scratch);
                if (!text || text->refused) return false;
                break;
            }
            case xml::EventKind::Reference: {
                auto name = decoder.decode(event->name, name_scratch);
                if (!name) return false;
                auto resolved = xml::resolve_reference(*name);
                if (!resolved) return false;
                // A code point of 0 skips the character check and the reference is accepted as it
                // is.
                if (resolved->code_point != 0 && !interchange::check_char_reference(resolved->code_point)) return false;
                break;
            }
            default: break;
        }
    }
}

}  // namespace zarno::bench
