/*
 * Turns UTF-16 and ISO-2022-JP input into UTF-8 chunks, one step at a time. next_chunk refills the
 * input view from the inner source once it is empty, then runs utf16_step, which decodes by hand
 * and knows byte positions, or icu_step, which drives an ICU converter. Both steps append to the
 * same output buffer and keep half-read characters in the state, so a character may be split
 * anywhere between chunks. An empty chunk means the end, both from the inner source and to the
 * caller.
 */
#include "xml/xml_transcoding.hpp"

#include <unicode/ucnv.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "xml/xml_reference.hpp"

namespace zarno::xml {
namespace {

// Both limits come to 16,384 UTF-16 units a step, so a chunk handed out stays near 48 KiB at three
// UTF-8 bytes a unit.
constexpr std::size_t kUnitsPerStep = 16 * 1024;
constexpr std::size_t kBytesPerStep = 32 * 1024;

struct UConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};

}  // namespace

struct TranscodingSource::State {
    // Not owned: the encoding must outlive the source.
    const Encoding* encoding;
    std::unique_ptr<ChunkSource> inner;
    std::span<const char> input;       // the part of the current input chunk not converted yet
    std::uint64_t raw_position;        // offset of input.data() in the original input
    // Set by an empty chunk from the inner source, and not before, so a character cut at a chunk's
    // end is no error until then.
    bool inner_done = false;
    bool finished = false;
    std::unique_ptr<UConverter, UConverterCloser> converter;
    std::u16string units;              // ICU's output, carried over when a surrogate pair is split
    std::size_t carried = 0;           // units kept from the last step (a lone lead surrogate)
    std::string output;                // the UTF-8 chunk handed out
    // UTF-16, decoded here: a byte waiting for its pair, a lead surrogate
    // waiting for its trail, and where each began.
    std::optional<unsigned char> odd_byte;
    std::uint64_t odd_byte_position = 0;
    std::optional<char16_t> lead;
    std::uint64_t lead_position = 0;
    // Once set, it is returned by every later call of next_chunk.
    std::optional<io::IoError> pending_failure;

    // ICU cannot say exactly where a bad sequence began when it spans
    // calls: its failures name the encoding alone.
    io::IoError icu_failure() const {
        return io::IoError::with_message(io::ErrorKind::InvalidData,
                                         "cannot decode input using " + std::string(encoding->name));
    }

    io::Result<void> utf16_step();
    io::Result<void> icu_step();

    io::IoError failure(std::uint64_t at) const {
        std::string text = "cannot decode input using ";
        text += encoding->name;
        text += " at byte ";
        text += std::to_string(at);
        return io::IoError::with_message(io::ErrorKind::InvalidData, std::move(text));
    }
};

TranscodingSource::TranscodingSource(const Encoding& encoding, std::unique_ptr<ChunkSource> inner,
                                     std::span<const char> pending, std::uint64_t raw_position)
    : state_(std::make_unique<State>()) {
    state_->encoding = &encoding;
    state_->inner = std::move(inner);
    state_->input = pending;
    state_->raw_position = raw_position;
    // UTF-16 needs no converter; next_chunk tells this case from a failed open by the encoding's
    // form.
    if (encoding.form == EncodingForm::Utf16Le || encoding.form == EncodingForm::Utf16Be) return;
    UErrorCode status = U_ZERO_ERROR;
    state_->converter.reset(ucnv_open(encoding.icu_name, &status));
    if (U_SUCCESS(status)) {
        // ICU's default is to replace bad sequences with a substitute character; the stop callback
        // makes them end the conversion with an error.
        ucnv_setToUCallBack(state_->converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    // A constructor has no result to return, so a null converter stands for the failure and
    // next_chunk reports it.
    if (U_FAILURE(status)) state_->converter.reset();
    state_->units.resize(kUnitsPerStep + 2);
}

TranscodingSource::~TranscodingSource() = default;

io::Result<std::span<const char>> TranscodingSource::next_chunk() {
    State& s = *state_;
    // The buffer is reused, so the chunk from the previous call is no longer valid after this.
    s.output.clear();
    const bool utf16 = s.encoding->form == EncodingForm::Utf16Le || s.encoding->form == EncodingForm::Utf16Be;
    if (!utf16 && !s.converter) return std::unexpected(s.failure(s.raw_position));
    // What came before a bad sequence is handed out first; the failure follows.
    if (s.pending_failure) return std::unexpected(*s.pending_failure);
    // A step can consume input and yield no text, for instance a single UTF-16 byte or an escape
    // sequence. Returning then would look like the end of input, so the loop goes on.
    while (s.output.empty() && !s.finished) {
        // The view points into the inner source's current chunk, so it must be used up before the
        // next read replaces that chunk.
        if (s.input.empty() && !s.inner_done) {
            auto chunk = s.inner->next_chunk();
            if (!chunk) return std::unexpected(std::move(chunk.error()));
            s.input = *chunk;
            s.inner_done = chunk->empty();
        }
        auto step = utf16 ? s.utf16_step() : s.icu_step();
        if (!step) {
            if (s.output.empty()) return std::unexpected(std::move(step.error()));
            // UTF-16LE bytes 61 00 00 DC from position 0 give "a" now; the lone trail surrogate's
            // failure at byte 2 comes with the next call.
            s.pending_failure = std::move(step.error());
            break;
        }
    }
    return std::span<const char>(s.output.data(), s.output.size());
}

io::Result<void> TranscodingSource::State::utf16_step() {
    const bool big_endian = encoding->form == EncodingForm::Utf16Be;
    const std::size_t take = std::min(input.size(), kBytesPerStep);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    // Two bytes give at most three of UTF-8, a surrogate pair's four give four.
    const std::size_t used = output.size();
    // The extra 8 covers what earlier steps left waiting: with one byte held and one new byte,
    // take * 3 / 2 is 1, yet the character may need three bytes, or four when it completes a pair.
    output.resize(used + take * 3 / 2 + 8);
    char* out = output.data() + used;
    auto done = [&] { output.resize(static_cast<std::size_t>(out - output.data())); };
    for (std::size_t i = 0; i < take; ++i) {
        if (!odd_byte) {
            odd_byte = bytes[i];
            odd_byte_position = raw_position + i;
            continue;
        }
        const unsigned char first = *odd_byte;
        odd_byte.reset();
        // Little-endian 3D D8 and big-endian D8 3D both give the lead D83D; with the trail DE00 it
        // makes U+1F600, four bytes of UTF-8.
        const char16_t unit = big_endian ? static_cast<char16_t>((first << 8) | bytes[i])
                                         : static_cast<char16_t>((bytes[i] << 8) | first);
        if (lead) {
            // The position reported is that of the lead, where the bad sequence starts, not that
            // of the unit after it.
            if (!U16_IS_TRAIL(unit)) {
                done();
                return std::unexpected(failure(lead_position));
            }
            out += encode_utf8(U16_GET_SUPPLEMENTARY(*lead, unit), out);
            lead.reset();
        } else if (unit < 0x80) {
            *out++ = static_cast<char>(unit);
        } else if (U16_IS_LEAD(unit)) {
            lead = unit;
            lead_position = odd_byte_position;
        } else if (U16_IS_TRAIL(unit)) {
            done();
            return std::unexpected(failure(odd_byte_position));
        } else {
            out += encode_utf8(unit, out);
        }
    }
    done();
    // Advanced only after the loop, because the positions inside it are computed as raw_position +
    // i.
    raw_position += take;
    input = input.subspan(take);
    if (inner_done && input.empty()) {
        if (odd_byte) return std::unexpected(failure(odd_byte_position));
        if (lead) return std::unexpected(failure(lead_position));
        finished = true;
    }
    return {};
}

io::Result<void> TranscodingSource::State::icu_step() {
    UChar* const begin = reinterpret_cast<UChar*>(units.data());
    UChar* target = begin + carried;
    const char* source = input.data();
    UErrorCode status = U_ZERO_ERROR;
    // The flush flag is set only at the end of input. Before that ICU keeps an incomplete sequence
    // inside the converter; with the flag it reports it as truncated.
    ucnv_toUnicode(converter.get(), &target, begin + kUnitsPerStep, &source, input.data() + input.size(), nullptr,
                   inner_done, &status);
    const std::size_t consumed = static_cast<std::size_t>(source - input.data());
    std::optional<io::IoError> failed;
    // U_FAILURE is also true for a buffer overflow, which only means that the units are full and
    // another step must follow.
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        failed = icu_failure();
        finished = true;
    }
    raw_position += consumed;
    input = input.subspan(consumed);
    // After an overflow ICU may still hold converted units though all input is consumed, so
    // finishing here would lose them.
    if (inner_done && input.empty() && status != U_BUFFER_OVERFLOW_ERROR) finished = true;
    const std::size_t count = static_cast<std::size_t>(target - begin);
    // A lead surrogate at the end waits for its trail in the next step.
    carried = (!finished && count > 0 && U16_IS_LEAD(units[count - 1])) ? 1 : 0;
    // Runs before the failure is returned, so that text decoded ahead of a bad sequence reaches
    // the output.
    if (!append_utf16_as_utf8(output, std::u16string_view(units.data(), count - carried))) return std::unexpected(icu_failure());
    // With count 5 and a lead in units[4], four units are converted, the lead moves to units[0],
    // and the next step writes from units[1].
    if (carried != 0) units[0] = units[count - 1];
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

}  // namespace zarno::xml
