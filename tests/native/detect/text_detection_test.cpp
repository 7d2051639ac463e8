// The stages of text detection over both sources. A file source is also fed
// through a sequenced-packet socket, so that every read(2) returns one small
// piece: each stage must answer the same whatever the read boundaries, and
// the probe must stop exactly where its answer settles.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detect/json_probe.hpp"
#include "detect/magic_line.hpp"
#include "detect/sniff_window.hpp"
#include "detect/text_detection.hpp"
#include "detect/text_source.hpp"
#include "detect/xml_root_sniff.hpp"
#include "io/file.hpp"

namespace zarno::detect {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A file source whose reads return `piece` bytes at a time; the sender's end
// is closed, so the input then ends. Not seekable: rewinding fails. The
// packets wait in the socket's buffer, which holds a few hundred: sending
// never blocks, it fails instead.
FileTextSource packet_source(std::string_view data, std::size_t piece) {
    // SOCK_SEQPACKET keeps packet boundaries, so one read never joins two pieces; a stream socket
    // could hand over several at once. ends[0] becomes the source, ends[1] is the sender.
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    // Five bytes with a piece of 2 go out as 2, 2 and 1. The piece must not be zero, or the loop
    // would never advance.
    for (std::size_t at = 0; at < data.size(); at += piece) {
        const std::size_t size = std::min(piece, data.size() - at);
        // Everything is sent before anyone reads, on the same thread, so a blocking send into a
        // full buffer would hang the test.
        EXPECT_EQ(::send(ends[1], data.data() + at, size, MSG_DONTWAIT), static_cast<ssize_t>(size));
    }
    ::close(ends[1]);
    return FileTextSource(io::File(ends[0]));
}

// What is left unread in a byte-string source.
std::string rest_of(TextSource& source) {
    std::string rest;
    // An empty chunk means the end or a failed read alike, so a caller that cares must also ask
    // failed().
    for (auto chunk = source.chunk(); !chunk.empty(); chunk = source.chunk()) {
        rest.append(chunk.data(), chunk.size());
        source.consume(chunk.size());
    }
    return rest;
}

TEST(TextSource, ByteOrderMarkSplitOverReadsIsSkipped) {
    // Pieces of 1 spread the three mark bytes over three reads, so no single chunk shows the whole
    // mark.
    auto source = packet_source("\xEF\xBB\xBFx", 1);
    source.skip_byte_order_mark();
    EXPECT_EQ(source.next(), 'x');
    EXPECT_EQ(source.next(), TextSource::kEnd);
    EXPECT_FALSE(source.failed());
}

TEST(TextSource, PartialMarkIsKept) {
    // Two of the three mark bytes match before 'x' rules the mark out, and both must still be
    // readable. Pieces of 1 split them over reads; a piece of 8 brings all three bytes in one
    // read.
    for (std::size_t piece : {1, 8}) {
        auto source = packet_source("\xEF\xBBx", piece);
        source.skip_byte_order_mark();
        EXPECT_EQ(rest_of(source), "\xEF\xBBx");
    }
}

TEST(TextSource, RewindOfAnUnseekableFileFails) {
    auto source = packet_source("abc", 3);
    EXPECT_EQ(source.next(), 'a');
    EXPECT_FALSE(source.rewind());
    ASSERT_TRUE(source.failed());
    EXPECT_EQ(source.error()->kind, io::ErrorKind::Other);  // ESPIPE
    // "bc" came in the same packet as 'a', yet a failed source reports the end instead of handing
    // these bytes out.
    EXPECT_EQ(source.next(), TextSource::kEnd);
}

TEST(TextSource, ReadFailureEndsTheInputAndIsKept) {
    // A directory opens for reading without error; only read(2) on it fails, with EISDIR. That
    // puts the failure in the source's first read, not in the open.
    auto directory = io::open_for_reading_nonblocking("/");
    ASSERT_TRUE(directory);
    FileTextSource source(std::move(*directory));
    EXPECT_TRUE(source.chunk().empty());
    ASSERT_TRUE(source.failed());
    EXPECT_EQ(source.error()->kind, io::ErrorKind::IsADirectory);
    // Later stages see a failed source as ended input, and rewinding does not bring it back.
    EXPECT_FALSE(scan_magic_line(source));
    EXPECT_FALSE(source.rewind());
}

TEST(TextSource, FileRewindReadsFromTheStartAgain) {
    auto file = io::create_temporary_file();
    ASSERT_TRUE(file);
    // Fourteen bytes more than one buffer force at least a second fill, and the distinct tail
    // shows bytes lost or repeated where the fills meet.
    const std::string data = std::string(kFileBufferSize + 10, 'a') + "tail";
    ASSERT_TRUE(file->write_all(data));
    FileTextSource source(std::move(*file));
    // Writing left the file position at the end, so without this rewind the first read would find
    // nothing.
    ASSERT_TRUE(source.rewind());
    EXPECT_EQ(rest_of(source), data);
    // The source has just met its end; rewinding must clear that state as well as the position.
    ASSERT_TRUE(source.rewind());
    EXPECT_EQ(source.next(), 'a');
}

TEST(MagicLine, SameAnswerOverAnyReadBoundaries) {
    // The first line that is neither blank nor a comment settles the answer, so "@zarn" on line
    // one hides a good "@zarno 1" on line two. One leading mark is skipped; a second mark or a
    // form feed counts as content. Neither CRLF line ends nor a missing final newline matter.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\xEF\xBB\xBF# c\r\n \t\r\n\n@zarno", true},
        {"  # indented\n#\n@zarno 9\n", true},
        {"@zarn", false},
        {"@zarn\n@zarno 1\n", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF@zarno 1", false},
        {"\f\n@zarno 1", false},
        {"# only a comment", false},
        {"", false},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        SpanTextSource span(input);
        EXPECT_EQ(scan_magic_line(span), expected);
        // "@zarno" is six bytes long, so even pieces of 5 can never deliver it in a single read.
        for (std::size_t piece : {1, 2, 5}) {
            auto packets = packet_source(input, piece);
            EXPECT_EQ(scan_magic_line(packets), expected);
            // A read failure would also answer false, so the false cases prove nothing without
            // this check.
            EXPECT_FALSE(packets.failed());
        }
    }
}

TEST(MagicLine, LineLimitCountsCommentAndBlankBytes) {
    // The leading blank and the '#' fill two bytes and the x's the rest, so this line is exactly
    // kMagicLineLimit long without its newline. The other two inputs are one byte longer.
    const std::string at_limit = " #" + std::string(kMagicLineLimit - 2, 'x') + "\n@zarno 1";
    const std::string past_limit = "#" + std::string(kMagicLineLimit, 'x') + "\n@zarno 1";
    const std::string blanks_past = std::string(kMagicLineLimit + 1, ' ') + "\n@zarno 1";
    SpanTextSource a(at_limit), b(past_limit), c(blanks_past);
    EXPECT_TRUE(scan_magic_line(a));
    EXPECT_FALSE(scan_magic_line(b));
    EXPECT_FALSE(scan_magic_line(c));
}

TEST(SniffWindow, SkipsMarkAndWhitespaceAndTakesAtMostAThousandBytes) {
    const std::string body = std::string(1200, 'x');
    for (std::size_t piece : {1, 13, 4096}) {
        // The mark and the whitespace take 8 bytes. In pieces of 1 the whole input would need 1208
        // packets, more than the socket holds, so the body is cut to 100 bytes and 108 packets.
        // Pieces of 13 need only 93.
        auto source = packet_source("\xEF\xBB\xBF \t\f\r\n" + body.substr(0, piece == 1 ? 100 : body.size()), piece);
        const SniffWindow window = read_sniff_window(source);
        EXPECT_EQ(window.view(), body.substr(0, piece == 1 ? 100 : kSniffWindowSize));
    }
    SpanTextSource blank("\xEF\xBB\xBF \n\f"sv);
    EXPECT_EQ(read_sniff_window(blank).size, 0u);
    // Whitespace inside the window is kept; a second mark is not skipped.
    SpanTextSource inner("\xEF\xBB\xBF\xEF\xBB\xBF a\n b"sv);
    EXPECT_EQ(read_sniff_window(inner).view(), "\xEF\xBB\xBF a\n b");
}

TEST(SniffWindow, MarkersAndFallbacks) {
    auto window_of = [](std::string_view text) {
        SpanTextSource source(text);
        return read_sniff_window(source);
    };
    // The tag is found in any letter case and anywhere in the window, not just at its start.
    EXPECT_TRUE(contains_html_open_tag(window_of("x<HtMl")));
    EXPECT_FALSE(contains_html_open_tag(window_of("<htm")));
    EXPECT_TRUE(contains_html_marker(window_of("<!DocType HTML>")));
    EXPECT_FALSE(contains_html_marker(window_of("<!doctype htm")));
    EXPECT_EQ(sniff_text_fallbacks(window_of("a;b")), FormatLabel::Csv);
    // The msgid marker wins over the comma before it. Unlike the HTML markers it is
    // case-sensitive, so "Msgid" below finds nothing.
    EXPECT_EQ(sniff_text_fallbacks(window_of("a, msgid")), FormatLabel::Po);
    EXPECT_EQ(sniff_text_fallbacks(window_of("Msgid")), std::nullopt);
    EXPECT_EQ(sniff_text_fallbacks(window_of("  abcde")), std::nullopt);
    EXPECT_TRUE(starts_with_zip_signature(window_of("PK\x03\x04")));
    EXPECT_FALSE(starts_with_zip_signature(window_of("PK\x03")));
}

// The probe's answer (nullopt: failure) and the bytes it leaves unread.
struct ProbeCase {
    std::string input;
    std::optional<bool> expected;
    std::string unread;  // checked only for answers
};

TEST(JsonProbe, AnswersAndWhereItStops) {
    // The answer settles once both members are known, and broken text after that point no longer
    // matters. With the locale already read, an entry holding a string "source" settles true and a
    // string entry settles false; an empty data object is true as well. A wrong type for either
    // member can settle false early, but a data array is read on, so "[1," fails when the input
    // ends. Anything other than an object at the top is a failure.
    const std::vector<ProbeCase> cases = {
        {"{}", false, ""},
        {"{} trailing", false, " trailing"},
        {R"({"source_locale":"en","data":{}}!)", true, "}!"},
        {R"({"data":{},"source_locale":"en",)", true, ","},
        {R"({"data":{},"source_locale":1 x)", false, " x"},
        {R"({"source_locale":"en","data":{"k":{"source":"s",broken)", true, ",broken"},
        {R"({"source_locale":"en","data":{"k":"s",)", false, ","},
        {R"({"source_locale":"en","data":[1,)", std::nullopt, ""},
        {R"({"source_locale":"en","data":"x" rest)", false, " rest"},
        {R"({"data":{"k":{"source":"s"},"j":[{}]},"source_locale":"en"]])", true, "]]"},
        {R"({"a":1})", false, ""},
        {R"({"a":1)", std::nullopt, ""},
        {"[]", std::nullopt, ""},
        {"\"x\"", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"{\f\"data\"\f:\f{}\f,\"source_locale\":\"en\"}", true, "}"},
        {R"({"x":"\u0041\n\/","source_locale":"en","data":{}})", true, "}"},
        {R"({"x":"\ud800","source_locale":"en","data":{}})", std::nullopt, ""},
        {"{\"x\":\"\xE9\",\"source_locale\":\"en\",\"data\":{}}", std::nullopt, ""},
        {"{\"x\":\"a\x01\",\"source_locale\":\"en\",\"data\":{}}", std::nullopt, ""},
        {R"({"x":"\u12",)", std::nullopt, ""},
        {R"({"x":"\)", std::nullopt, ""},
        {R"({"x":tru"e",)" R"("source_locale":"en","data":{}})", true, "}"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.input);
        SpanTextSource span(c.input);
        auto answer = probe_structural_json(span);
        if (c.expected) {
            // The answer is dereferenced below, so a missing one must end the test here.
            ASSERT_TRUE(answer) << answer.error().text();
            EXPECT_EQ(*answer, *c.expected);
            // For "{} trailing" the probe must consume two bytes and leave " trailing"; reading
            // ahead would show up here.
            EXPECT_EQ(rest_of(span), c.unread);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().kind, io::ErrorKind::InvalidData);
            EXPECT_EQ(answer.error().text(), kProbeErrorMessage);
        }
        // Split reads are compared with the in-memory answer only; the unread bytes and the error
        // are checked on the span above.
        for (std::size_t piece : {1, 3}) {
            auto packets = packet_source(c.input, piece);
            auto from_file = probe_structural_json(packets);
            EXPECT_EQ(from_file.has_value(), answer.has_value());
            if (from_file && answer) {
                EXPECT_EQ(*from_file, *answer);
            }
        }
    }
}

TEST(JsonProbe, StringBufferBoundary) {
    // 254 bytes between the quotes are decoded (and fail as UTF-8); 255 are
    // not decoded and count as a string.
    for (std::size_t content : {254u, 255u}) {
        SCOPED_TRACE(content);
        // 0xFF never occurs in valid UTF-8, so whether the probe answers at all reveals whether
        // the string was decoded.
        const std::string input = "{\"source_locale\":\"" + std::string(content, '\xFF') + "\",\"data\":{}}";
        SpanTextSource span(input);
        auto answer = probe_structural_json(span);
        EXPECT_EQ(answer.has_value(), content == 255);
    }
}

TEST(JsonProbe, DepthLimit) {
    auto probe = [](std::size_t arrays, std::string_view inner) {
        // "x" stands before the two deciding members, so the probe must get through the nesting
        // before it can answer.
        const std::string input = R"({"x":)" + std::string(arrays, '[') + std::string(inner) +
                                  std::string(arrays, ']') + R"(,"source_locale":"en","data":{}})";
        SpanTextSource span(input);
        return probe_structural_json(span).has_value();
    };
    EXPECT_TRUE(probe(kProbeMaxDepth, ""));
    // A value inside the innermost array lies one level deeper than that array, so the deepest
    // allowed array must stay empty. With one array fewer, the same value fits.
    EXPECT_FALSE(probe(kProbeMaxDepth, "1"));
    EXPECT_FALSE(probe(kProbeMaxDepth, "\"s\""));
    EXPECT_FALSE(probe(kProbeMaxDepth + 1, ""));
    EXPECT_TRUE(probe(kProbeMaxDepth - 1, "1"));
    // Depth counts from the top-level object: an entry's members are at 3.
    const std::string deep_source = R"({"source_locale":"en","data":{"k":{"o":)" + std::string(126, '[') +
                                    std::string(126, ']') + R"(,"source":"s"}}})";
    SpanTextSource ok(deep_source);
    // The first array is the value of "o" at depth 3, so the innermost of 126 is at 3 + 125 = 128.
    // One more array reaches 129 and fails. "source" follows "o", so the answer cannot settle
    // before the arrays are read.
    EXPECT_EQ(probe_structural_json(ok), true);
    const std::string too_deep = R"({"source_locale":"en","data":{"k":{"o":)" + std::string(127, '[') +
                                 std::string(127, ']') + R"(,"source":"s"}}})";
    SpanTextSource failing(too_deep);
    EXPECT_FALSE(probe_structural_json(failing).has_value());
}

TEST(JsonProbe, ReadFailureCarriesTheSystemError) {
    auto directory = io::open_for_reading_nonblocking("/");
    ASSERT_TRUE(directory);
    FileTextSource source(std::move(*directory));
    auto answer = probe_structural_json(source);
    ASSERT_FALSE(answer);
    // The kind tells a failed read from malformed JSON, which gives InvalidData.
    EXPECT_EQ(answer.error().kind, io::ErrorKind::IsADirectory);
}

TEST(XmlRootSniff, SameAnswerOverAnyReadBoundaries) {
    // The first input packs in what may precede or sit inside a root tag: a '>' within quotes, a
    // comment ending in "--->", an entity in text, a prefix and upper case. In the failing inputs
    // a bare '&', a "--" inside a comment or a stray end tag stops the sniff for good, though a
    // valid <xliff> follows. A slash must be directly followed by '>', and a form feed is not XML
    // whitespace.
    const std::vector<std::pair<std::string, std::optional<FormatLabel>>> cases = {
        {"<?xml version='1.0'?><!-- c - d ---><!DOCTYPE x [<!ENTITY e \"a>b\">]> t &amp; <x:TMX a='>'>",
         FormatLabel::Tmx},
        {"<xliff/>", FormatLabel::Xliff},
        {"<xliff/x>", std::nullopt},
        {"<xliff/ >", std::nullopt},
        {"<xliff\r\n/>", FormatLabel::Xliff},
        {"<html\f>", std::nullopt},
        {"<!-- a -- b --><xliff>", std::nullopt},
        {"a & b<xliff>", std::nullopt},
        {"</x><xliff>", std::nullopt},
        {"<xliff a='>", std::nullopt},
        {"<body>", std::nullopt},  // the basic table
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        SpanTextSource span(input);
        EXPECT_EQ(sniff_xml_root(span, RootNameTable::Basic), expected);
        // Pieces of 1 and 4 cut through delimiters such as "<!--" and "-->", so matching must
        // carry over from one read to the next.
        for (std::size_t piece : {1, 4}) {
            auto packets = packet_source(input, piece);
            EXPECT_EQ(sniff_xml_root(packets, RootNameTable::Basic), expected);
        }
    }
    // The same name gave nothing with the basic table; only the extended one knows it, again in
    // any letter case.
    SpanTextSource body("<Body>"sv);
    EXPECT_EQ(sniff_xml_root(body, RootNameTable::Extended), FormatLabel::Html);
}

TEST(XmlRootSniff, ReadFailureAnswersNothing) {
    auto directory = io::open_for_reading_nonblocking("/");
    ASSERT_TRUE(directory);
    FileTextSource source(std::move(*directory));
    EXPECT_EQ(sniff_xml_root(source, RootNameTable::Extended), std::nullopt);
    // An unknown root also answers nullopt, so only failed() tells the two apart.
    EXPECT_TRUE(source.failed());
}

TEST(TextDetection, UnreadableFileAnswers) {
    // The flag decides what an unreadable input answers: nothing when false, JsonI18n when true.
    // That holds whether the read fails, as for "/", or the open does, as for the missing path.
    EXPECT_EQ(detect_text_path("/", false), std::nullopt);
    EXPECT_EQ(detect_text_path("/", true), FormatLabel::JsonI18n);
    EXPECT_EQ(detect_text_path("/nonexistent/zarno", true), FormatLabel::JsonI18n);
    // The s suffix keeps the embedded zero byte; a plain literal would be cut to "a" when made
    // into a string.
    EXPECT_EQ(detect_text_path("a\0b"s, false), std::nullopt);
    // A socket cannot be rewound: whatever it holds, past the magic scan it
    // is unreadable.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    ASSERT_EQ(::write(ends[1], "{}", 2), 2);
    ::close(ends[1]);
    // "{}" has no magic line, so detection has to go back to the start for the later stages, and
    // that rewind fails.
    EXPECT_EQ(detect_text_file(io::File(ends[0]), false), std::nullopt);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    ASSERT_EQ(::write(ends[1], "@zarno 1", 8), 8);
    ::close(ends[1]);
    // The magic scan answers before any rewind is needed. The flag is true here, so an unreadable
    // result would have shown as JsonI18n.
    EXPECT_EQ(detect_text_file(io::File(ends[0]), true), FormatLabel::Zarno);
}

}  // namespace
}  // namespace zarno::detect
