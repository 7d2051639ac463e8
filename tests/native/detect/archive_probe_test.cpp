/*
 * Feeds hand-built ZIP packages to the archive probe and compares the outcome: a format label, no
 * label, unreadable, or a refusal with its message. The cases follow the probe's path: find the
 * end record, walk the directory that ends there, judge the member names, then read
 * [Content_Types].xml when there is one. ZipWriter builds the packages and lets a case override
 * single header fields, so that one stated value disagrees with the bytes. Many cases combine two
 * conditions to pin down which one wins, so the order of the probe's checks is part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/archive_probe.hpp"
#include "zip_fixture.hpp"

namespace zarno::detect {
namespace {

using testing::EndRecord;
using testing::Member;
using testing::ZipWriter;
using testing::probe_both;
using testing::zip_of;

// Unreadable means the structure could not be relied on; unlabelled, on the next line, means the
// walk finished and recognised nothing. The cases depend on keeping the two apart.
const ArchiveProbeOutcome kNone = ArchiveProbeOutcome::unreadable();
const ArchiveProbeOutcome kNothing = ArchiveProbeOutcome::unlabelled();
const ArchiveProbeOutcome kDocx = ArchiveProbeOutcome::labelled(FormatLabel::Docx);
const ArchiveProbeOutcome kPptx = ArchiveProbeOutcome::labelled(FormatLabel::Pptx);
const ArchiveProbeOutcome kXlsx = ArchiveProbeOutcome::labelled(FormatLabel::Xlsx);
const ArchiveProbeOutcome kIdml = ArchiveProbeOutcome::labelled(FormatLabel::Idml);
const ArchiveProbeOutcome kEntries = ArchiveProbeOutcome::refused(kZipEntryLimitMessage);
const ArchiveProbeOutcome kDirectory = ArchiveProbeOutcome::refused(kZipDirectoryLimitMessage);
const ArchiveProbeOutcome kMacro = ArchiveProbeOutcome::refused(kMacroEnabledMessage);
const ArchiveProbeOutcome kDuplicate = ArchiveProbeOutcome::refused(kDuplicateContentTypesMessage);
const ArchiveProbeOutcome kTooLarge = ArchiveProbeOutcome::refused(kContentTypesSizeMessage);

const std::string kWordTypes =
    "<Types><Override ContentType=\"application/vnd.openxmlformats-officedocument."
    "wordprocessingml.document.main+xml\"/></Types>";

// Leaves the other Member fields at their defaults, so only the name and the data vary.
Member named(std::string name, std::string data = {}) { return Member{std::move(name), std::move(data)}; }
Member content_types(std::string data) { return named("[Content_Types].xml", std::move(data)); }

struct Case {
    const char* what;
    std::string bytes;
    ArchiveProbeOutcome expected;
};

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ArchiveProbeOutcome got = probe_both(c.bytes);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ArchiveProbe, EndRecordSearch) {
    const std::string docx = zip_of({named("word/document.xml")});
    // A comment holding an end-record signature whose own comment length
    // does not reach the end, then one whose length does.
    const std::string stray = testing::end_record(0, 0, 0, "xy") + "z";
    // With a comment length of 0, this record ends exactly at the end of the file when it closes
    // another record's comment. It is then the one chosen, and it describes an empty directory,
    // hence no label instead of Docx.
    const std::string fitting = testing::end_record(0, 0, 0, {});
    // An end record takes at least 22 bytes, so 21 can never hold one. A candidate counts only if
    // its comment length reaches exactly to the end of the file, which is why one appended byte
    // makes the package unreadable.
    check_cases({
        {"empty", "", kNone},
        {"21 bytes", std::string(21, 'P'), kNone},
        {"one empty end record", testing::end_record(0, 0, 0, {}), kNothing},
        {"a package", docx, kDocx},
        {"appended byte", docx + "!", kNone},
        {"comment reaches the end", zip_of({named("word/document.xml")}, {.comment = "note"}), kDocx},
        {"stray signature in the comment", zip_of({named("word/document.xml")}, {.comment = stray}), kDocx},
        {"fitting signature in the comment wins", zip_of({named("word/document.xml")}, {.comment = fitting}),
         kNothing},
        {"disk number", zip_of({named("word/document.xml")}, {.disk = 1}), kNone},
        {"directory disk", zip_of({named("word/document.xml")}, {.directory_disk = 1}), kNone},
        {"prepended stub: offsets never used as positions", [&] {
             // The offset field says 0 although the directory lies behind the 1000-byte stub. Its
             // start is found by counting the declared size back from the end record, and names
             // alone decide here, so no member has to be read.
             ZipWriter writer(std::string(1000, 'S'));
             writer.add(named("word/document.xml"));
             return writer.finish({.offset = 0});
         }(),
         kDocx},
    });
}

TEST(ArchiveProbe, NamesDecideWithoutContentTypes) {
    // Rank decides, not directory order: Docx, then Pptx, then Xlsx, then IDML. Main parts must
    // match the whole name in any letter case, whereas Stories/ is a prefix in exact case. An
    // empty name is passed over and the walk goes on.
    check_cases({
        {"docx then pptx", zip_of({named("word/document.xml"), named("ppt/presentation.xml")}), kDocx},
        {"pptx then docx", zip_of({named("ppt/presentation.xml"), named("word/document.xml")}), kDocx},
        {"xlsx then pptx", zip_of({named("xl/workbook.xml"), named("ppt/presentation.xml")}), kPptx},
        {"pptx then xlsx", zip_of({named("ppt/presentation.xml"), named("xl/workbook.xml")}), kPptx},
        {"xlsx then docx", zip_of({named("xl/workbook.xml"), named("word/document.xml")}), kDocx},
        {"xlsx only", zip_of({named("xl/workbook.xml")}), kXlsx},
        {"letter case of main parts", zip_of({named("Word/Document.XML")}), kDocx},
        {"Stories/ in exact case", zip_of({named("Stories/Story_1.xml")}), kIdml},
        {"stories/ is not IDML", zip_of({named("stories/Story_1.xml")}), kNothing},
        {"main part outranks IDML", zip_of({named("Stories/Story_1.xml"), named("xl/workbook.xml")}), kXlsx},
        {"nothing recognised", zip_of({named("a.txt"), named("b/c.xml")}), kNothing},
        {"empty name skips the checks", zip_of({named(""), named("xl/workbook.xml")}), kXlsx},
        {"main part as a prefix only", zip_of({named("word/document.xml.bak")}), kNothing},
    });
}

TEST(ArchiveProbe, RefusalsByName) {
    // The macro check compares the last path component as a whole and in any letter case, so
    // a/b/c/VbaProject.Bin is refused and myvbaproject.bin is not. 2,097,153 is one byte over 2
    // MiB. 0xFFFFFFFE is the largest size a record can state itself, since 0xFFFFFFFF defers to a
    // ZIP64 extra field. In the last case the count of 5 over one record would otherwise give
    // unreadable.
    check_cases({
        {"xl/vbaProject.bin", zip_of({named("word/document.xml"), named("xl/vbaProject.bin")}), kMacro},
        {"VBAPROJECT.BIN at the root", zip_of({named("VBAPROJECT.BIN"), named("word/document.xml")}), kMacro},
        {"deep path", zip_of({named("a/b/c/VbaProject.Bin")}), kMacro},
        {"myvbaproject.bin", zip_of({named("myvbaproject.bin"), named("word/document.xml")}), kDocx},
        {"duplicate content types", zip_of({content_types(kWordTypes), named("[content_types].XML")}), kDuplicate},
        {"content types over 2 MiB by its record",
         zip_of({Member{.name = "[Content_Types].xml", .declared_size = 2'097'153}}), kTooLarge},
        {"largest 32-bit size that refuses",
         zip_of({Member{.name = "[Content_Types].xml", .declared_size = 0xFFFFFFFE}}), kTooLarge},
        // The first refusal in directory order wins.
        {"macro before duplicate",
         zip_of({content_types(kWordTypes), named("vbaproject.bin"), named("[CONTENT_TYPES].xml")}), kMacro},
        {"size before macro",
         zip_of({Member{.name = "[Content_Types].xml", .declared_size = 3'000'000}, named("vbaproject.bin")}),
         kTooLarge},
        // Refusals precede the count comparison.
        {"macro with a wrong count", zip_of({named("vbaproject.bin")}, {.count = 5}), kMacro},
    });
}

TEST(ArchiveProbe, InconsistentDirectories) {
    ZipWriter two;
    two.add(named("word/document.xml"));
    two.add(named("a.xml"));
    // Its size is the true one, from which the cases below derive sizes that are slightly too
    // small.
    const std::string directory = two.directory();
    // The end record must agree with the walk on count and extent. A size that is short by 1 or 10
    // places the start that many bytes into the first record, where no record signature stands.
    check_cases({
        {"declared 3 over 2 records", two.finish({.count = 3}), kNone},
        {"declared 1 over 2 records", two.finish({.count = 1}), kNone},
        {"empty directory declaring members", testing::end_record(2, 0, 0, {}), kNone},
        {"directory larger than the space before it", two.finish({.size = 1'000'000}), kNone},
        {"directory not ending on a record", two.finish({.size = static_cast<std::uint32_t>(directory.size() - 1)}),
         kNone},
        {"directory starting inside a record",
         two.finish({.size = static_cast<std::uint32_t>(directory.size() - 10)}), kNone},
        {"record running past the directory end", [] {
             // The last record claims a longer comment than the directory holds.
             ZipWriter writer;
             writer.add(Member{.name = "word/document.xml", .comment = "c"});
             std::string bytes = writer.finish();
             // Byte 32 of a directory record is the low byte of its comment length. Raising it
             // from 1 to 2 makes the record claim one byte more than the directory has; the
             // directory starts right after the body.
             bytes[writer.body().size() + 32] = 2;
             return bytes;
         }(),
         kNone},
    });
}

// The names are distinct and match no main part, so filler records neither set a label nor cause a
// refusal.
std::string member_name(std::uint64_t i) { return "m/" + std::to_string(i); }

// Records with long comments reach a given directory size with few of them.
std::string directory_of_size(std::uint64_t size) {
    ZipWriter writer;
    for (std::uint64_t i = 0, left = size; left > 0; ++i) {
        const std::string name = member_name(i);
        // A directory record has 46 fixed bytes before its name. Keeping 100 bytes back guarantees
        // that the next record's fixed part and name, 52 bytes at most here, still fit, so the
        // unsigned subtraction cannot wrap.
        const std::uint64_t fixed = 46 + name.size();
        // The last record takes the rest; the others leave room for one more.
        const std::uint64_t comment = left - fixed <= 65'535 ? left - fixed : std::min<std::uint64_t>(65'535, left - fixed - 100);
        writer.add_record(Member{.name = name, .comment = std::string(comment, 'c')}, 0);
        left -= fixed + comment;
    }
    // At roughly 65,586 bytes per record, 64 MiB takes about 1,024 of them, which fits the 16-bit
    // count. Offset 0 is true because no member bodies were written.
    return writer.finish({.count = static_cast<std::uint16_t>(writer.records()), .offset = 0});
}

TEST(ArchiveProbe, DirectorySizeLimit) {
    // The limit itself is accepted. The last case has no directory bytes at all, so the size
    // refusal must come before the check that the directory fits in the file, which would give
    // unreadable.
    check_cases({
        {"exactly 64 MiB", directory_of_size(64ull << 20), kNothing},
        {"64 MiB and one byte, by its record", directory_of_size((64ull << 20) + 1), kDirectory},
        {"64 MiB and one byte, declared only", testing::end_record(1, (64u << 20) + 1, 0, {}), kDirectory},
    });
}

TEST(ArchiveProbe, EntryLimit) {
    ZipWriter writer;
    // Only directory records are written, with no member data behind them; the probe can decide
    // these packages from names alone.
    for (std::uint64_t i = 0; i < 99'999; ++i) writer.add_record(named(member_name(i)), 0);
    writer.add_record(named("xl/workbook.xml"), 0);
    // Taken before the next record is added, because the same writer goes on to build the packages
    // that are over the limit.
    const std::string at_limit = writer.finish_zip64({});
    writer.add_record(named("word/document.xml"), 0);
    // The extra record is word/document.xml, which would turn the label into Docx if it were let
    // through. With a ZIP64 count of 0 the declared value passes the limit, so the walk has to
    // count for itself, and its refusal comes before the count mismatch.
    check_cases({
        {"100,000 records", at_limit, kXlsx},
        {"a 100,001st record by the ZIP64 count", writer.finish_zip64({}), kEntries},
        {"a 100,001st record by the walk", writer.finish({.count = 0xFFFF, .offset = 0}), kEntries},
        {"a 100,001st record by the walk, ZIP64 count 0", writer.finish_zip64({.count = 0}), kEntries},
    });

    // Without ZIP64 records a count of 0xFFFF is taken literally. It matches 65,535 walked records
    // but not 65,536. A saturated size or offset gets no such reading and makes the package
    // unreadable.
    ZipWriter exact;
    for (std::uint64_t i = 0; i < 65'535; ++i) exact.add_record(named(member_name(i)), 0);
    exact.add_record(named("xl/workbook.xml"), 0);
    ZipWriter short_one;
    for (std::uint64_t i = 0; i < 65'534; ++i) short_one.add_record(named(member_name(i)), 0);
    short_one.add_record(named("xl/workbook.xml"), 0);
    check_cases({
        {"65,536 records declared as 65,535 without ZIP64 records", exact.finish({.count = 0xFFFF, .offset = 0}),
         kNone},
        {"65,535 records without ZIP64 records", short_one.finish({.count = 0xFFFF, .offset = 0}), kXlsx},
    });
}

TEST(ArchiveProbe, Zip64Records) {
    ZipWriter writer;
    writer.add(named("word/document.xml"));
    writer.add(named("a.xml"));
    using Z = ZipWriter::Zip64;
    // The record offset 2^64 - 56 is chosen because adding the 56 bytes of a ZIP64 end record
    // wraps to 0, so a bounds check by plain addition would pass. The signature case is off by one
    // from 0x06064B50. A count and a size that are both over their limits report the count.
    check_cases({
        {"ZIP64 records", writer.finish_zip64({}), kDocx},
        {"ZIP64 count of 100,001", writer.finish_zip64({.count = 100'001}), kEntries},
        {"ZIP64 directory of 64 MiB and one byte", writer.finish_zip64({.size = (64ull << 20) + 1}), kDirectory},
        {"count refusal before size refusal", writer.finish_zip64({.count = 100'001, .size = 1ull << 40}), kEntries},
        {"ZIP64 count differs from the walk", writer.finish_zip64({.count = 3}), kNone},
        {"locator on another disk", writer.finish_zip64({.locator_disk = 1}), kNone},
        {"two disks", writer.finish_zip64({.disks = 2}), kNone},
        {"record offset past the locator", writer.finish_zip64({.record_offset = 1'000'000}), kNone},
        {"record offset at 2^64 - 56", writer.finish_zip64({.record_offset = UINT64_MAX - 55}), kNone},
        {"record signature", writer.finish_zip64({.signature = 0x06064B51}), kNone},
    });
    // Saturated fields without a locator cannot be resolved.
    check_cases({
        {"saturated size without ZIP64 records", writer.finish({.size = 0xFFFFFFFF}), kNone},
        {"saturated offset without ZIP64 records", writer.finish({.offset = 0xFFFFFFFF}), kNone},
    });
}

}  // namespace
}  // namespace zarno::detect

namespace zarno::detect {
namespace {

// The probe searches for these strings anywhere in the text, so the cases can use them bare,
// without valid XML around them.
const std::string kPresentationMarker = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
const std::string kSheetMarker = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

// Builds a ZIP64 extra field: id 1, a data length of 8, then the uncompressed size alone. That
// suffices when the size is the only saturated field of the record.
std::string zip64_size_extra(std::uint64_t size) {
    std::string extra;
    testing::put16(extra, 1);
    testing::put16(extra, 8);
    testing::put64(extra, size);
    return extra;
}

TEST(ArchiveProbe, ContentTypesDecideAfterNames) {
    // The presentation marker stands first in the text, yet Docx is expected, because the markers
    // are tried in a fixed order with Word first.
    const std::string both = "<Types>" + kPresentationMarker + " " + kWordTypes + "</Types>";
    // Pads with spaces to exactly 2,097,152 bytes, the largest size accepted; one more space in a
    // later case goes over.
    const std::string exactly_2_mib = kWordTypes + std::string((2u << 20) - kWordTypes.size(), ' ');
    // A label from the names outranks the markers, but the content types are still read, so a
    // macroEnabled type or a CRC mismatch overrides a main part. The member that declares 100
    // bytes while holding 2 MiB and one shows that the limit must also apply to the bytes actually
    // read, not just to the stated size.
    check_cases({
        {"word marker", zip_of({content_types(kWordTypes)}), kDocx},
        {"marker order, not text order", zip_of({content_types(both)}), kDocx},
        {"sheet marker", zip_of({content_types(kSheetMarker)}), kXlsx},
        {"presentation marker", zip_of({content_types(kPresentationMarker + kSheetMarker)}), kPptx},
        {"no marker, IDML", zip_of({content_types("<Types/>"), named("Stories/Story_u1.xml")}), kIdml},
        {"no marker", zip_of({content_types("<Types/>")}), kNothing},
        {"part label before markers", zip_of({named("xl/workbook.xml"), content_types(kWordTypes)}), kXlsx},
        {"macroEnabled in any case",
         zip_of({named("word/document.xml"),
                 content_types("<Types ContentType=\"application/vnd.ms-word.document.MacroEnabled.main+xml\"/>")}),
         kMacro},
        {"CRC mismatch even with a main part",
         zip_of({named("word/document.xml"), Member{.name = "[Content_Types].xml", .data = kWordTypes, .crc = 1}}),
         kNone},
        {"exactly 2 MiB", zip_of({content_types(exactly_2_mib)}), kDocx},
        {"one byte over 2 MiB under a lying size",
         zip_of({Member{.name = "[Content_Types].xml", .data = exactly_2_mib + " ", .declared_size = 100}}),
         kTooLarge},
        {"size deferred to a ZIP64 extra field",
         zip_of({Member{.name = "[Content_Types].xml", .data = kWordTypes, .declared_size = 0xFFFFFFFF,
                        .extra = zip64_size_extra(kWordTypes.size())}}),
         kDocx},
        {"over 2 MiB by the ZIP64 extra field",
         zip_of({Member{.name = "[Content_Types].xml", .data = kWordTypes, .declared_size = 0xFFFFFFFF,
                        .extra = zip64_size_extra(2'097'153)}}),
         kTooLarge},
        {"look-up by the stored name", zip_of({named("[CONTENT_TYPES].XML", kWordTypes)}), kDocx},
    });
}

// The library must read the [Content_Types].xml the walk checked. Each
// package below names a macro-enabled one in the directory that ends at the
// end record, and a clean one in another directory that a reader following
// offset fields, earlier end records or ZIP64 locators would take.
struct TwoContentTypes {
    // The two texts lead to different outcomes, a macro refusal and Docx, so the result reveals
    // which member was read.
    std::string macro = "<Types>wordprocessingml.document.macroEnabled.main+xml</Types>";
    std::string clean = kWordTypes;
};

TEST(ArchiveProbe, LibraryReadsTheWalkedDirectory) {
    const TwoContentTypes types;
    const Member clean = content_types(types.clean);
    const Member macro = content_types(types.macro);
    const Member document = named("word/document.xml");

    // Two directories of one shape; the end record's offset names the first.
    ZipWriter first;
    const std::uint64_t clean_at = first.add(clean);
    const std::uint64_t document_at = first.add(document);
    // The macro member will be appended right after this body, so its offset is known before it is
    // written and the second directory can already name it.
    const std::uint64_t macro_at = first.body().size();
    ZipWriter second;
    second.add_record(macro, macro_at);
    second.add_record(document, document_at);
    // Lays out the three members, the first directory, the second directory and the end record.
    // Both variants walk the second directory, since it ends at the end record; only the offset
    // field differs.
    auto with_two_directories = [&](bool offset_to_first) {
        ZipWriter local(first.body());
        local.add(macro);
        std::string bytes = local.body();
        const std::uint64_t first_at = bytes.size();
        bytes += first.directory();
        const std::uint64_t second_at = bytes.size();
        bytes += second.directory();
        return bytes + testing::end_record(2, static_cast<std::uint32_t>(second.directory().size()),
                                           static_cast<std::uint32_t>(offset_to_first ? first_at : second_at), {});
    };
    (void)clean_at;

    // An earlier end record in reach of the library, naming the clean directory.
    auto with_earlier_end_record = [&] {
        ZipWriter early;
        early.add(Member{.name = "pad.bin", .data = std::string(1000, 'p')});
        early.add(clean);
        early.add(document);
        std::string bytes = early.finish();
        // The whole earlier package, end record included, becomes a prefix of the later one, which
        // adds its own members and directory behind it.
        ZipWriter late(bytes);
        late.add(macro);
        late.add(named("word/document.xml"));
        return late.finish();
    };

    // A ZIP64 locator hidden at the end of the last record's comment, naming
    // ZIP64 records that describe the clean directory.
    auto with_hidden_locator = [&] {
        ZipWriter writer;
        writer.add(clean);
        writer.add(document);
        const std::uint64_t macro_offset = writer.add(macro);
        std::string bytes = writer.body();
        const std::uint64_t clean_directory = bytes.size();
        ZipWriter clean_only;
        // Offset 0 holds because the clean member was added first. document_at, measured in the
        // first writer, is valid here too, as both writers begin with the same two members.
        clean_only.add_record(clean, 0);
        clean_only.add_record(document, document_at);
        bytes += clean_only.directory();
        const std::uint64_t zip64_at = bytes.size();
        // A ZIP64 end record written field by field. The 44 is its 56 bytes less the 12 of
        // signature and length, and the next value packs two 16-bit versions of 45 into 32 bits.
        // Two zero disk numbers, the count twice, then the directory's size and offset follow.
        testing::put32(bytes, 0x06064B50);
        testing::put64(bytes, 44);
        testing::put32(bytes, 45 | 45 << 16);
        testing::put64(bytes, 0);
        testing::put64(bytes, 2);
        testing::put64(bytes, 2);
        testing::put64(bytes, clean_only.directory().size());
        testing::put64(bytes, clean_directory);
        std::string locator;
        testing::put32(locator, 0x07064B50);
        testing::put32(locator, 0);
        testing::put64(locator, zip64_at);
        testing::put32(locator, 1);
        ZipWriter walked;
        walked.add_record(macro, macro_offset);
        // As the comment of the last record, the 20-byte locator sits directly before the end
        // record, just where a reader looks for one. No field of that end record is saturated, so
        // nothing in it calls for ZIP64 records.
        walked.add_record(Member{.name = "word/document.xml", .comment = locator}, document_at);
        const std::uint64_t walked_at = bytes.size();
        bytes += walked.directory();
        return bytes + testing::end_record(2, static_cast<std::uint32_t>(walked.directory().size()),
                                           static_cast<std::uint32_t>(walked_at), {});
    };

    // A stored name that begins with the content-types name before a NUL.
    auto with_nul_name = [&] {
        ZipWriter writer;
        // The explicit length of 21 keeps the NUL and the x after the 19-character name. Compared
        // as a C string, this name would equal the real one and the clean text would be taken; the
        // macro outcome also shows that it does not count as a duplicate.
        writer.add(Member{.name = std::string("[Content_Types].xml\0x", 21), .data = types.clean});
        writer.add(macro);
        return writer.finish();
    };

    // Unlike the earlier stub case, this package has content types that must be read, so offsets
    // matter: with the field at 0 it is unreadable, with offsets that include the 512 bytes it is
    // Docx.
    ZipWriter stub(std::string(512, 'S'));
    stub.add(document);
    stub.add(clean);

    check_cases({
        {"one directory, macro-enabled", with_two_directories(false), kMacro},
        {"offset names the other directory", with_two_directories(true), kNone},
        {"earlier end record in reach", with_earlier_end_record(), kMacro},
        {"ZIP64 locator hidden in a comment", with_hidden_locator(), kMacro},
        {"name with a NUL", with_nul_name(), kMacro},
        {"raw-concatenated stub with content types", stub.finish({.offset = 0}), kNone},
        {"stub with adjusted offsets", stub.finish(), kDocx},
    });
}

// The library takes a record's name from a Unicode-path extra field whose
// CRC-32 matches the stored name; the look-up by the stored name then finds
// nothing when the two differ.
std::string unicode_path_extra(std::string_view stored, std::string_view unicode) {
    std::string extra;
    testing::put16(extra, 0x7075);
    // The 5 covers the version byte and the 4-byte CRC-32 that precede the name, so a 19-character
    // name gives a length of 24.
    testing::put16(extra, static_cast<std::uint32_t>(5 + unicode.size()));
    extra.push_back(1);
    testing::put32(extra, testing::crc_of(stored));
    extra.append(unicode);
    return extra;
}

TEST(ArchiveProbe, UnicodePathExtraField) {
    const std::string name = "[Content_Types].xml";
    // The second pair differs only in the letter case of the extension, which is already enough
    // for the look-up to miss and the package to be unreadable.
    check_cases({
        {"same name", zip_of({Member{.name = name, .data = kWordTypes, .extra = unicode_path_extra(name, name)}}),
         kDocx},
        {"another name",
         zip_of({Member{.name = name, .data = kWordTypes, .extra = unicode_path_extra(name, "[Content_Types].XML")}}),
         kNone},
    });
}

TEST(ArchiveProbe, MembersBeyond4GiB) {
    // A sparse file whose package starts past 4 GiB: offsets through ZIP64
    // extra fields and ZIP64 end records, for the walk and for the library.
    constexpr std::uint64_t kBase = (1ull << 32) + 1000;
    // The base is added to the recorded offsets but not to the bytes produced, so the package
    // stays small in memory while its offsets exceed 32 bits.
    ZipWriter writer({}, kBase);
    writer.add(named("a.xml", "<a/>"));
    writer.add(content_types(kWordTypes));
    const std::string tail = writer.finish_zip64({});
    auto file = io::create_temporary_file();
    ASSERT_TRUE(file);
    // Writing at kBase leaves a hole before the package, so the file is over 4 GiB long without
    // that much data being written.
    ASSERT_TRUE(file->write_all_at(tail, kBase));
    auto reader = ArchiveFileReader::make(std::move(*file));
    ASSERT_TRUE(reader);
    // Goes through the file reader directly, because probe_both takes the whole package as a
    // string and would need over 4 GiB of memory.
    EXPECT_EQ(probe_archive_file(std::move(*reader)), kDocx);
}

}  // namespace
}  // namespace zarno::detect
