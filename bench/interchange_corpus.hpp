/*
 * Appends XML text to one growing string, drawing every varying choice from a generator seeded at
 * the start of the document. Each document function owns one CorpusRandom and passes it by
 * reference through the segment and sentence builders, so adding, removing or reordering a draw
 * changes everything generated after it. Size is checked only between whole units or paragraphs
 * and the closing tags follow, so results run past the requested size but stay balanced. Asking
 * for a number of units instead works by generating with a guessed size, counting closing tags,
 * growing if needed and cutting.
 */
#pragma once
// Generated, realistic interchange documents for benchmarks: XLIFF 1.2 and
// TMX 1.4 as tools write them (indentation, namespaces, notes, inline codes,
// entity and character references, non-ASCII text in several scripts), and
// a text-heavy document with long character data and few tags. The output
// is deterministic for a seed and stops at the first unit that reaches the
// requested size. Header-only, so that any benchmark driver can include it;
// `bench_xml_tokenizer --write DIR` writes the three files for scripts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarno::bench {

// A xorshift generator with its arithmetic written out, so the sequence does not depend on a
// standard library's random engines or distributions.
class CorpusRandom {
public:
    // The + 1 lets seed 0 start from state 1. A state of zero would stay zero through every shift
    // and xor.
    explicit CorpusRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Yields 0 to n - 1, so n must not be zero. The slight bias of the remainder does not matter
    // for ranges this small.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    template <class T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        // The reference points into the caller's array, which must outlive it. One pick costs
        // exactly one draw.
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// A sentence of `words` words in one of a few languages, with XML specials
// written as references.
inline std::string corpus_sentence(CorpusRandom& random, std::size_t words, int language) {
    static const std::string_view english[] = {
        "the", "file", "could", "not", "be", "saved", "because", "disk", "is", "full", "open", "settings",
        "&amp;", "account", "password", "&lt;Cancel&gt;", "user's", "\"Save\"", "update", "available", "now"};
    // Some words are split into adjacent literals because a hex escape takes every hex digit that
    // follows: without the split, the f of "ffnen" would be read as part of \x96.
    static const std::string_view german[] = {
        "die", "Datei", "konnte", "nicht", "gespeichert", "werden", "weil", "Datentr\xc3\xa4ger", "voll", "ist",
        "\xc3\x96" "ffnen", "Einstellungen", "Gr\xc3\xb6\xc3\x9f" "e", "&#x2013;", "Konto", "Passwort"};
    static const std::string_view french[] = {
        "le", "fichier", "n'a", "pas", "pu", "\xc3\xaatre", "enregistr\xc3\xa9", "car", "le", "disque", "est",
        "plein", "param\xc3\xa8tres", "&#171;", "&#187;", "compte", "mot", "de", "passe", "mise", "\xc3\xa0", "jour"};
    static const std::string_view japanese[] = {
        "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab", "\xe3\x82\x92", "\xe4\xbf\x9d\xe5\xad\x98",
        "\xe3\x81\xa7\xe3\x81\x8d\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93", "\xe8\xa8\xad\xe5\xae\x9a",
        "\xe3\x82\xa2\xe3\x82\xab\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x88", "\xe3\x80\x82"};
    std::string out;
    for (std::size_t i = 0; i < words; ++i) {
        std::string_view word;
        switch (language) {
            case 0: word = random.pick(english); break;
            case 1: word = random.pick(german); break;
            case 2: word = random.pick(french); break;
            // Language 3 is Japanese. It is written without spaces, hence the test for 3 below;
            // each of its words is a multi-byte UTF-8 sequence.
            default: word = random.pick(japanese); break;
        }
        if (i > 0 && language != 3) out += ' ';
        out += word;
    }
    return out;
}

// How often segments carry inline codes.
enum class InlineCodes { Sometimes, Never, Always };

// A segment with, now and then (or never, or always), inline codes of the
// given format.
inline std::string corpus_segment(CorpusRandom& random, int language, bool tmx, int id,
                                  InlineCodes codes = InlineCodes::Sometimes) {
    // 4 to 17 words. The text is drawn before the choice of codes.
    std::string text = corpus_sentence(random, 4 + random.below(14), language);
    // Drawn even when the mode overrides it, so all three modes consume the same draws and give a
    // segment the same words. Sometimes puts codes on choices 0 and 1, about two segments in five.
    // Always folds 0 to 4 into 0, 1, 0, 1, 0, about three wrapping pairs to two standalone codes.
    std::size_t choice = random.below(5);
    if (codes == InlineCodes::Never) choice = 4;
    if (codes == InlineCodes::Always) choice %= 2;
    switch (choice) {
        case 0:
            // In TMX the matching i="1" ties the opening code to its end. XLIFF uses the unit
            // number as the id, so codes in the source and target of one unit share it.
            return tmx ? "<bpt i=\"1\">&lt;b&gt;</bpt>" + text + "<ept i=\"1\">&lt;/b&gt;</ept>"
                       : "<g id=\"" + std::to_string(id) + "\" ctype=\"bold\">" + text + "</g>";
        case 1:
            return text + (tmx ? " <ph x=\"1\">{0}</ph>" : " <x id=\"" + std::to_string(id) + "\" ctype=\"x-var\"/>");
        default: return text;
    }
}

inline std::string generate_xliff12(std::size_t target_bytes, std::uint64_t seed = 1,
                                    InlineCodes codes = InlineCodes::Sometimes) {
    CorpusRandom random(seed);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"urn:oasis:names:tc:xliff:document:1.2 xliff-core-1.2-strict.xsd\">\n";
    // unit runs on across files and groups, which keeps trans-unit ids unique in the whole
    // document, while group ids start again at g0 in each file.
    int file = 0, unit = 0;
    static const char* const targets[] = {"de", "fr", "ja"};
    while (out.size() < target_bytes) {
        // Keeps the words in step with the declared target language: file 4 gives language 2,
        // French, and targets[1], "fr". Reordering either list needs the same change in the other.
        const int language = 1 + file % 3;
        out += "  <file original=\"src/module" + std::to_string(file) + ".properties\" source-language=\"en\" "
               "target-language=\"" + targets[file % 3] + "\" datatype=\"javapropertyresourcebundle\" "
               "tool-id=\"gen\">\n    <header>\n      <tool tool-id=\"gen\" tool-name=\"generator\"/>\n"
               "      <note from=\"build\">Exported for translation &amp; review.</note>\n    </header>\n"
               "    <body>\n";
        // A file holds at most 4 groups of 50 units, 200 in all. The size test in both loops ends
        // the document early, yet the closing tags below are still written.
        for (int group = 0; group < 4 && out.size() < target_bytes; ++group) {
            out += "      <group id=\"g" + std::to_string(group) + "\" resname=\"section." + std::to_string(group) + "\">\n";
            for (int i = 0; i < 50 && out.size() < target_bytes; ++i, ++unit) {
                const std::string id = std::to_string(unit);
                out += "        <trans-unit id=\"" + id + "\" resname=\"key." + id + "\" xml:space=\"preserve\"" +
                       (random.below(3) == 0 ? " approved=\"yes\"" : "") + ">\n";
                out += "          <source>" + corpus_segment(random, 0, false, unit, codes) + "</source>\n";
                static const char* const states[] = {"translated", "needs-review-translation", "final", "new"};
                out += "          <target state=\"" + std::string(random.pick(states)) + "\">" +
                       corpus_segment(random, language, false, unit, codes) + "</target>\n";
                if (random.below(4) == 0) {
                    out += "          <note from=\"developer\" priority=\"2\">" + corpus_sentence(random, 8, 0) +
                           "</note>\n";
                }
                if (random.below(5) == 0) {
                    // The line number cycles through 10 to 909.
                    out += "          <context-group purpose=\"location\"><context context-type=\"sourcefile\">"
                           "src/ui/view" + id + ".java</context><context context-type=\"linenumber\">" +
                           std::to_string(10 + unit % 900) + "</context></context-group>\n";
                }
                if (random.below(8) == 0) {
                    out += "          <alt-trans match-quality=\"87%\"><target xml:lang=\"" +
                           std::string(targets[file % 3]) + "\">" + corpus_sentence(random, 6, language) +
                           "</target></alt-trans>\n";
                }
                out += "        </trans-unit>\n";
            }
            out += "      </group>\n";
        }
        out += "    </body>\n  </file>\n";
        ++file;
    }
    out += "</xliff>\n";
    return out;
}

inline std::string generate_tmx14(std::size_t target_bytes, std::uint64_t seed = 1,
                                  InlineCodes codes = InlineCodes::Sometimes) {
    CorpusRandom random(seed);
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tmx SYSTEM \"tmx14.dtd\">\n<tmx version=\"1.4\">\n"
        "  <header creationtool=\"generator\" creationtoolversion=\"1.0\" segtype=\"sentence\" o-tmf=\"gen\" "
        "adminlang=\"en-US\" srclang=\"en-US\" datatype=\"plaintext\" creationdate=\"20240101T120000Z\">\n"
        "    <prop type=\"x-project\">Benchmark &amp; sample</prop>\n    <note>Generated memory.</note>\n"
        "  </header>\n  <body>\n";
    // Order must match languages 1 to 3 of corpus_sentence, since variant t takes its words from
    // language 1 + t.
    static const char* const languages[] = {"de-DE", "fr-FR", "ja-JP"};
    for (int unit = 0; out.size() < target_bytes; ++unit) {
        out += "    <tu tuid=\"" + std::to_string(unit) + "\" creationdate=\"20240101T120000Z\" "
               "creationid=\"translator" + std::to_string(unit % 7) + "\" usagecount=\"" +
               std::to_string(unit % 13) + "\">\n";
        if (random.below(3) == 0) out += "      <prop type=\"x-domain\">ui</prop>\n";
        if (random.below(5) == 0) out += "      <note>" + corpus_sentence(random, 7, 0) + "</note>\n";
        out += "      <tuv xml:lang=\"en-US\">\n        <seg>" + corpus_segment(random, 0, true, unit, codes) +
               "</seg>\n      </tuv>\n";
        // One to three variants, taken from the front of the list: every unit has German, and
        // Japanese appears only with all three. The upper limit must not exceed the length of
        // languages.
        const int targets = 1 + static_cast<int>(random.below(3));
        for (int t = 0; t < targets; ++t) {
            out += "      <tuv xml:lang=\"" + std::string(languages[t]) + "\" changedate=\"20240102T080000Z\">\n"
                   "        <seg>" + corpus_segment(random, 1 + t, true, unit, codes) + "</seg>\n      </tuv>\n";
        }
        out += "    </tu>\n";
    }
    out += "  </body>\n</tmx>\n";
    return out;
}

// Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa". The needle "</tu>" does not match "</tuv>", because the bracket is part of it.
inline std::size_t count_of(std::string_view text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The document up to the end of its n-th unit, closed as the generator closes it.
inline std::string cut_after_units(const std::string& document, std::string_view unit_end, std::size_t n,
                                   std::string_view closing) {
    // at ends just past the n-th unit_end. With fewer than n units the document comes back whole,
    // with its own closing tags.
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        at = document.find(unit_end, at);
        if (at == std::string::npos) return document;
        at += unit_end.size();
    }
    // closing must end exactly the elements still open at the cut, from the inside out.
    return document.substr(0, at) + "\n" + std::string(closing);
}

// A generated XLIFF 1.2 or TMX 1.4 document of at least `units` units:
// grown until it has them, then cut there.
inline std::string corpus_of_units(bool tmx, std::size_t units, InlineCodes codes = InlineCodes::Sometimes) {
    // A first guess of the bytes per unit; a wrong one costs only another round or a longer tail
    // to cut. units must be at least 1, as a cut after none keeps nothing but the closing tags.
    std::size_t bytes = units * (tmx ? 640 : 430);
    for (;;) {
        std::string document = tmx ? generate_tmx14(bytes, 1, codes) : generate_xliff12(bytes, 1, codes);
        if (count_of(document, tmx ? "</tu>" : "</trans-unit>") >= units) {
            return tmx ? cut_after_units(document, "</tu>", units, "  </body>\n</tmx>\n")
                       : cut_after_units(document, "</trans-unit>", units,
                                         "      </group>\n    </body>\n  </file>\n</xliff>\n");
        }
        // Grows by a quarter and generates again from the start: 100 XLIFF units try 43,000 bytes,
        // then 53,750. As the seed stays 1, the longer document repeats the same units and adds
        // more, so the number of rounds does not affect the result.
        bytes += bytes / 4;
    }
}

// Long paragraphs between few tags: the character-data path.
inline std::string generate_text_heavy(std::size_t target_bytes, std::uint64_t seed = 1) {
    CorpusRandom random(seed);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book>\n";
    for (int chapter = 0; out.size() < target_bytes; ++chapter) {
        out += "<chapter n=\"" + std::to_string(chapter) + "\">\n";
        for (int paragraph = 0; paragraph < 20 && out.size() < target_bytes; ++paragraph) {
            out += "<p>";
            // The 40 sentences of 10 to 29 words are written without a size test, so the overshoot
            // can reach a whole paragraph. The language is drawn per sentence, mixing scripts
            // within one run of character data.
            for (int sentence = 0; sentence < 40; ++sentence) {
                out += corpus_sentence(random, 10 + random.below(20), static_cast<int>(random.below(4))) + ". ";
            }
            out += "</p>\n";
        }
        out += "</chapter>\n";
    }
    out += "</book>\n";
    return out;
}

}  // namespace zarno::bench
