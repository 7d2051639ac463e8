#pragma once
// Writing interchange units as TMX 1.4 or XLIFF 1.2: one header, any number
// of units, one footer, the whole document on one line and a single line
// feed after the root end tag. The writers take text as it is: callers check
// it against the XML 1.0 character rule first. They touch no Python object.
//
// A writer dropped without its footer (after an error, or because the
// caller stops) hands its buffered bytes to the file, ignoring a failure,
// and closes it; the file then ends without its closing tags. Nothing is
// ever deleted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "interchange/interchange_selectors.hpp"
#include "interchange/interchange_unit.hpp"
#include "io/byte_output.hpp"
#include "io/interchange_error.hpp"
#include "io/output_bound.hpp"
#include "model/reader_header.hpp"
#include "xml/xml_serializer.hpp"

namespace zarno::interchange {

struct InterchangeWriter {
    InterchangeFormat format;
    xml::XmlSerializer xml;  // over the output file behind its 64 KiB buffer
    // What the output is measured against (io::OutputBound): the bytes of
    // the input read so far, or the text of the host document read so far;
    // the caller keeps it current before each unit.
    std::uint64_t input_read = 0;
    io::OutputBound bound{};
    // The header's locales as the language tags written (written_language_tag);
    // the TMX adminlang's when the header names one.
    std::string source_tag{};
    std::optional<std::string> target_tag{};
    std::string admin_tag{};
};

// The language tag an XML language attribute (xml:lang, srclang, adminlang,
// source-language, target-language) holds for a locale: its tag form
// (language_tag), or the refusal 'locale "{locale}" does not form a BCP 47
// language tag', the empty locale included.
io::InterchangeResult<std::string> written_language_tag(std::string_view locale);

// Whether write_interchange_header takes the header's locales (source,
// target, a TMX adminlang that is not empty), with the refusal of the first
// that forms no tag: for callers that refuse before they create the file.
io::InterchangeResult<void> check_header_language_tags(const ReaderHeader& header, InterchangeFormat format);

// Creates or truncates the file at `path` in place (mode 0666 before the
// umask) behind a 64 KiB buffer. A path holding NUL fails before any system
// call with "file name contained an unexpected NUL byte".
io::InterchangeResult<io::BufferedOutput> create_interchange_output(std::string_view path);

// The declaration, the root, the header and the body start tag. TMX takes
// its header attributes and props from the header's extensions; XLIFF
// writes `datatype` on its file element. Every locale is written as its
// language tag; one that forms none is refused before anything is written.
// On an error the output is dropped as above (what was buffered reaches the
// file).
io::InterchangeResult<InterchangeWriter> write_interchange_header(io::BufferedOutput output,
                                                                  InterchangeFormat format, const ReaderHeader& header,
                                                                  std::string_view datatype);

// One trans-unit or tu. `header` is the one the writer was opened with;
// `include_empty_targets` (TMX only) also writes target pairs whose text is
// empty. A TMX unit whose target or pair has a locale that forms no
// language tag is refused before any of it is written. After another error
// part of the unit may be buffered: the caller stops.
// The output so far, header included, is then charged against
// `input_read`: "XLIFF file: output exceeds 100 times the input" (or "TMX
// file: ...") once past the bound, and the caller writes nothing more.
io::InterchangeResult<void> write_interchange_unit(InterchangeWriter& writer, const InterchangeUnit& unit,
                                                   bool include_empty_targets, const ReaderHeader& header);

// The closing tags and the line feed, then flush and close. A close that
// fails is an I/O error too: the file may have lost its last bytes.
io::InterchangeResult<void> write_interchange_footer(InterchangeWriter writer);

// "<{name}>", or "<{name} state="...">" when `state` is not empty, the
// escaped text, "</{name}>"; an empty text gives the start tag directly
// followed by the end tag.
void write_text_element(xml::XmlSerializer& xml, std::string_view name, std::string_view text,
                        std::string_view state);
// <tuv xml:lang="{tag}"><seg>{text}</seg></tuv>, the tag as given.
void write_tuv_element(xml::XmlSerializer& xml, std::string_view tag, std::string_view text);

// "TMX export requires a locale for the selected target".
io::InterchangeError missing_target_locale_error();

// The XLIFF target state of a status word ("" for none): new and translated
// as themselves, draft and rejected as needs-translation, reviewed as
// needs-review-l10n, approved as final; "unknown" and any other word none.
std::string_view xliff_target_state(std::string_view status) noexcept;

}  // namespace zarno::interchange
