/*
 * Sets up convert_interchange as a module function by giving NOT_BUILT_FUNCTION_DEF its signature,
 * help text and one converter per parameter.
 */
#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
// The closing 4 matches the help text, where the first four parameters have no default.
constexpr CallSignature kConvert = make_signature(
    nullptr, "convert_interchange",
    {"source_path", "target_path", "input_format", "output_format", "source_language", "target_language", "mode",
     "copy_if_same"},
    4);
}  // namespace

NOT_BUILT_FUNCTION_DEF(convert_interchange, kConvert,
                       "convert_interchange(source_path, target_path, input_format, output_format, "
                       "source_language=None, target_language=None, mode=\"full\", copy_if_same=False)",
                       Conv::Str, Conv::Str, Conv::Str, Conv::Str, Conv::OptStr, Conv::OptStr, Conv::Str, Conv::Bool);

}  // namespace tarvex
