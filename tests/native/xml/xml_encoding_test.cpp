/*
 * Checks how a document's encoding is chosen and how its bytes become UTF-8, from label lookup up
 * to whole documents read through the tokenizer. UTF-16 and ISO-2022-JP input is transcoded before
 * it is split into events, so its faults surface as tokenizer errors, while other encodings reach
 * the caller as raw bytes and fail only when the text is decoded. The helpers build encoded input
 * and reduce a document to one line, which makes that difference visible. Further tests compare
 * single-byte tables, the combined decode-and-check call and the ASCII shortcut with simpler
 * references.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml/xml_encoding.hpp"
#include "xml/xml_reference.hpp"
#include "xml/xml_tokenizer.hpp"
#include "xml_fixture.hpp"

namespace zarno::xml {
namespace {

#include "whatwg_single_byte_tables.inc"

using namespace std::string_literals;

// Writes code units without a mark, which callers add when they want one. U+00E9 becomes E9 00 in
// little-endian order and 00 E9 in big-endian order. A character above U+FFFF is already two
// surrogate units in the literal, and each is written by itself.
std::string utf16(std::u16string_view text, bool big_endian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// The document's encoding name and its character data as the readers see it
// (text decoded, references resolved), or the first error.
std::string read_text(std::string_view bytes, std::size_t slice = SIZE_MAX, TokenizerSettings settings = {}) {
    Tokenizer tokenizer(fixture::sliced(bytes, slice), settings);
    std::string text;
    std::string scratch;
    for (;;) {
        auto event = tokenizer.next();
        // The two prefixes tell which stage refused the input: "xml error" comes from the
        // tokenizer and "decode error" from decoding the content of a text event.
        if (!event) return "xml error: " + event.error().description;
        if (event->kind == EventKind::EndOfInput) break;
        if (event->kind == EventKind::Text) {
            // The decoder is asked for at each text event, by which time a declaration in front of
            // the root has had its effect.
            auto decoded = tokenizer.decoder().decode(event->content, scratch);
            if (!decoded) return "decode error: " + decoded.error().text();
            text += *decoded;
        } else if (event->kind == EventKind::Reference) {
            // The result is not checked, so inputs may contain only references that resolve.
            text += resolve_reference(event->name)->view();
        }
    }
    return std::string(tokenizer.encoding().name) + ": " + text;
}

// The body is inserted byte for byte. It must already be written in the encoding the label names,
// except where a mismatch is the point of the case.
std::string declared(std::string_view label, std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"" + std::string(label) + "\"?><r>" + std::string(body) + "</r>";
}

TEST(XmlEncoding, LabelsFollowTheStandard) {
    // Case and surrounding white space do not matter, as " UTF8\t" shows, but a space inside the
    // label does. The result is the encoding's own name, so several labels can share one: "latin1"
    // and "us-ascii" both give windows-1252.
    const std::pair<std::string, std::string> cases[] = {
        {"utf-8", "UTF-8"}, {" UTF8\t", "UTF-8"}, {"unicode-1-1-utf-8", "UTF-8"},
        {"latin1", "windows-1252"}, {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"}, {"tis-620", "windows-874"}, {"gb2312", "GBK"}, {"GB18030", "gb18030"},
        {"big5-hkscs", "Big5"}, {"sjis", "Shift_JIS"}, {"windows-949", "EUC-KR"}, {"iso-2022-kr", "replacement"},
        {"utf-16", "UTF-16LE"}, {"unicodefffe", "UTF-16BE"}, {"koi8-ru", "KOI8-U"}, {"logical", "ISO-8859-8-I"},
        {"x-user-defined", "x-user-defined"}, {"iso-8859-16", "ISO-8859-16"},
        {"", "none"}, {"utf-7", "none"}, {"latin-1", "none"}, {"utf 8", "none"},
        {"an-unusually-long-label-that-names-nothing", "none"},
    };
    for (const auto& [label, name] : cases) {
        // An unknown label gives a null pointer, which the table writes as "none".
        const Encoding* encoding = encoding_for_label(label);
        EXPECT_EQ(encoding != nullptr ? std::string(encoding->name) : "none", name) << label;
    }
}

TEST(XmlEncoding, MarksDeclarationsAndDecoders) {
    // The UTF-16 faults are located in source bytes, with the mark counted. Two bytes of mark and
    // six of "<r>" put the lone surrogate at byte 8. In the next case the mark and eight units
    // take 18 bytes, so the odd byte left over is at 18.
    const std::pair<std::string, std::string> cases[] = {
        {"<r>caf\xc3\xa9</r>", "UTF-8: caf\xc3\xa9"},
        {"\xef\xbb\xbf<r>\xc3\xa9</r>", "UTF-8: \xc3\xa9"},
        // A mark wins over the declaration.
        {"\xef\xbb\xbf" + declared("windows-1252", "\xc3\xa9"), "UTF-8: \xc3\xa9"},
        {"\xff\xfe" + utf16(u"<?xml version='1.0' encoding='utf-8'?><r>\u00e9\u20ac\U0001F600</r>", false),
         "UTF-16LE: \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"\xfe\xff" + utf16(u"<r>\u00e9&amp;</r>", true), "UTF-16BE: \xc3\xa9&"},
        // Without a mark, "<?" in UTF-16 tells.
        {utf16(u"<?xml version='1.0'?><r>\u4e00</r>", false), "UTF-16LE: \xe4\xb8\x80"},
        {utf16(u"<?xml version='1.0'?><r>\u4e00</r>", true), "UTF-16BE: \xe4\xb8\x80"},
        {"\xff\xfe" + utf16(u"<r>", false) + "\x00\xd8"s + utf16(u"</r>", false),
         "xml error: cannot decode input using UTF-16LE at byte 8"},
        {"\xff\xfe" + utf16(u"<r>a</r>", false) + "\x00"s, "xml error: cannot decode input using UTF-16LE at byte 18"},
        // A UTF-16 label on a document read as single bytes means UTF-8; an unknown one leaves UTF-8.
        {declared("UTF-16", "\xc3\xa9"), "UTF-8: \xc3\xa9"},
        {declared("no-such-encoding", "\xc3\xa9"), "UTF-8: \xc3\xa9"},
        {declared("utf-8", "a\xe9z"),
         "decode error: cannot decode input using UTF-8: invalid utf-8 sequence of 1 bytes from index 1"},
        {declared("latin1", "\x80\xe9"), "windows-1252: \xe2\x82\xac\xc3\xa9"},
        {declared("windows-1252", "\x81"), "windows-1252: \xc2\x81"},
        {declared("KOI8-U", "\xae\xbe"), "KOI8-U: \xd1\x9e\xd0\x8e"},
        {declared("ISO-8859-16", "\xa4\xaa"), "ISO-8859-16: \xe2\x82\xac\xc8\x98"},
        {declared("iso-8859-3", "\xa5"), "decode error: cannot decode input using ISO-8859-3"},
        {declared("x-user-defined", "a\x80\xff"), "x-user-defined: a\xef\x9e\x80\xef\x9f\xbf"},
        {declared("euc-kr", "\x81\x41"), "EUC-KR: \xea\xb0\x82"},
        {declared("euc-kr", "\xb0\xa1"), "EUC-KR: \xea\xb0\x80"},
        {declared("euc-kr", "\xff"), "decode error: cannot decode input using EUC-KR"},
        {declared("euc-kr", "\x80"), "decode error: cannot decode input using EUC-KR"},
        {declared("gbk", "\x80\xd6\xd0"), "GBK: \xe2\x82\xac\xe4\xb8\xad"},
        {declared("gb18030", "\x81\x30\x81\x30"), "gb18030: \xc2\x80"},
        {declared("shift_jis", "\x80\x82\xa0\xb1"), "Shift_JIS: \xc2\x80\xe3\x81\x82\xef\xbd\xb1"},
        {declared("euc-jp", "\xa4\xa2"), "EUC-JP: \xe3\x81\x82"},
        {declared("euc-jp", "\x80"), "decode error: cannot decode input using EUC-JP"},
        {declared("big5", "\xa4\x40"), "Big5: \xe4\xb8\x80"},
        // ISO-2022-JP is transcoded after the declaration: escapes switch sets.
        {declared("iso-2022-jp", "a\x1b$B0!\x1b(Bb\x1b(J\\\x1b(B"), "ISO-2022-JP: a\xe4\xba\x9c" "b\xc2\xa5"},
        {declared("iso-2022-jp", "\x1b$B\x7f\x7f\x1b(B"), "xml error: cannot decode input using ISO-2022-JP"},
        {declared("iso-2022-kr", "x"), "decode error: cannot decode input using replacement"},
    };
    for (const auto& [input, expected] : cases) {
        // The result may not depend on how the input arrives. Slices of one and three bytes split
        // marks, two-byte units, escape sequences and the declaration itself.
        for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{3}}) {
            EXPECT_EQ(read_text(input, slice), expected) << input << " slice " << slice;
        }
    }
}

TEST(XmlEncoding, StageSwitchedOffTakesBytesAsTheyAre) {
    TokenizerSettings off;
    off.detect_encoding = false;
    // With detection off the mark is not removed. Its three bytes stand before the root as
    // character data and so open the expected text.
    EXPECT_EQ(read_text("\xef\xbb\xbf<r>x</r>", SIZE_MAX, off), "UTF-8: \xef\xbb\xbfx");
    EXPECT_EQ(read_text(declared("latin1", "\xc3\xa9"), 1, off), "UTF-8: \xc3\xa9");
    // Neither a latin1 nor an ISO-2022-JP label has any effect here, and the reported encoding
    // stays UTF-8.
    EXPECT_EQ(read_text(declared("iso-2022-jp", "a"), SIZE_MAX, off), "UTF-8: a");
    Tokenizer raw(fixture::sliced(utf16(u"<r/>", false)), off);
    auto event = raw.next();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->kind, EventKind::StartTag);
    // The bytes after "<" are 00 72 00 2F 00 3E. The name runs up to the slash and so holds both
    // zero bytes. Another zero byte parts the slash from ">", which is why the tag counts as a
    // start tag and not as an empty one.
    EXPECT_EQ(event->name, "\0r\0"s);
}

TEST(XmlEncoding, PositionsCountTranscodedBytes) {
    Tokenizer tokenizer(fixture::sliced("\xff\xfe" + utf16(u"<r>\u00e9</r>", false)));
    std::vector<std::uint64_t> starts;
    for (;;) {
        auto event = tokenizer.next();
        ASSERT_TRUE(event.has_value());
        starts.push_back(event->start);
        if (event->kind == EventKind::EndOfInput) break;
    }
    // Starts are counted in the UTF-8 form and without the mark: "<r>" takes 3 bytes, the
    // character 2 and "</r>" 4, which gives 0, 3, 5 and 9. Counted in the source they would be 2,
    // 8, 10 and 18.
    EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 3, 5, 9}));
}

TEST(XmlEncoding, SingleByteUpperHalvesMatchTheStandardTables) {
    for (const WhatwgTable& table : kWhatwgTables) {
        const Encoding* encoding = encoding_for_label(table.label);
        // An unknown label would give a null pointer, which is dereferenced below, so the test has
        // to stop here.
        ASSERT_NE(encoding, nullptr) << table.label;
        // The counter is wider than a byte on purpose: an unsigned char would wrap from 0xFF to 0
        // and the loop would not end.
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            const int expected = table.code_points[byte - 0x80];
            const char32_t got = single_byte_code_point(*encoding, static_cast<unsigned char>(byte));
            // The tables mark a byte without a character as -1, so the sentinel of the function is
            // translated before the comparison.
            EXPECT_EQ(got == kUnmappedByte ? -1 : static_cast<int>(got), expected)
                << table.label << " byte " << std::hex << byte;
        }
    }
    // ISO-8859-8-I decodes as ISO-8859-8.
    const Encoding& logical = *encoding_for_label("iso-8859-8-i");
    const Encoding& visual = *encoding_for_label("iso-8859-8");
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(single_byte_code_point(logical, byte), single_byte_code_point(visual, byte));
    }
}

}  // namespace
}  // namespace zarno::xml

namespace zarno::xml {
namespace {

// The one-pass decode-and-check agrees with decoding, then checking.
TEST(XmlEncoding, DecodeCheckedAgreesWithDecodeThenCheck) {
    // The pieces mix allowed characters, characters XML forbids, and malformed UTF-8 such as an
    // overlong form and an encoded surrogate. Neighbours can also repair each other: "\xe2\x82"
    // followed by "\x80" is the valid character U+2080.
    const std::string pieces[] = {"a", " ", "\t", "\n", "\r", "\x01", "\x0b", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                  "\xef\xbf\xbe", "\xef\xbf\xbf", "\xef\xbf\xbd", "\xf0\x9f\x98\x80", "\xed\xa0\x80",
                                  "\xc0\xaf", "\xe2\x82", "\xff", "\x80", "0123456789abcdef"};
    std::mt19937 random(7);
    for (const char* label : {"utf-8", "latin1", "shift_jis"}) {
        const TextDecoder decoder(*encoding_for_label(label));
        for (int round = 0; round < 3000; ++round) {
            std::string bytes;
            const int length = static_cast<int>(random() % 12);
            for (int i = 0; i < length; ++i) bytes += pieces[random() % std::size(pieces)];
            // Both results are compared after both calls, so each needs a scratch of its own.
            std::string scratch_a, scratch_b;
            auto plain = decoder.decode(bytes, scratch_a);
            auto checked = decoder.decode_checked(bytes, scratch_b);
            ASSERT_EQ(plain.has_value(), checked.has_value()) << label << " " << bytes;
            if (!plain) {
                EXPECT_EQ(plain.error().text(), checked.error().text());
                // Both calls failed with the same message, and there is no text left to check.
                continue;
            }
            EXPECT_EQ(*plain, checked->text);
            // The search runs on the decoded text, so the offsets compared below refer to that
            // text and not to the source bytes.
            const auto fault = text::find_non_xml_char(*plain);
            ASSERT_EQ(fault.has_value(), checked->refused.has_value()) << label << " " << bytes;
            if (fault) {
                EXPECT_EQ(fault->offset, checked->refused->offset);
                EXPECT_EQ(fault->code_point, checked->refused->code_point);
            }
        }
    }
}

}  // namespace
}  // namespace zarno::xml

namespace zarno::xml {
namespace {

// The ASCII shortcut of decoding reads short runs by overlapping loads and
// long ones by blocks: one byte above 0x7F at every offset of runs of every
// length around the block sizes must still be decoded, or refused.
TEST(XmlEncoding, NonAsciiByteAtEveryOffsetIsDecoded) {
    const TextDecoder utf8;
    const TextDecoder latin1(*encoding_for_label("latin1"));
    for (std::size_t size = 1; size <= 40; ++size) {
        for (std::size_t at = 0; at < size; ++at) {
            std::string bytes(size, 'a');
            bytes[at] = '\xe9';
            std::string expected = bytes;
            // In latin1 the byte E9 is one character that takes two bytes in UTF-8, so the
            // expected text is one byte longer than the input.
            expected.replace(at, 1, "\xc3\xa9");
            std::string scratch;
            auto decoded = latin1.decode(bytes, scratch);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, expected) << size << " " << at;
            // The scratch can be reused because the latin1 result has been compared by now.
            auto refused = utf8.decode(bytes, scratch);
            ASSERT_FALSE(refused.has_value()) << size << " " << at;
            // E9 opens a three-byte sequence in UTF-8. Followed by "a" it is invalid, but as the
            // last byte it is merely cut short. With size 4, offset 1 gives the "invalid" wording
            // from index 1 and offset 3 the "incomplete" wording from index 3.
            const std::string fault =
                at + 1 == size ? "incomplete utf-8 byte sequence" : "invalid utf-8 sequence of 1 bytes";
            EXPECT_EQ(refused.error().detail, fault + " from index " + std::to_string(at)) << size << " " << at;
        }
    }
}

}  // namespace
}  // namespace zarno::xml
