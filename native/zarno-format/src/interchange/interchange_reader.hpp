#pragma once
// The streaming reader of XLIFF 1.2, XLIFF 2.x and TMX 1.4: one XML event at
// a time, translation units out one by one or in batches, never the whole
// document in memory. It keeps the open elements (the retained context), the
// unit being read and a few queues, bounded by fixed limits: 64 MiB of input
// for one event or one unit, 64 MiB of retained context, 256 open elements,
// 16 MiB of estimated unit memory per batch.
//
// One engine serves the Reader class, conversion, materialisation and the PO
// reading of interchange files. Everything here is plain native work: no
// Python object is touched, so callers release the interpreter lock around
// opening and batch reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interchange/ancestor_plan.hpp"
#include "interchange/ancestor_texts.hpp"
#include "interchange/gettext_keys.hpp"
#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_unit.hpp"
#include "interchange/retained_context.hpp"
#include "io/interchange_error.hpp"
#include "model/reader_header.hpp"
#include "registry/unit_id_registry.hpp"
#include "xml/xml_source.hpp"
#include "xml/xml_tokenizer.hpp"

namespace zarno::interchange {

// One event, and one unit from its start tag to its end tag, take at most
// this much input.
inline constexpr std::uint64_t kMaxEventBytes = 64ULL * 1024 * 1024;
inline constexpr std::string_view kEventTooLarge = "XML event or translation unit exceeds 64 MiB";

// What assembled units take from the elements around them, counted from the
// opening on, may pass the floor only while it stays within the ratio times
// the input read so far: a few kilobytes of attributes on a file above many
// units would otherwise become gigabytes of unit data.
inline constexpr std::uint64_t kAncestorDataFloor = 8ULL * 1024 * 1024;
inline constexpr std::uint64_t kAncestorDataRatio = 100;
inline constexpr std::string_view kAncestorDataExceeded = "XML expanded ancestor data exceeds 100 times the input";

// The XLIFF file element that is open. Its values are made once for all the
// units it holds, and are the texts that units assembled under it share for
// the same attributes.
struct FileContext {
    MetadataValue resource;                    // original, else id, else empty
    MetadataValue data_type;                   // datatype, else empty
    std::uint64_t depth = 0;                   // open elements around it: its place among a unit's ancestors
    std::optional<std::size_t> resource_attribute;   // the attributes those values are, by position
    std::optional<std::size_t> data_type_attribute;
    // target-language as written, else XLIFF 2's trgLang, else requested, else the header's
    std::optional<std::string> target_locale;
    std::string target_tag;                    // target_locale as every view names it (normalised)
    std::uint64_t index = 0;                   // 0 for the document's first file element
};

// Where character data of the unit goes.
enum class TextRole : std::uint8_t { None, Source, Target };

// The unit being read, from its start tag to its end tag.
struct CapturedUnit {
    std::string unit_id;                        // already unique
    std::string source_text;                    // character data with the source role
    std::string target_text;                    // character data with the target role
    // TMX variants of a stated language but the source's, moved out at each
    // tuv end; which of them are the source or the target is settled when
    // the unit ends, with all of them known.
    std::vector<InterchangeTarget> target_pairs;
    std::vector<std::size_t> marked_pairs;  // those whose seg holds markup
    std::vector<std::size_t> segless_pairs;  // those whose tuv has no seg
    std::string status = "unknown";             // a status word
    std::string property_text;                  // the TMX prop being read
    std::optional<std::string> tuv_language;    // normalised language of the TMX tuv being read
    UnitMetadata metadata;
    std::uint64_t depth = 0;                    // open elements around the unit element
    TextRole text_role = TextRole::None;
    bool needs_semantic = false;  // something inside makes it a unit with semantic data
    bool status_prop = false;     // the TMX prop being read is a status property
    bool target_seen = false;     // a target element (XLIFF) was met
    // The unit's texts come from its own children only, and from the first
    // of each as assembly takes them: XLIFF's first source and first target
    // child; TMX's tuv children and the first seg of each.
    bool source_taken = false;  // XLIFF: the first source child was met
    bool target_taken = false;  // XLIFF: the first target child was met
    bool in_tuv = false;        // TMX: a tuv child of the unit is open
    bool seg_taken = false;     // TMX: that tuv's first seg was met
    bool seg_marked = false;    // TMX: markup inside that seg, which counts once the variant has a role
    bool source_spelled = false;  // TMX: a tuv of the source locale, in any spelling, was met
    bool in_seg = false;        // TMX: that seg is open
};

// A TMX tuv language met lately: as written, normalised, and the number of
// header target locales once it was recorded as one (the list only grows,
// so while that number stands, recording it again changes nothing).
struct TuvLanguage {
    std::string written;
    std::string normalized;
    std::size_t recorded_at_size = SIZE_MAX;  // SIZE_MAX: not recorded
    bool filled = false;                      // the slot holds a language
};

// The open XLIFF plural family: a group of restype "x-gettext-plurals".
struct PluralFamily {
    std::uint64_t depth = 0;  // open elements around the group
    std::string id;           // the group's id, empty without one
};

struct InterchangeReader {
    std::unique_ptr<xml::Tokenizer> parser;  // over the byte source; positions, encoding
    RetainedContext retained;                // the open elements
    ReaderHeader header;                     // the document header as far as known
    TargetLocaleIndex target_locales;        // the header's target locales by text
    std::vector<InterchangeUnit> plural_members;  // finished units of the open family
    std::deque<InterchangeUnit> ready_units;      // finished units waiting for delivery, oldest first
    std::optional<std::string> requested_source;  // the caller's languages, normalised; never empty
    std::optional<std::string> requested_target;
    // The target language of a caller that reads every TMX variant and
    // chooses among them itself (set before the first batch): its variants
    // are no candidates for the source, as those of a requested one.
    std::optional<std::string> chosen_elsewhere_target;
    // TMX: every variant of a locale stays a target of its own, as written
    // (a rewrite to TMX keeps them); else the last of each locale stands,
    // as in every reading of the unit.
    bool keep_every_variant = false;
    // XLIFF 2's trgLang as written: it names the targets of every file
    // that does not name its own; the requested target language only
    // selects among them.
    std::optional<std::string> declared_target;
    // Declared target locales that answer the requested one without being
    // it ("de-DE" for "de", "de" for "de-DE") stand under the request in
    // the header. The first such one, as written, until a second locale
    // that answers is declared: the file then holds two variants, and each
    // is recorded under its own name.
    std::optional<std::string> answering_declared;
    bool requested_declared = false;      // a file declared the requested locale itself
    bool requested_undeclared = false;    // a file without a target locale took the requested one
    bool declared_variants_apart = false;  // two variants were declared: each goes under its own name
    // XLIFF: the first source language a file element declares, and whether
    // a later one declares another locale (the header keeps the first).
    std::optional<std::string> declared_source;
    bool declared_sources_apart = false;
    std::optional<FileContext> file_context;
    registry::UnitIdRegistry unit_ids;            // identifiers handed out
    std::optional<CapturedUnit> captured;
    // The unit the current event finished, built here in place and taken
    // by whoever runs the event step before the next one.
    std::optional<InterchangeUnit> completed;
    std::optional<InterchangeUnit> pending;       // held back by the batch cap
    // Texts of the elements around units, made once and shared by the units
    // (off: every unit makes, owns and is charged for its own copies, as
    // tests compare).
    AncestorTexts ancestor_texts;
    bool share_ancestor_texts = true;
    AncestorPlans ancestor_plans;  // what the open ancestors give their units
    std::uint64_t ancestor_data = 0;  // what assembled units took from their ancestors so far
    // Its bound: past the floor, at most the ratio times the input read so
    // far. (Tests of small inputs scale both down; the message stays.)
    std::uint64_t ancestor_data_floor = kAncestorDataFloor;
    std::uint64_t ancestor_data_ratio = kAncestorDataRatio;
    HeaderPropertyReader header_properties;  // gettext properties of XLIFF headers
    // Assemble the unit data of units with semantic data. Readings that
    // return no unit data turn it off for their batches: a unit then only
    // has its assembly's allowance checked (the error is the same), and a
    // batch ends with a unit rather than hold it back without its data.
    bool assemble_data = true;

    // The open XLIFF 2 unit element, whose segments are the units.
    bool in_xliff2_unit = false;
    std::optional<MetadataValue> xliff2_unit_id;  // which every segment carries
    std::uint64_t xliff2_unit_depth = 0;          // open elements around it
    std::size_t xliff2_unit_id_attribute = 0;     // the attribute that id is, by position
    std::vector<MetadataValue> xliff2_unit_notes;  // its notes, which every segment carries
    std::optional<std::string> note_text;  // the note being read

    // The last two tuv languages (a unit usually alternates two), so that
    // they are not normalised and recorded again for every tuv.
    std::array<TuvLanguage, 2> tuv_languages;
    std::size_t next_tuv_language = 0;  // the slot a new language takes

    // The TMX header and the header child whose text is being collected.
    bool in_tmx_header = false;
    std::string header_item_name;
    std::optional<std::string> header_item_key;
    std::string header_item_text;
    bool header_item_is_prop = false;
    std::uint64_t header_item_depth = 0;  // open elements around the collected child

    std::optional<PluralFamily> plural_family;
    std::uint64_t plural_size = 0;  // estimated size of plural_members

    std::uint64_t file_count = 0;   // XLIFF file elements started
    std::uint64_t tmx_auto_id = 0;  // next number for a TMX unit without tuid
    std::uint64_t unit_start = 0;   // position where the captured unit's start tag began
    std::uint64_t event_start = 0;  // positions around the current event
    std::uint64_t event_end = 0;
    std::uint64_t depth = 0;        // open elements, counted by start and end tags

    bool capture_raw = true;  // build raw fragments for units with semantic data
    // Texts as the way to PO writes them: where an XLIFF 2 code names
    // original data, that data in the code's place (else the plain texts
    // hold character data only).
    bool original_data_in_text = false;
    InterchangeFormat format = InterchangeFormat::Xliff;
    InterchangeMode mode = InterchangeMode::Full;
    bool xliff2 = false;
    MetadataValue xliff_version;  // the root's version, which every XLIFF 2 unit carries
    bool declaration_allowed = true;
    bool declaration_seen = false;
    bool doctype_seen = false;
    bool root_seen = false;
    bool root_closed = false;
    bool validate_markup = false;  // also decode and check comments, PIs, the doctype and whole tags
    // Markup validated: some language value of the file is no language tag
    // (an empty one, a gettext locale name), which a copy would keep.
    bool language_value_not_tag = false;
    bool finished = false;         // the end of the input was reached without error

    std::string text_scratch;  // decoded text of the current event
    // The record array of a batch handed back by the caller, emptied, for
    // the next batch to fill instead of allocating (and the system freeing)
    // one per batch.
    std::vector<InterchangeUnit> spare_units;
};

// Opens a file (the path must hold no NUL: the I/O error "file name
// contained an unexpected NUL byte") and reads it up to the first unit with
// content. The languages are taken over and normalised.
io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_path(
    std::string_view path, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup);

// The same over any byte source (bytes in memory for materialisation).
// Fails with "XML document does not contain the expected root element" when
// the input ends before a root; a wrong root is "expected {} XML root, found
// {}". Units completed on the way (empty-element units) wait to be delivered
// first; priming stops early once they reach the batch estimate.
io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_interchange_reader(
    std::unique_ptr<xml::ChunkSource> source, InterchangeFormat format, std::optional<std::string> requested_source,
    std::optional<std::string> requested_target, InterchangeMode mode, bool validate_markup);

// Exactly one XML event; a finished unit, or nothing (call again unless
// `finished`). A unit finished inside an open plural family is held there
// and delivered with its family. After an error the reader is not read
// again.
io::InterchangeResult<std::optional<InterchangeUnit>> next_interchange_unit(InterchangeReader& reader);

// Up to `n` units (1..16384) in document order, ending early at 16 MiB of
// estimated unit memory, at the end of the input or at an error, which comes
// with the units read before it.
UnitBatch read_unit_batch(InterchangeReader& reader, std::size_t n);

// Hands a read batch's units back once the caller is done with them: they
// go, and their record array is kept for the next batch unless it is large
// (over 1 MiB of records).
void recycle_unit_batch(InterchangeReader& reader, std::vector<InterchangeUnit>&& units) noexcept;

// Nothing left: the input is done, nothing held back, nothing queued.
bool interchange_reader_exhausted(const InterchangeReader& reader) noexcept;

// Takes the reader out of the slot (nothing happens to an empty slot), keeps
// its header as the caller's snapshot and releases everything else: the
// file, the retained context, queues and the identifier registry.
void close_interchange_reader(std::unique_ptr<InterchangeReader>& slot, ReaderHeader& header_snapshot);

}  // namespace zarno::interchange
