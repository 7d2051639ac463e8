#include "convert/interchange_conversion.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "convert/conversion_source.hpp"
#include "convert/po_from_interchange.hpp"
#include "convert/translation_plan.hpp"
#include "interchange/export_unit.hpp"
#include "interchange/interchange_reader.hpp"
#include "interchange/interchange_writer.hpp"
#include "interchange/xml_char_checks.hpp"
#include "io/byte_source.hpp"
#include "io/output_bound.hpp"
#include "model/locale_tag.hpp"
#include "model/translation_choice.hpp"
#include "po/po_input.hpp"
#include "po/po_interchange_writer.hpp"
#include "po/po_line_reader.hpp"
#include "po/po_string.hpp"
#include "po/po_writer.hpp"
#include "xml/xml_source.hpp"

namespace zarno::convert {
namespace {

using interchange::InterchangeFormat;
using interchange::InterchangeMode;
using interchange::InterchangeReader;
using interchange::InterchangeTarget;
using interchange::InterchangeUnit;
using interchange::UnitBatch;
using interchange::check_xml_chars;
using interchange::create_interchange_output;
using interchange::kNotPermittedXmlTextTail;
using interchange::open_interchange_reader;
using interchange::parse_interchange_format;
using interchange::parse_interchange_mode;
using interchange::read_unit_batch;
using interchange::write_interchange_footer;
using interchange::write_interchange_header;
using interchange::write_interchange_unit;

constexpr std::size_t kConversionBatch = 256;
constexpr std::string_view kPlainTextDataType = "plaintext";

using ConversionResult = io::InterchangeResult<std::optional<std::uint64_t>>;

// A reading of the source through the engine (up to its first unit). The
// copy and the rewrite take no unit's raw fragment (a unit that would need
// one is not rewritten), so none is built.
io::InterchangeResult<std::unique_ptr<InterchangeReader>> open_conversion_source(
    ConversionSource& source, InterchangeFormat format, std::optional<std::string> source_language,
    std::optional<std::string> target_language, InterchangeMode mode, bool validate_markup) {
    auto reading = source.reading();
    if (!reading) return std::unexpected(std::move(reading.error()));
    auto reader = open_interchange_reader(std::move(*reading), format, std::move(source_language),
                                          std::move(target_language), mode, validate_markup);
    if (reader) (*reader)->capture_raw = false;
    return reader;
}

// ---- copy shortcut ----------------------------------------------------------

// Whether the languages allow a byte copy of what `reader` read: every
// language value the file states is a language tag (a copy writes them as
// they stand), and none is asked, or both are, matching the file's one
// source and one target locale.
bool languages_allow_copy(const InterchangeReader& reader, const ConversionRequest& request) {
    const ReaderHeader& header = reader.header;
    const auto& source = request.source_language;
    const auto& target = request.target_language;
    if (reader.language_value_not_tag) return false;
    if (!source && !target) return true;
    if (!source || !target) return false;
    if (!header.source_locale || !header.target_locale || reader.declared_sources_apart) return false;
    return locale_tags_equal(*header.source_locale, *source) && locale_tags_equal(*header.target_locale, *target);
}

// A validating pass over the whole input, then the copy when the languages
// allow it. Nothing when they do not: the caller rewrites instead.
ConversionResult try_copy(const ConversionPlan& plan, ConversionSource& source, const ConversionRequest& request) {
    auto reader = open_conversion_source(source, plan.input_format, std::nullopt, std::nullopt,
                                         InterchangeMode::Full, true);
    if (!reader) return std::unexpected(std::move(reader.error()));
    (*reader)->assemble_data = false;  // a validating pass
    std::uint64_t count = 0;
    for (;;) {
        UnitBatch batch = read_unit_batch(**reader, kConversionBatch);
        if (batch.error) return std::unexpected(std::move(*batch.error));
        if (batch.units.empty()) break;
        count += batch.units.size();
        interchange::recycle_unit_batch(**reader, std::move(batch.units));
    }
    const bool allowed = languages_allow_copy(**reader, request);
    reader->reset();
    if (!allowed) return std::optional<std::uint64_t>();

    if (auto copied = source.copy_to(request.target_path); !copied) return std::unexpected(std::move(copied.error()));
    return std::optional<std::uint64_t>(count);
}

// ---- rewrite ----------------------------------------------------------------

// The shapes the writers cannot take whole: no source locale, or source
// locales of files apart (the header names the first), several target
// locales (spellings of one are one), or none when the format changes (a TMX tu needs the target's
// language, and XLIFF states it on its file element).
bool refuses_header(const ReaderHeader& header, const InterchangeReader& reader, const ConversionPlan& plan) {
    if (!header.source_locale || reader.declared_sources_apart || names_several_target_locales(header)) return true;
    return !header.target_locale && plan.input_format != plan.output_format;
}

// The caller's languages enter the header the writers put out as they are
// normalised, so they must be XML text; everything else comes from the input,
// which the reader has checked.
io::InterchangeResult<void> check_requested_languages(const ConversionRequest& request) {
    if (request.source_language) {
        if (auto ok = check_xml_chars(*request.source_language, "source_language"); !ok) return ok;
    }
    if (request.target_language) {
        if (auto ok = check_xml_chars(*request.target_language, "target_language"); !ok) return ok;
    }
    return {};
}

// The file element's datatype: from the first unit of an XLIFF input when
// the engine is capturing one right after opening, else "plaintext".
std::string output_data_type(const InterchangeReader& reader, const ConversionPlan& plan) {
    if (plan.output_format != InterchangeFormat::Xliff) return {};
    if (plan.input_format == InterchangeFormat::Xliff && reader.captured) {
        const auto found = reader.captured->metadata.find(std::string_view("data_type"));
        if (found != reader.captured->metadata.end()) return found->second.str();
    }
    return std::string(kPlainTextDataType);
}

// XLIFF input carries each unit's target as a pair under its file's target
// locale; the XLIFF writer places only the pair that stands for the
// header's target locale (TranslationChoice). Another pair (from a file
// whose target-language is empty, or names another language) would be
// dropped while the unit counts as written.
bool loses_xliff_target(const InterchangeUnit& unit, const ReaderHeader& header) {
    if (unit.target || unit.targets.empty()) return false;
    if (!header.target_locale) return true;
    const auto chosen = choose_translation(
        unit.targets, [](const InterchangeTarget& pair) -> std::string_view { return pair.locale; },
        std::string_view(*header.target_locale));
    return !chosen || unit.targets.size() > 1;
}

// With a target language asked for, a file that holds translations but
// none in that language is refused, naming the languages it has, before
// anything is written: its rewrite would lose every translation.
io::InterchangeResult<void> check_requested_target(const ConversionPlan& plan, ConversionSource& source,
                                                   const ConversionRequest& request) {
    if (!request.target_language) return {};
    const ReaderOpener open =
        plan_readings(source, plan.input_format, request.source_language, request.target_language, plan.mode);
    auto checked = TranslationPlan::make(open, request.target_language, false);
    if (!checked) return std::unexpected(std::move(checked.error()));
    return {};
}

ConversionResult rewrite(const ConversionPlan& plan, ConversionSource& source, const ConversionRequest& request) {
    auto opened = open_conversion_source(source, plan.input_format, request.source_language,
                                         request.target_language, plan.mode, false);
    if (!opened) return std::unexpected(std::move(opened.error()));
    InterchangeReader& reader = **opened;
    reader.assemble_data = false;  // the writers take the plain fields
    // A memory rewritten as such keeps every variant as it stands.
    reader.keep_every_variant = plan.input_format == InterchangeFormat::Tmx &&
                                plan.output_format == InterchangeFormat::Tmx && !request.target_language;
    const ReaderHeader header = reader.header;
    if (auto ok = check_requested_target(plan, source, request); !ok) return std::unexpected(std::move(ok.error()));
    if (refuses_header(header, reader, plan)) return std::optional<std::uint64_t>();
    if (auto ok = check_requested_languages(request); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = interchange::check_header_language_tags(header, plan.output_format); !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    const std::string data_type = output_data_type(reader, plan);

    auto output = create_interchange_output(request.target_path);
    if (!output) return std::unexpected(std::move(output.error()));
    auto writer = write_interchange_header(std::move(*output), plan.output_format, header, data_type);
    if (!writer) return std::unexpected(std::move(writer.error()));
    const bool include_empty_targets = plan.input_format == InterchangeFormat::Xliff;
    const bool xliff_to_xliff = include_empty_targets && plan.output_format == InterchangeFormat::Xliff;
    std::uint64_t count = 0;
    for (;;) {
        UnitBatch batch = read_unit_batch(reader, kConversionBatch);
        if (batch.error) return std::unexpected(std::move(*batch.error));
        if (batch.units.empty()) break;
        writer->input_read = reader.parser->position();
        // The engine learns locales as it reads. A second target locale ends
        // the conversion here; so does, for XLIFF output, a first one the
        // copy lacks: its units then carry per-locale targets that the XLIFF
        // writer, given the copy, would drop. TMX writes every such target
        // under its own locale.
        const ReaderHeader& live = reader.header;
        if (refuses_header(live, reader, plan) ||
            (plan.output_format == InterchangeFormat::Xliff && live.target_locale != header.target_locale)) {
            return std::optional<std::uint64_t>();
        }
        for (const InterchangeUnit& unit : batch.units) {
            // A memory unit none of whose variants is the source has no
            // source to write: an empty one would stand for a text it lacks.
            if (unit.has_semantic_data || unit.source_unread ||
                (xliff_to_xliff && loses_xliff_target(unit, header))) {
                return std::optional<std::uint64_t>();
            }
            // No character check here: every text the engine yields was
            // checked as it was read (texts, references, attribute values).
            if (auto written = write_interchange_unit(*writer, unit, include_empty_targets, header); !written) {
                return std::unexpected(std::move(written.error()));
            }
            ++count;
        }
        interchange::recycle_unit_batch(reader, std::move(batch.units));
    }
    // The writing reading is the last: a rewrite it met halfway shows now.
    if (auto unchanged = source.check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    if (auto finished = write_interchange_footer(std::move(*writer)); !finished) {
        return std::unexpected(std::move(finished.error()));
    }
    return std::optional<std::uint64_t>(count);
}

// ---- PO leg -----------------------------------------------------------------

// The entries of the carrier in their order, as the PO readers take them:
// the one held back at opening, then the rest of the file without obsolete
// entries; a second header is refused.
io::InterchangeResult<std::optional<po::PoEntry>> next_carried_entry(po::PoInput& input) {
    po::PoEntry entry;
    auto read = po::read_po_message(input, entry);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!*read) return std::optional<po::PoEntry>();
    return std::optional<po::PoEntry>(std::move(entry));
}

// An error of a writer: an I/O error there is the output's own.
std::unexpected<io::InterchangeError> writer_failure(io::InterchangeError error, bool& output_failed) {
    output_failed = error.kind() == io::InterchangeError::Kind::Io;
    return std::unexpected(std::move(error));
}

// Declaration, header, every entry's units and the end tags into `out`,
// the languages as `locales` names them (po::carrier_locales),
// which is finished on success. Every entry is checked as the way back to
// PO writes it (with `nplurals` of the header that way writes) and charged
// against the bytes of the PO file read so far (`read`) before it is
// written; once the PO file is read, `source` is checked for a change while
// it was. Returns the units written.
io::InterchangeResult<std::uint64_t> write_po_carrier(po::PoInput& input, const ReaderHeader& locales,
                                                      const io::CountingSource& read, const ConversionSource& source,
                                                      io::BufferedOutput& out, InterchangeFormat format,
                                                      std::optional<std::uint32_t> nplurals, bool& output_failed) {
    const bool xliff = format == InterchangeFormat::Xliff;
    const std::string_view what = xliff ? "XLIFF file" : "TMX file";
    if (auto started = po::write_po_xml_declaration(out); !started) {
        return writer_failure(std::move(started.error()), output_failed);
    }
    auto header = xliff ? po::write_po_xliff_header(out, source.path(), input.po_header, locales)
                        : po::write_po_tmx_header(out, input.po_header, locales);
    if (!header) return writer_failure(std::move(header.error()), output_failed);
    io::OutputBound bound;
    if (auto charged = bound.check_total(out.total_written(), read.bytes_read(), what); !charged) {
        return std::unexpected(std::move(charged.error()));
    }
    std::uint64_t units = 0;
    for (;;) {
        auto entry = next_carried_entry(input);
        if (!entry) return std::unexpected(std::move(entry.error()));
        if (!*entry) break;
        const std::uint64_t number = input.entries_read++;
        if (auto checked = po::check_po_entry_xml(**entry); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        // What the way back to PO would refuse, named by the entry's place as
        // the PO reader names it.
        if (auto checked = po::check_carried_po_entry(**entry, input.po_mode, nplurals, number,
                                                      po::PoEntryName::place(input.po_path, (*entry)->first_line));
            !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        const io::OutputCharge charge{bound, read.bytes_read(), what};
        // Only an XLIFF plural entry can make a family that needs the place.
        std::optional<std::string> place;
        if (xliff && !(*entry)->msgid_plural.empty()) place = po::po_place(input.po_path, (*entry)->first_line);
        auto written = xliff ? po::write_po_xliff_units(out, **entry, number, input.po_mode, &charge, place)
                             : po::write_po_tmx_units(out, **entry, number, locales, input.po_mode, &charge);
        if (!written) return writer_failure(std::move(written.error()), output_failed);
        units += *written;
    }
    if (auto unchanged = source.check_unchanged(); !unchanged) return std::unexpected(std::move(unchanged.error()));
    if (auto ended = po::write_po_carrier_end(out, format); !ended) {
        return writer_failure(std::move(ended.error()), output_failed);
    }
    if (auto finished = po::finish_po_output(out); !finished) {
        output_failed = true;
        return std::unexpected(std::move(finished.error()));
    }
    return units;
}

}  // namespace

io::InterchangeResult<std::uint64_t> convert_po_to_interchange(const ConversionPlan& plan, ConversionRequest request) {
    // Read once, start to end: a pipe will do.
    auto source = ConversionSource::open_once(request.source_path, request.target_path);
    if (!source) return std::unexpected(std::move(source.error()));
    auto counted = std::make_unique<io::CountingSource>(source->stream());
    const io::CountingSource& read = *counted;  // owned by the input from here on
    auto input = po::open_po_source(request.source_path, std::move(counted), std::move(request.source_language),
                                    std::move(request.target_language), plan.po_mode);
    if (!input) return std::unexpected(std::move(input.error()));
    const bool xliff = plan.output_format == InterchangeFormat::Xliff;
    // The header, its locales and the XLIFF original: all checked before the
    // output exists, so that a refused text leaves the target as it was.
    if (auto checked = po::check_po_header_xml((*input)->po_header, (*input)->reader_header,
                                               xliff ? std::optional<std::string_view>(request.source_path)
                                                     : std::nullopt,
                                               kNotPermittedXmlTextTail);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // The header the way back to PO writes (the target locale its Language)
    // passes a PO file's checks; its plural count settles the forms that
    // way writes of each entry.
    std::optional<std::uint32_t> nplurals;
    {
        const po::PoHeader carried = po::carried_po_header((*input)->po_header, (*input)->reader_header.target_locale);
        if (auto checked = po::check_written_po_header(carried); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
        nplurals = po::parse_nplurals(carried.header_fields);
    }
    // The carrier names its languages by tag; the way back keeps the
    // catalogue's own Language, carried in its metadata.
    auto locales = po::carrier_locales((*input)->reader_header);
    if (!locales) return std::unexpected(std::move(locales.error()));
    auto out = po::create_po_output(request.target_path);
    if (!out) return std::unexpected(std::move(out.error()));
    bool output_failed = false;
    auto written =
        write_po_carrier(**input, *locales, read, *source, *out, plan.output_format, nplurals, output_failed);
    if (!written) po::abandon_po_output(*out, output_failed);
    return written;
}

io::InterchangeResult<ConversionPlan> plan_conversion(std::string_view input_format, std::string_view output_format,
                                                      std::string_view mode) {
    ConversionPlan plan;
    if (input_format == "po") {
        if (output_format == "po") return plan;
        auto output = parse_interchange_format(output_format);
        if (!output) return std::unexpected(std::move(output.error()));
        auto po_mode = po::parse_po_mode(mode);
        if (!po_mode) return std::unexpected(std::move(po_mode.error()));
        plan.leg = ConversionLeg::PoToInterchange;
        plan.output_format = *output;
        plan.po_mode = *po_mode;
        return plan;
    }
    auto input = parse_interchange_format(input_format);
    if (!input) return std::unexpected(std::move(input.error()));
    plan.input_format = *input;
    if (output_format == "po") {
        plan.leg = ConversionLeg::InterchangeToPo;
    } else {
        auto output = parse_interchange_format(output_format);
        if (!output) return std::unexpected(std::move(output.error()));
        plan.leg = ConversionLeg::Interchange;
        plan.output_format = *output;
    }
    auto parsed_mode = parse_interchange_mode(mode);
    if (!parsed_mode) return std::unexpected(std::move(parsed_mode.error()));
    plan.mode = *parsed_mode;
    return plan;
}

ConversionResult convert_between_interchange(const ConversionPlan& plan, ConversionSource& source,
                                             const ConversionRequest& request) {
    if (request.copy_if_same && plan.input_format == plan.output_format && plan.mode == InterchangeMode::Full) {
        auto copied = try_copy(plan, source, request);
        if (!copied || *copied) return copied;
    }
    return rewrite(plan, source, request);
}

ConversionResult convert_between_interchange(const ConversionPlan& plan, ConversionRequest request) {
    auto source = ConversionSource::open(request.source_path, request.target_path);
    if (!source) return std::unexpected(std::move(source.error()));
    return convert_between_interchange(plan, *source, request);
}

ConversionResult convert_interchange_file(const ConversionPlan& plan, ConversionRequest request) {
    // An empty language is no request: reading XLIFF or TMX, and reading a
    // catalogue for a carrier, whose own Language then applies (the PO
    // readers have their own handling of an empty locale).
    if (request.source_language && request.source_language->empty()) request.source_language.reset();
    if (request.target_language && request.target_language->empty()) request.target_language.reset();
    switch (plan.leg) {
        case ConversionLeg::Nothing: return std::optional<std::uint64_t>();
        case ConversionLeg::Interchange: return convert_between_interchange(plan, std::move(request));
        case ConversionLeg::PoToInterchange: {
            auto units = convert_po_to_interchange(plan, std::move(request));
            if (!units) return std::unexpected(std::move(units.error()));
            return std::optional<std::uint64_t>(*units);
        }
        case ConversionLeg::InterchangeToPo: {
            auto entries = convert_interchange_to_po(request.source_path, request.target_path, plan.input_format,
                                                     std::move(request.source_language),
                                                     std::move(request.target_language), plan.mode);
            if (!entries) return std::unexpected(std::move(entries.error()));
            return std::optional<std::uint64_t>(*entries);
        }
    }
    return std::optional<std::uint64_t>();
}

}  // namespace zarno::convert
