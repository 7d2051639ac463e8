#include "lib/module_entries.hpp"
#include "lib/not_built_macros.hpp"

namespace tarvex {
namespace {
constexpr CallSignature kDetectArchivePath = make_signature(nullptr, "detect_archive_path", {"path"}, 1);
constexpr CallSignature kDetectArchiveBytes = make_signature(nullptr, "detect_archive_bytes", {"data"}, 1);
}  // namespace

NOT_BUILT_FUNCTION_DEF(detect_archive_path, kDetectArchivePath, "detect_archive_path(path)", Conv::Str);
NOT_BUILT_FUNCTION_DEF(detect_archive_bytes, kDetectArchiveBytes, "detect_archive_bytes(data)", Conv::Bytes);
}  // namespace tarvex
