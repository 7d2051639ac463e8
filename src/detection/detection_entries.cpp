#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kDetectTextPath = make_signature(nullptr, "detect_text_path", {"path", "json_hint"}, 1);
constexpr CallSignature kDetectTextBytes = make_signature(nullptr, "detect_text_bytes", {"data"}, 1);
}  // namespace

NOT_BUILT_FUNCTION_DEF(detect_text_path, kDetectTextPath, "detect_text_path(path, json_hint=False)", Conv::Str,
                       Conv::Bool);
NOT_BUILT_FUNCTION_DEF(detect_text_bytes, kDetectTextBytes, "detect_text_bytes(data)", Conv::Bytes);
}  // namespace tarvex
