/*
 * Maps encoding labels to entries of one constant table and decodes bytes in those encodings to
 * UTF-8. UTF-8 input is validated and handed back as it is; single-byte encodings go through
 * lookup tables built once from ICU and corrected; the multi-byte ones, UTF-16 and ISO-2022-JP go
 * through an ICU converter and from its UTF-16 to UTF-8. An Encoding is known by its address in
 * the table, so it is passed by reference and not copied. A TextDecoder opens its converter on
 * first need and reuses it even in const methods, so two threads must not share one.
 */
#include "xml/xml_encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "text/byte_blocks.hpp"
#include "text/utf8_error.hpp"
#include "xml/xml_reference.hpp"

namespace zarno::xml {
namespace {

using Form = EncodingForm;

// Every encoding of the standard, by its name. The ICU names are converters
// checked against the standard's tables (see the fixes below for where they
// differ).
constexpr std::array<Encoding, 40> kEncodings = {{
    {"UTF-8", Form::Utf8, nullptr},
    {"IBM866", Form::SingleByte, "ibm-866_P100-1995"},
    {"ISO-8859-2", Form::SingleByte, "ibm-912_P100-1995"},
    {"ISO-8859-3", Form::SingleByte, "ibm-913_P100-2000"},
    {"ISO-8859-4", Form::SingleByte, "ibm-914_P100-1995"},
    {"ISO-8859-5", Form::SingleByte, "ibm-915_P100-1995"},
    {"ISO-8859-6", Form::SingleByte, "ibm-1089_P100-1995"},
    {"ISO-8859-7", Form::SingleByte, "ibm-9005_X110-2007"},
    {"ISO-8859-8", Form::SingleByte, "ibm-5012_P100-1999"},
    {"ISO-8859-8-I", Form::SingleByte, "ibm-5012_P100-1999"},
    {"ISO-8859-10", Form::SingleByte, "iso-8859_10-1998"},
    {"ISO-8859-13", Form::SingleByte, "ibm-921_P100-1995"},
    {"ISO-8859-14", Form::SingleByte, "iso-8859_14-1998"},
    {"ISO-8859-15", Form::SingleByte, "ibm-923_P100-1998"},
    {"ISO-8859-16", Form::SingleByte, nullptr},  // no ICU converter: own table
    {"KOI8-R", Form::SingleByte, "ibm-878_P100-1996"},
    {"KOI8-U", Form::SingleByte, "ibm-1168_P100-2002"},
    {"macintosh", Form::SingleByte, "macos-0_2-10.2"},
    {"windows-874", Form::SingleByte, "windows-874-2000"},
    {"windows-1250", Form::SingleByte, "ibm-5346_P100-1998"},
    {"windows-1251", Form::SingleByte, "ibm-5347_P100-1998"},
    {"windows-1252", Form::SingleByte, "ibm-5348_P100-1997"},
    {"windows-1253", Form::SingleByte, "ibm-5349_P100-1998"},
    {"windows-1254", Form::SingleByte, "ibm-5350_P100-1998"},
    {"windows-1255", Form::SingleByte, "ibm-9447_P100-2002"},
    {"windows-1256", Form::SingleByte, "ibm-9448_X100-2005"},
    {"windows-1257", Form::SingleByte, "ibm-9449_P100-2002"},
    {"windows-1258", Form::SingleByte, "ibm-5354_P100-1998"},
    {"x-mac-cyrillic", Form::SingleByte, "macos-7_3-10.2"},
    // The standard's GBK decoder is its gb18030 decoder.
    {"GBK", Form::IcuMultiByte, "gb18030"},
    {"gb18030", Form::IcuMultiByte, "gb18030"},
    {"Big5", Form::IcuMultiByte, "ibm-1375_P100-2008"},
    {"EUC-JP", Form::IcuMultiByte, "euc-jp-2007"},
    {"ISO-2022-JP", Form::Iso2022Jp, "ISO_2022,locale=ja,version=0"},
    {"Shift_JIS", Form::IcuMultiByte, "ibm-943_P15A-2003"},
    // The standard's EUC-KR is Microsoft's code page 949 (UHC).
    {"EUC-KR", Form::IcuMultiByte, "windows-949-2000"},
    {"replacement", Form::Replacement, nullptr},
    {"UTF-16BE", Form::Utf16Be, "UTF-16BE"},
    {"UTF-16LE", Form::Utf16Le, "UTF-16LE"},
    {"x-user-defined", Form::UserDefined, nullptr},
}};

// The comparison is exact, so the encoding names in kLabels and kTableFixes must be spelled as in
// kEncodings; a misspelt one in kLabels would make its label unknown. The result points into the
// table, or is null.
constexpr const Encoding* named(std::string_view name) {
    for (const Encoding& encoding : kEncodings) {
        if (encoding.name == name) return &encoding;
    }
    return nullptr;
}

// Several labels lead to one encoding, and a label may name another encoding than the one used:
// "latin1" and "ascii" both give windows-1252.
struct Label {
    // Compared with input already turned to lower case, so an entry with a capital letter could
    // never match.
    std::string_view label;
    std::string_view encoding;
};

// The standard's labels, lower case.
constexpr Label kLabels[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"}, {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
    {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"}, {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"}, {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"}, {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// ISO-8859-16 from 0xA0 on; below it the bytes are the C1 controls.
constexpr std::array<char16_t, 96> kIso8859_16High = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// Where ICU's single-byte converter and the standard's table disagree.
struct TableFix {
    // A name from kEncodings, not a label.
    std::string_view encoding;
    // Must be 0x80 or more, because the table is indexed with byte - 0x80.
    unsigned char byte;
    char32_t code_point;  // kUnmappedByte: an error in the standard
};
// Applied after ICU's answers and so overriding them: 0xCA of windows-1255 sets entry 0x4A to
// U+05BA, and kUnmappedByte takes a mapping away.
constexpr TableFix kTableFixes[] = {
    {"KOI8-U", 0xAE, 0x045E}, {"KOI8-U", 0xBE, 0x040E},
    {"windows-874", 0xDB, kUnmappedByte}, {"windows-874", 0xDC, kUnmappedByte},
    {"windows-874", 0xDD, kUnmappedByte}, {"windows-874", 0xDE, kUnmappedByte},
    {"windows-874", 0xFC, kUnmappedByte}, {"windows-874", 0xFD, kUnmappedByte},
    {"windows-874", 0xFE, kUnmappedByte}, {"windows-874", 0xFF, kUnmappedByte},
    {"windows-1253", 0xAA, kUnmappedByte},
    {"windows-1255", 0xCA, 0x05BA},
};

// The upper half of a single-byte encoding, with each entry's UTF-8 ready.
struct ByteTable {
    // Indexed with byte - 0x80; kUnmappedByte marks a byte without a character once the table is
    // built.
    std::array<char32_t, 128> code_points{};
    // The encoded bytes without a terminator; utf8_size tells how many of the four count.
    std::array<std::array<char, 4>, 128> utf8{};
    std::array<std::uint8_t, 128> utf8_size{};  // 0: the byte is an error
};

// Lets unique_ptr close the converter on each way out, early returns included.
struct UConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, UConverterCloser>;

// ICU's default is to put a substitute character for bad input and go on; the stop callback makes
// it report an error instead. Returns null when the converter cannot be opened or set up. A null
// name would open ICU's default converter, so encodings without an ICU name must be dealt with
// before this call.
ConverterHandle open_stopping_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    ConverterHandle converter(ucnv_open(name, &status));
    if (U_FAILURE(status)) return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return nullptr;
    return converter;
}

// Starts with every byte unmapped, fills in what the converter knows, applies the fixes and last
// encodes the result. If the converter cannot be opened, the bytes without a fix stay unmapped and
// fail when decoded.
ByteTable build_byte_table(const Encoding& encoding) {
    ByteTable table;
    table.code_points.fill(kUnmappedByte);
    // Has to come before the ICU branch, as this encoding has no converter name.
    if (encoding.name == "ISO-8859-16") {
        for (unsigned i = 0; i < 32; ++i) table.code_points[i] = 0x80 + i;
        // Byte 0xA4, for example, is i = 4, entry 36, and becomes U+20AC.
        for (unsigned i = 0; i < 96; ++i) table.code_points[32 + i] = kIso8859_16High[i];
    } else if (ConverterHandle converter = open_stopping_converter(encoding.icu_name)) {
        for (unsigned i = 0; i < 128; ++i) {
            const char byte = static_cast<char>(0x80 + i);
            UChar output[4];
            UErrorCode status = U_ZERO_ERROR;
            // Each byte is tried alone, so nothing left from the byte before, a failed one above
            // all, may influence it.
            ucnv_reset(converter.get());
            const int32_t length = ucnv_toUChars(converter.get(), output, 4, &byte, 1, &status);
            // An entry holds one code point from one UTF-16 unit; a failure, a longer result or a
            // surrogate leaves the byte unmapped.
            if (U_SUCCESS(status) && length == 1 && !U16_IS_SURROGATE(output[0])) table.code_points[i] = output[0];
        }
    }
    // Must run before the UTF-8 forms are made, or these would still show ICU's mapping.
    for (const TableFix& fix : kTableFixes) {
        if (fix.encoding == encoding.name) table.code_points[fix.byte - 0x80] = fix.code_point;
    }
    for (unsigned i = 0; i < 128; ++i) {
        // Leaves utf8_size at 0, which decode_append takes as the error mark.
        if (table.code_points[i] == kUnmappedByte) continue;
        table.utf8_size[i] = static_cast<std::uint8_t>(encode_utf8(table.code_points[i], table.utf8[i].data()));
    }
    return table;
}

// The encoding must be an element of kEncodings itself and of the SingleByte form. The static is
// initialised once even when several threads arrive together.
const ByteTable& byte_table(const Encoding& encoding) {
    // Built once, all together, on first use.
    static const auto tables = [] {
        // Forty tables of 1152 bytes are about 46 KB, kept on the heap rather than built on the
        // stack.
        auto all = std::make_unique<std::array<ByteTable, kEncodings.size()>>();
        for (std::size_t i = 0; i < kEncodings.size(); ++i) {
            // The other forms keep an empty table, so that the index here stays the same as in
            // kEncodings.
            if (kEncodings[i].form == Form::SingleByte) (*all)[i] = build_byte_table(kEncodings[i]);
        }
        return all;
    }();
    // The index comes from the address: for a copy of an Encoding the subtraction would mean
    // nothing.
    return (*tables)[static_cast<std::size_t>(&encoding - kEncodings.data())];
}

bool is_ascii(std::string_view bytes) noexcept {
    return !text::has_byte_of_kind<text::NonAsciiByte>(bytes.data(), bytes.size());
}

// ICU reports a byte as an error where the standard decodes it: 0x80 is the
// euro sign in gb18030 and GBK, and itself in Shift_JIS.
struct LoneByteFix {
    // Reaches fix_lone_byte through ICU's context pointer, and is written as one UTF-16 unit, so
    // it must not exceed U+FFFF.
    char32_t code_point_of_0x80;
};

// Called by ICU for input it cannot convert. Returning with the status untouched leaves the error
// standing and ends the conversion, as the stop callback would; only a 0x80 alone is replaced.
// Reasons above UCNV_IRREGULAR are notices of a reset, close or clone and carry no bad bytes.
void fix_lone_byte(const void* context, UConverterToUnicodeArgs* arguments, const char* code_units,
                               int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR || length != 1 || static_cast<unsigned char>(code_units[0]) != 0x80) return;
    const UChar replacement = static_cast<UChar>(static_cast<const LoneByteFix*>(context)->code_point_of_0x80);
    *status = U_ZERO_ERROR;
    // Needs the status cleared first: ICU's writer does nothing while an error is set, and the
    // cleared status is also what lets the conversion go on.
    ucnv_cbToUWriteUChars(arguments, &replacement, 1, 0, status);
}

// These two are constants of static lifetime because the converter keeps the pointer to them as
// long as it is open.
constexpr LoneByteFix kEuroFor0x80{0x20AC};
constexpr LoneByteFix kSelfFor0x80{0x0080};

// Bytes the standard refuses where ICU's converter maps them.
bool refused_by_standard(const Encoding& encoding, std::string_view bytes) noexcept {
    // Unsigned, because with a signed char no byte would compare equal to 0x80 or 0xFF.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (encoding.name == "EUC-JP") {
        // 0x80 is neither a lead nor a trail byte there.
        return std::memchr(data, 0x80, bytes.size()) != nullptr;
    }
    // Bytes are walked in pairs so that a trail byte is not taken for a lead: in B0 A1 41 the walk
    // goes from B0 straight to 41.
    if (encoding.name == "EUC-KR") {
        // Leads run from 0x81 to 0xFE; 0xFF is never a byte of it.
        for (std::size_t i = 0; i < bytes.size();) {
            const unsigned char byte = data[i];
            if (byte < 0x80) {
                ++i;
                continue;
            }
            if (byte == 0x80 || byte == 0xFF) return true;
            // A lead as the last byte has no trail to look at; it passes here and the converter
            // reports it as cut off.
            if (i + 1 < bytes.size() && data[i + 1] == 0xFF) return true;
            i += 2;
        }
    }
    return false;
}

}  // namespace

// Relies on UTF-8 being the first row of the table.
const Encoding& utf8_encoding() noexcept { return kEncodings[0]; }
// Dereferenced without a test, so the two UTF-16 rows must keep their names.
const Encoding& utf16le_encoding() noexcept { return *named("UTF-16LE"); }
const Encoding& utf16be_encoding() noexcept { return *named("UTF-16BE"); }

// Trims white space, folds ASCII capitals and looks the label up: " UTF8\n" becomes "utf8" and
// gives UTF-8. Null for an empty, blank, overlong or unknown label.
const Encoding* encoding_for_label(std::string_view label) noexcept {
    constexpr std::string_view kWhiteSpace = "\t\n\f\r ";
    const std::size_t first = label.find_first_not_of(kWhiteSpace);
    // A blank label has no last character either, so it must leave before the length is worked
    // out.
    if (first == std::string_view::npos) return nullptr;
    label = label.substr(first, label.find_last_not_of(kWhiteSpace) - first + 1);
    char lower[32];
    // The longest label in the table has 19 bytes, so anything beyond the buffer cannot match. A
    // new label must fit these 32 bytes.
    if (label.size() > sizeof lower) return nullptr;
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        // Folded by hand, so the result does not depend on the locale and bytes outside A to Z
        // stay as they are.
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower, label.size());
    for (const Label& entry : kLabels) {
        if (entry.label == key) return named(entry.encoding);
    }
    return nullptr;
}

// Bytes below 0x80 come back unchanged whatever the encoding, so the answer means something only
// for encodings that keep ASCII. For the upper half the multi-byte forms give kUnmappedByte, as
// one byte alone is no character there.
char32_t single_byte_code_point(const Encoding& encoding, unsigned char byte) noexcept {
    if (byte < 0x80) return byte;
    switch (encoding.form) {
        case Form::SingleByte: return byte_table(encoding).code_points[byte - 0x80];
        // 0x80 to 0xFF become U+F780 to U+F7FF, in the private use area.
        case Form::UserDefined: return 0xF780 + (byte - 0x80);
        default: return kUnmappedByte;
    }
}

// Returns false at a surrogate without its partner; out then already holds the text before it.
bool append_utf16_as_utf8(std::string& out, std::u16string_view units) {
    // Three bytes per unit is the most: a pair takes four bytes for its two units.
    out.reserve(out.size() + units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t unit = units[i];
        // D83D DE00, for example, joins to U+1F600, and the extra step of i passes over the trail
        // unit.
        if (U16_IS_LEAD(unit) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
            unit = U16_GET_SUPPLEMENTARY(unit, units[i + 1]);
            ++i;
        } else if (U16_IS_SURROGATE(unit)) {
            return false;
        }
        append_utf8(out, unit);
    }
    return true;
}

std::string DecodeError::short_text() const {
    std::string text = "cannot decode input using ";
    text += encoding_name;
    return text;
}

std::string DecodeError::text() const {
    std::string result = short_text();
    // Detail is filled in for faults in UTF-8; the other encodings report their name alone.
    if (!detail.empty()) {
        result += ": ";
        result += detail;
    }
    return result;
}

// What a decoder keeps between calls, so that ICU is opened once and the buffer's memory is used
// again.
struct TextDecoder::Converter {
    ConverterHandle handle;
    std::u16string units;  // reused output of ICU
};

TextDecoder::TextDecoder() noexcept : encoding_(&utf8_encoding()) {}
// Keeps the address only, so the encoding must outlive the decoder.
TextDecoder::TextDecoder(const Encoding& encoding) noexcept : encoding_(&encoding) {}
// Copies the choice of encoding but not the converter, which has state and a buffer of its own;
// the copy opens another when it needs one.
TextDecoder::TextDecoder(const TextDecoder& other) noexcept : encoding_(other.encoding_) {}
TextDecoder& TextDecoder::operator=(const TextDecoder& other) noexcept {
    if (this != &other) {
        encoding_ = other.encoding_;
        // The open converter belongs to the former encoding and would decode the new one's bytes
        // wrongly.
        converter_.reset();
    }
    return *this;
}
// Defined here, after Converter, because destroying converter_ needs the complete type.
TextDecoder::~TextDecoder() = default;

// Returns a view of the input where its bytes already are the UTF-8 text, else of scratch. The
// input must not lie in scratch, which is cleared before the bytes are read.
std::expected<std::string_view, DecodeError> TextDecoder::decode_further(std::string_view bytes,
                                                                        std::string& scratch) const {
    const Form form = encoding_->form;
    if (form == Form::Utf8) {
        if (auto fault = text::find_utf8_fault(bytes)) {
            return std::unexpected(DecodeError{encoding_->name, text::utf8_fault_text(*fault)});
        }
        return bytes;
    }
    // Saves the copy and the opening of a converter for pure ASCII. Replacement must go on to
    // decode_append, which refuses it.
    if (encoding_->ascii_compatible() && form != Form::Replacement && is_ascii(bytes)) return bytes;
    scratch.clear();
    if (auto appended = decode_append(bytes, scratch); !appended) return std::unexpected(std::move(appended.error()));
    return std::string_view(scratch);
}

// For UTF-8 one scan both validates and looks for a character XML refuses. Such a character is no
// error here: the text is returned with it, and the caller decides.
std::expected<TextDecoder::CheckedText, DecodeError> TextDecoder::decode_checked_further(std::string_view bytes,
                                                                                         std::string& scratch) const {
    if (encoding_->form == Form::Utf8) {
        const text::Utf8XmlScan scan = text::scan_utf8_xml_text(bytes);
        switch (scan.outcome) {
            case text::Utf8XmlScan::Outcome::Clean: return CheckedText{bytes, std::nullopt};
            case text::Utf8XmlScan::Outcome::Refused: return CheckedText{bytes, scan.refused()};
            case text::Utf8XmlScan::Outcome::BadUtf8: break;
        }
        return std::unexpected(DecodeError{encoding_->name, text::utf8_fault_text(scan.utf8_fault())});
    }
    // Other encodings take two passes, since the XML check needs the finished UTF-8.
    auto decoded = decode(bytes, scratch);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    return CheckedText{*decoded, text::find_non_xml_char(*decoded)};
}

// Adds to out without clearing it. On failure out may already hold the text decoded before the bad
// byte, so the caller has to drop it.
std::expected<void, DecodeError> TextDecoder::decode_append(std::string_view bytes, std::string& out) const {
    const Encoding& encoding = *encoding_;
    auto failure = [&encoding] { return std::unexpected(DecodeError{encoding.name, {}}); };
    switch (encoding.form) {
        case Form::Utf8:
            if (auto fault = text::find_utf8_fault(bytes)) {
                return std::unexpected(DecodeError{encoding.name, text::utf8_fault_text(*fault)});
            }
            out.append(bytes);
            return {};
        case Form::Replacement:
            // Empty input decodes to nothing; a single byte is already an error.
            if (!bytes.empty()) return failure();
            return {};
        case Form::UserDefined:
            out.reserve(out.size() + bytes.size() * 3);
            for (const char c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    out.push_back(c);
                } else {
                    append_utf8(out, 0xF780 + (byte - 0x80));
                }
            }
            return {};
        case Form::SingleByte: {
            const ByteTable& table = byte_table(encoding);
            // Every table entry comes from one UTF-16 unit or a fix below U+10000, so three bytes
            // each are enough.
            out.reserve(out.size() + bytes.size() * 3);
            for (const char c : bytes) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) {
                    out.push_back(c);
                    continue;
                }
                // In windows-1252 the byte 0x80 finds entry 0, whose three bytes E2 82 AC are
                // appended; a size of 0 stops the decoding.
                const std::uint8_t size = table.utf8_size[byte - 0x80];
                if (size == 0) return failure();
                out.append(table.utf8[byte - 0x80].data(), size);
            }
            return {};
        }
        case Form::IcuMultiByte:
        case Form::Utf16Le:
        case Form::Utf16Be:
        case Form::Iso2022Jp: break;
    }
    // Must come before the conversion, as ICU would map these bytes without an error.
    if (refused_by_standard(encoding, bytes)) return failure();
    if (!converter_) {
        auto converter = std::make_unique<Converter>();
        converter->handle = open_stopping_converter(encoding.icu_name);
        // converter_ is still empty here, so a later call tries to open it again.
        if (!converter->handle) return failure();
        // GBK and gb18030 are both caught by the converter name they share.
        const LoneByteFix* fix = encoding.name == "Shift_JIS" ? &kSelfFor0x80
                                 : std::string_view(encoding.icu_name) == "gb18030" ? &kEuroFor0x80
                                                                                     : nullptr;
        // Takes the place of the stop callback, which it imitates for everything but the lone
        // 0x80.
        if (fix != nullptr) {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_setToUCallBack(converter->handle.get(), fix_lone_byte, fix, nullptr, nullptr, &status);
        }
        converter_ = std::move(converter);
    }
    UConverter* handle = converter_->handle.get();
    std::u16string& units = converter_->units;
    // Drops what an earlier call left behind, such as a half-read sequence after an error or the
    // character set ISO-2022-JP had switched to.
    ucnv_reset(handle);
    // Two UTF-16 units per input byte is more than any of these encodings needs.
    units.resize(bytes.size() * 2 + 4);
    UErrorCode status = U_ZERO_ERROR;
    UChar* target = reinterpret_cast<UChar*>(units.data());
    const char* source = bytes.data();
    // The flush argument is true because this is the whole input: a sequence cut off at the end is
    // then an error and is not kept for a next call. A full buffer would also set a failure
    // status, so short output is not taken for success.
    ucnv_toUnicode(handle, &target, target + units.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                   &status);
    if (U_FAILURE(status)) return failure();
    // ICU has moved target past the last unit written; units itself stays longer than the text.
    const std::size_t count = static_cast<std::size_t>(target - reinterpret_cast<UChar*>(units.data()));
    if (!append_utf16_as_utf8(out, std::u16string_view(units.data(), count))) return failure();
    return {};
}

}  // namespace zarno::xml
