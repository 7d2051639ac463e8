// The tokenizer against expat on generated well-formed documents: every
// construct, references and white space in attributes, CR LF, non-ASCII
// text, in UTF-8, UTF-16 and ISO-8859-1. Both sides are reduced to the same
// event lines: character data merged (text, resolved references, CDATA),
// empty elements as a start and an end, declarations, doctypes and the white
// space around the root left out.

#include <expat.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml/xml_attributes.hpp"
#include "xml/xml_reference.hpp"
#include "xml/xml_tokenizer.hpp"
#include "xml_fixture.hpp"

namespace zarno::xml {
namespace {

using Lines = std::vector<std::string>;

enum class Charset { Utf8, Utf16Le, Utf16Be, Latin1 };

// Builds a random document by appending to one string, with every choice drawn from a single
// random stream, so a seed and a charset fix the result. Latin1 documents are made of ISO-8859-1
// bytes from the start. For the other charsets the result is UTF-8, which encode() converts
// afterwards.
class Generator {
public:
    Generator(unsigned seed, Charset charset) : random_(seed), charset_(charset) {}

    std::string document() {
        std::string out;
        // The order matters: a declaration is allowed only at the very start, before any white
        // space or comment. For Latin1 it is also required, since without it the bytes would be
        // read as UTF-8.
        if (charset_ == Charset::Latin1) {
            out += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
        } else if (charset_ != Charset::Utf8 || chance(2)) {
            out += "<?xml version=\"1.0\"?>";
        }
        misc(out);
        if (chance(3)) {
            out += chance(2) ? "<!DOCTYPE r>" : "<!DOCTYPE r SYSTEM \"r.dtd\">";
            misc(out);
        }
        element(out, 0);
        misc(out);
        return out;
    }

private:
    // True about once in the given number of draws, so chance(2) is an even choice. Zero is not
    // allowed, as it would divide by zero.
    bool chance(unsigned in) { return random_() % in == 0; }
    // Returns a reference into the array, which stays valid because the arrays passed in are
    // static.
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[random_() % N];
    }

    std::string space() {
        // Includes a lone carriage return and CR LF, so line ends are also met inside tags and
        // around the root.
        static const std::string spaces[] = {" ", "  ", "\n", "\t", "\r\n", " \r "};
        return pick(spaces);
    }

    std::string non_ascii() {
        if (charset_ == Charset::Latin1) {
            static const std::string latin1[] = {"\xe9", "\xa0", "\xff", "\xc0"};
            return pick(latin1);
        }
        // Covers UTF-8 lengths of two, three and four bytes. The four-byte character becomes a
        // surrogate pair in the UTF-16 documents.
        static const std::string utf8[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe4\xb8\x80"};
        return pick(utf8);
    }

    // Character data or an attribute value (quote: the delimiter, or 0 for text).
    std::string characters(char quote) {
        // Line ends and tabs appear both literally and as references. The literal ones are
        // normalised and the references are not, so mixing up the two paths changes the text. A
        // bare "<" or "&" is left out, as it would break the document.
        static const std::string pieces[] = {"a", "b c", " ", "\t", "\n", "\r\n", "\r", "&amp;", "&lt;", "&gt;",
                                             "&quot;", "&apos;", "&#65;", "&#x20AC;", "&#13;", "&#10;", "&#9;",
                                             "&#x1F600;", ">", "'", "\"", "]"};
        std::string out;
        const unsigned length = random_() % 8;
        for (unsigned i = 0; i < length; ++i) {
            if (chance(5)) {
                out += non_ascii();
                continue;
            }
            const std::string& piece = pick(pieces);
            // Drops only the delimiter itself, which would end the value early. The other quote
            // and the references "&quot;" and "&apos;" remain.
            if (quote != 0 && piece.size() == 1 && piece[0] == quote) continue;
            if (quote == 0 && piece == "]" && out.ends_with("]")) continue;  // never "]]>"
            out += piece;
        }
        return out;
    }

    void misc(std::string& out) {
        const unsigned count = random_() % 3;
        for (unsigned i = 0; i < count; ++i) {
            switch (random_() % 3) {
                case 0: out += space(); break;
                case 1: out += "<!--" + comment_text() + "-->"; break;
                case 2: out += "<?pi" + std::string(chance(2) ? " data ?" : "") + "?>"; break;
            }
        }
    }

    std::string comment_text() {
        // Only one piece starts with "-" and none ends with it, so the forbidden "--" cannot arise
        // in any order, nor can a hyphen touch the closing "-->". Things that look like tags or
        // references must be reported unchanged.
        static const std::string pieces[] = {" c ", "-x", "\r\n", "<a>", "&amp;", "'\""};
        std::string out;
        const unsigned length = random_() % 4;
        for (unsigned i = 0; i < length; ++i) out += pick(pieces);
        return out;
    }

    void element(std::string& out, int depth) {
        static const std::string names[] = {"a", "b", "tu", "seg", "x:y", "long-name_1.2"};
        // The root has a fixed name because the doctype, when there is one, names "r".
        const std::string name = depth == 0 ? "r" : pick(names);
        out += "<" + name;
        const unsigned attributes = random_() % 4;
        for (unsigned i = 0; i < attributes; ++i) {
            const char quote = chance(2) ? '"' : '\'';
            // The index in the name keeps attributes of one element distinct, since a repeated
            // name is not well-formed. The leading space() gives the white space required between
            // attributes.
            out += space() + "at" + std::to_string(i) + (chance(3) ? " = " : "=") + quote + characters(quote) + quote;
        }
        if (chance(4)) out += space();
        // Elements at depth 4 are always empty, which bounds the recursion to five levels,
        // counting the root as depth 0.
        if (depth > 3 || chance(4)) {
            out += "/>";
            return;
        }
        out += ">";
        const unsigned children = random_() % 5;
        for (unsigned i = 0; i < children; ++i) {
            switch (random_() % 6) {
                case 0:
                case 1: out += characters(0); break;
                case 2: element(out, depth + 1); break;
                // The content holds markup that must stay literal, and it ends in brackets
                // directly before the closing "]]>". A scanner that stops at the first bracket, or
                // drops one, gives different text.
                case 3: out += "<![CDATA[" + std::string(chance(2) ? "<b>&amp;]]" : "\r\nx]") + "]]>"; break;
                case 4: out += "<!--" + comment_text() + "-->"; break;
                case 5: out += "<?p" + std::string(chance(2) ? " d" : "") + "?>"; break;
            }
        }
        out += "</" + name + (chance(4) ? space() : "") + ">";
    }

    std::mt19937 random_;
    Charset charset_;
};

// Latin1 documents are already in their final bytes and UTF-8 needs no change, so only the UTF-16
// charsets are converted, through code points. The input is taken to be well-formed UTF-8, and
// nothing here validates it.
std::string encode(const std::string& utf8_document, Charset charset) {
    if (charset == Charset::Utf8 || charset == Charset::Latin1) return utf8_document;
    std::u32string code_points;
    for (std::size_t i = 0; i < utf8_document.size();) {
        const auto lead = static_cast<unsigned char>(utf8_document[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The lead byte gives the length and the top bits, then each following byte adds six more.
        // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
        char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (utf8_document[i + k] & 0x3F);
        code_points.push_back(value);
        i += length;
    }
    const bool big = charset == Charset::Utf16Be;
    // The mark is what identifies the encoding, because the declaration generated for UTF-16
    // documents names none.
    std::string out = big ? "\xfe\xff" : "\xff\xfe";
    auto unit = [&](char16_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += big ? std::string{high, low} : std::string{low, high};
    };
    for (const char32_t c : code_points) {
        if (c < 0x10000) {
            unit(static_cast<char16_t>(c));
        } else {
            // Above U+FFFF the value less 0x10000 is split into two halves of ten bits. U+1F600
            // leaves 0xF600, whose halves are 0x3D and 0x200, so the units are D83D and DE00.
            unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// Expat may deliver one run of character data in several calls. The parts are gathered in text and
// become a single line when another event, or the end of parsing, calls flush(). An empty run
// gives no line.
struct ExpatCollector {
    Lines lines;
    std::string text;
    void flush() {
        if (!text.empty()) lines.push_back("text " + text);
        text.clear();
    }
};

Lines expat_events(const std::string& bytes, std::string& error) {
    ExpatCollector collector;
    // A null encoding leaves the choice to expat, which goes by the mark or the declaration. This
    // constructor does no namespace processing, so a name like "x:y" is reported as written.
    XML_Parser parser = XML_ParserCreate(nullptr);
    // Expat keeps only the pointer, so the collector has to stay alive until the parser is done.
    XML_SetUserData(parser, &collector);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& c = *static_cast<ExpatCollector*>(data);
            c.flush();
            std::string line = "start " + std::string(name);
            // The array alternates names and values and ends with a null pointer.
            for (int i = 0; attributes[i] != nullptr; i += 2) {
                line += " " + std::string(attributes[i]) + "=" + attributes[i + 1] + "|";
            }
            c.lines.push_back(line);
        },
        [](void* data, const XML_Char* name) {
            auto& c = *static_cast<ExpatCollector*>(data);
            c.flush();
            c.lines.push_back("end " + std::string(name));
        });
    // The text is not null-terminated, so its length must be used. CDATA content comes through
    // this handler as well, because no separate one is set, and so merges with the text around it.
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        static_cast<ExpatCollector*>(data)->text.append(text, static_cast<std::size_t>(length));
    });
    XML_SetCommentHandler(parser, [](void* data, const XML_Char* text) {
        auto& c = *static_cast<ExpatCollector*>(data);
        c.flush();
        c.lines.push_back("comment " + std::string(text));
    });
    XML_SetProcessingInstructionHandler(parser, [](void* data, const XML_Char* target, const XML_Char* text) {
        auto& c = *static_cast<ExpatCollector*>(data);
        c.flush();
        c.lines.push_back("pi " + std::string(target) + "|" + text);
    });
    // The final argument says that no more input follows, which lets expat report a document that
    // ends too early.
    if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_ERROR) {
        error = XML_ErrorString(XML_GetErrorCode(parser));
    }
    XML_ParserFree(parser);
    collector.flush();
    return collector.lines;
}

// A tokenizer error ends the run and returns the lines so far. Other faults are only noted in
// error while reading goes on, so callers must check error before they trust the lines.
Lines our_events(const std::string& bytes, std::size_t slice, std::string& error) {
    Tokenizer tokenizer(fixture::sliced(bytes, slice));
    Lines lines;
    std::string text, scratch;
    auto flush = [&] {
        if (!text.empty()) lines.push_back("text " + text);
        text.clear();
    };
    // Returns a string of its own because every call shares one scratch. On failure it sets error
    // and gives an empty string.
    auto decoded = [&](std::string_view raw) -> std::string {
        auto result = tokenizer.decoder().decode(raw, scratch);
        if (!result) {
            error = result.error().text();
            return {};
        }
        return std::string(*result);
    };
    for (;;) {
        auto event = tokenizer.next();
        if (!event) {
            error = event.error().description;
            return lines;
        }
        switch (event->kind) {
            case EventKind::EndOfInput: flush(); return lines;
            case EventKind::Text:
            case EventKind::Cdata:
                // Expat reports no white space outside the root.
                if (tokenizer.depth() > 0) text += decoded(event->content);
                break;
            // References arrive as separate events, and adding their characters to text without a
            // flush makes them part of the surrounding run, as expat reports them.
            case EventKind::Reference: {
                auto resolved = resolve_reference(decoded(event->name));
                if (!resolved) error = resolved.error().reason;
                else text += resolved->view();
                break;
            }
            case EventKind::StartTag:
            case EventKind::EmptyTag: {
                flush();
                std::string line = "start " + decoded(event->name);
                AttributeIterator attributes = event->attributes();
                for (;;) {
                    auto attribute = attributes.next();
                    if (!attribute) {
                        error = attribute.error().description;
                        // This leaves only the attribute loop. The incomplete start line is still
                        // added, but error is set by then and the test fails on it.
                        break;
                    }
                    if (!*attribute) break;
                    // The value needs its own scratch: decoding the attribute name below writes to
                    // the shared one while value is still in use.
                    std::string value_scratch;
                    auto value = attribute_value(**attribute, tokenizer.decoder(), value_scratch);
                    if (!value) {
                        error = value.error().description;
                        break;
                    }
                    line += " " + decoded((*attribute)->name) + "=" + std::string(*value) + "|";
                }
                lines.push_back(line);
                // Expat calls both its start and its end handler for an empty element, so a second
                // line is added to match.
                if (event->kind == EventKind::EmptyTag) lines.push_back("end " + decoded(event->name));
                break;
            }
            case EventKind::EndTag:
                flush();
                lines.push_back("end " + decoded(event->name));
                break;
            case EventKind::Comment:
                flush();
                lines.push_back("comment " + decoded(event->content));
                break;
            case EventKind::ProcessingInstruction: {
                flush();
                const std::string content = decoded(event->content);
                // The target and its data arrive as one string and are split here. "pi data ?"
                // gives target end 2 and data start 3, hence "pi|data ?". For a bare "pi" both
                // searches find nothing and are clamped to the size, since substr() throws on a
                // larger position; the data is then empty.
                const std::size_t target_end = std::min(content.find_first_of(" \t\n"), content.size());
                const std::size_t data_start = std::min(content.find_first_not_of(" \t\n", target_end), content.size());
                lines.push_back("pi " + content.substr(0, target_end) + "|" + content.substr(data_start));
                break;
            }
            case EventKind::Declaration:
            case EventKind::Doctype: break;
        }
    }
}

TEST(XmlExpatDifferential, GeneratedDocumentsGiveExpatsEvents) {
    int compared = 0;
    for (const Charset charset : {Charset::Utf8, Charset::Utf16Le, Charset::Utf16Be, Charset::Latin1}) {
        for (unsigned seed = 1; seed <= 150; ++seed) {
            // The charset is added to the seed so that the four charsets get different documents.
            // Its values 0 to 3 stay below the factor 7919, so no two combinations share a seed.
            Generator generator(seed * 7919 + static_cast<unsigned>(charset), charset);
            const std::string bytes = encode(generator.document(), charset);
            std::string expat_error;
            const Lines expected = expat_events(bytes, expat_error);
            // Expat has to accept the document first. A refusal means the generator broke a rule
            // of XML, and a comparison would then say nothing about the tokenizer.
            ASSERT_EQ(expat_error, "") << "generated a document expat refuses: " << bytes;
            // Expat parses the document once, and its lines serve for all slice sizes, as the
            // events may not depend on where the input is cut.
            for (const std::size_t slice : {SIZE_MAX, std::size_t{1}, std::size_t{13}}) {
                std::string error;
                const Lines got = our_events(bytes, slice, error);
                EXPECT_EQ(error, "") << bytes;
                EXPECT_EQ(got, expected) << bytes << " slice " << slice;
            }
            ++compared;
        }
    }
    // Four charsets with 150 seeds each make 600, which guards against loops that quietly compare
    // less than intended.
    EXPECT_EQ(compared, 600);
}

}  // namespace
}  // namespace zarno::xml
