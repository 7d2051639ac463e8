#pragma once
// A small PO document for the carriage tests: a header with a pair and a
// comment, an entry with comments, a unit-id token, a flag, references and
// a previous line; a fuzzy plural entry with an empty msgctxt and a gap in
// its forms; an untranslated entry with a context and the five escaped
// characters. Also files in the test's temporary directory.

#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "io/file.hpp"
#include "parser/document_fixture.hpp"
#include "po/po_interchange_writer.hpp"
#include "model/reader_header.hpp"
#include "po/po_entry.hpp"
#include "po/po_header.hpp"
#include "po/po_units.hpp"

namespace zarno::po::testing {

inline PoHeader sample_header() {
    PoHeader header;
    header.header_fields = {{"Project-Id-Version", "p"}};
    header.translator_comments = {"Header"};
    return header;
}

inline ReaderHeader sample_locales() {
    ReaderHeader locales;
    locales.source_locale = "en";
    locales.target_locale = "de";
    return locales;
}

inline std::vector<PoEntry> sample_entries() {
    PoEntry hello;
    hello.msgid = "Hello";
    hello.msgstr = "Hallo";
    hello.translator_comments = {"tc"};
    hello.extracted_comments = {"dev", encode_unit_id_token("key")};
    hello.flag_list = {"c-format"};
    hello.reference_list = {{"a.c", "10"}, {"b.c", ""}};
    hello.previous_lines = {"msgid \"Old\""};

    PoEntry file;
    file.msgctxt = "";
    file.msgid = "file";
    file.msgid_plural = "files";
    file.msgstr_forms = {{0, "Datei"}, {2, "Dateien"}};
    file.flag_list = {"fuzzy"};

    PoEntry escaped;
    escaped.msgctxt = "ctx";
    escaped.msgid = "x&<>\"'";
    return {hello, file, escaped};
}

// The whole carrier of `entries` as the carrier writers write it, in memory.
inline std::string carrier_text(interchange::InterchangeFormat format, const std::vector<PoEntry>& entries, PoMode mode = PoMode::Gettext,
                         const ReaderHeader& locales = sample_locales(), const PoHeader& header = sample_header()) {
    std::string text;
    io::BufferedOutput out = zarno::testing::output_into(text);
    EXPECT_TRUE(write_po_xml_declaration(out));
    if (format == interchange::InterchangeFormat::Xliff) {
        EXPECT_TRUE(write_po_xliff_header(out, "src.po", header, locales));
    } else {
        EXPECT_TRUE(write_po_tmx_header(out, header, locales));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto written = format == interchange::InterchangeFormat::Xliff ? write_po_xliff_units(out, entries[i], i, mode)
                                                          : write_po_tmx_units(out, entries[i], i, locales, mode);
        EXPECT_TRUE(written) << written.error().display_text();
    }
    EXPECT_TRUE(write_po_carrier_end(out, format));
    EXPECT_TRUE(out.flush());
    return text;
}

// A path in a directory of this process's own under the test's temporary
// directory: test processes that run at the same time (shards, other
// checkouts) never share a file.
inline std::string temp_path(const std::string& name) {
    static const std::string directory = [] {
        std::string made = ::testing::TempDir() + "tarvex-po-" + std::to_string(::getpid()) + "/";
        ::mkdir(made.c_str(), 0700);
        return made;
    }();
    return directory + name;
}

// A file named `name` in the test's temporary directory holding `bytes`.
inline std::string write_temp_file(const std::string& name, std::string_view bytes) {
    const std::string path = temp_path(name);
    auto file = io::open_for_writing(path);
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->write_all({bytes.data(), bytes.size()}));
    return path;
}

inline std::string read_temp_file(const std::string& path) {
    std::string bytes;
    auto file = io::open_for_reading(path);
    if (!file) return "<missing>";
    char buffer[65536];
    for (;;) {
        auto got = file->read_some(buffer);
        if (!got || *got == 0) return bytes;
        bytes.append(buffer, *got);
    }
}

inline bool file_exists(const std::string& path) { return static_cast<bool>(io::identity_of_path(path)); }

}  // namespace zarno::po::testing
