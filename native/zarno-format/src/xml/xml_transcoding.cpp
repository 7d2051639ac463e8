#include "xml/xml_transcoding.hpp"

#include <unicode/ucnv.h>

#include <utility>

#include "xml/xml_reference.hpp"

namespace zarno::xml {
namespace {

constexpr std::size_t kUnitsPerStep = 16 * 1024;

struct UConverterCloser {
    void operator()(UConverter* converter) const noexcept { ucnv_close(converter); }
};

}  // namespace

struct TranscodingSource::State {
    const Encoding* encoding;
    std::unique_ptr<ChunkSource> inner;
    std::span<const char> input;       // the part of the current input chunk not converted yet
    std::uint64_t raw_position;        // offset of input.data() in the original input
    bool inner_done = false;
    bool finished = false;
    std::unique_ptr<UConverter, UConverterCloser> converter;
    std::u16string units;              // ICU's output, carried over when a surrogate pair is split
    std::size_t carried = 0;           // units kept from the last step (a lone lead surrogate)
    std::string output;                // the UTF-8 chunk handed out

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
    UErrorCode status = U_ZERO_ERROR;
    state_->converter.reset(ucnv_open(encoding.icu_name, &status));
    if (U_SUCCESS(status)) {
        ucnv_setToUCallBack(state_->converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    }
    if (U_FAILURE(status)) state_->converter.reset();
    state_->units.resize(kUnitsPerStep + 2);
}

TranscodingSource::~TranscodingSource() = default;

io::Result<std::span<const char>> TranscodingSource::next_chunk() {
    State& s = *state_;
    s.output.clear();
    if (!s.converter) return std::unexpected(s.failure(s.raw_position));
    while (s.output.empty() && !s.finished) {
        if (s.input.empty() && !s.inner_done) {
            auto chunk = s.inner->next_chunk();
            if (!chunk) return std::unexpected(std::move(chunk.error()));
            s.input = *chunk;
            s.inner_done = chunk->empty();
        }
        UChar* const begin = reinterpret_cast<UChar*>(s.units.data());
        UChar* target = begin + s.carried;
        const char* source = s.input.data();
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(s.converter.get(), &target, begin + kUnitsPerStep, &source, s.input.data() + s.input.size(),
                       nullptr, s.inner_done, &status);
        const std::size_t consumed = static_cast<std::size_t>(source - s.input.data());
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
            char invalid[32];
            int8_t invalid_length = sizeof invalid;
            UErrorCode ignored = U_ZERO_ERROR;
            ucnv_getInvalidChars(s.converter.get(), invalid, &invalid_length, &ignored);
            if (U_FAILURE(ignored)) invalid_length = 0;
            const std::uint64_t end = s.raw_position + consumed;
            return std::unexpected(s.failure(end - std::min<std::uint64_t>(end, invalid_length)));
        }
        s.raw_position += consumed;
        s.input = s.input.subspan(consumed);
        if (s.inner_done && s.input.empty() && status != U_BUFFER_OVERFLOW_ERROR) s.finished = true;
        std::size_t count = static_cast<std::size_t>(target - begin);
        // A lead surrogate at the end waits for its trail in the next step.
        s.carried = (!s.finished && count > 0 && U16_IS_LEAD(s.units[count - 1])) ? 1 : 0;
        const std::size_t usable = count - s.carried;
        for (std::size_t i = 0; i < usable; ++i) {
            char32_t unit = s.units[i];
            if (U16_IS_LEAD(unit) && i + 1 < usable && U16_IS_TRAIL(s.units[i + 1])) {
                unit = U16_GET_SUPPLEMENTARY(unit, s.units[i + 1]);
                ++i;
            } else if (U16_IS_SURROGATE(unit)) {
                return std::unexpected(s.failure(s.raw_position));
            }
            append_utf8(s.output, unit);
        }
        if (s.carried != 0) s.units[0] = s.units[count - 1];
    }
    return std::span<const char>(s.output.data(), s.output.size());
}

}  // namespace zarno::xml
