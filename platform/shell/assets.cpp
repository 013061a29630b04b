// The embedded assets as the web view gets them: unpacked, with their media type, and pages with
// their Content-Security-Policy.
#include <brotli/decode.h>

#include "shell_internal.h"

namespace shell {

std::string page_policy(const Context& context) {
  std::string hashes;
  for (const auto& hash : context.script_hashes) hashes += " " + hash;
  std::string policy;
  bool script_src = false;
  size_t start = 0;
  while (start <= context.csp.size()) {
    size_t end = context.csp.find("; ", start);
    if (end == std::string::npos) end = context.csp.size();
    std::string directive = context.csp.substr(start, end - start);
    if (directive.starts_with("script-src ") || directive == "script-src") {
      directive += hashes;
      script_src = true;
    }
    if (!directive.empty()) policy += (policy.empty() ? "" : "; ") + directive;
    start = end + 2;
  }
  if (!script_src && !hashes.empty()) policy += (policy.empty() ? "" : "; ") + ("script-src 'self'" + hashes);
  return policy;
}

std::optional<std::string> unpack_asset(const Context& context, std::string_view path) {
  for (const Asset& asset : context.assets) {
    if (asset.path != path) continue;
    std::string out(asset.size, '\0');
    size_t size = out.size();
    auto result = BrotliDecoderDecompress(asset.brotli.size(), reinterpret_cast<const uint8_t*>(asset.brotli.data()),
                                          &size, reinterpret_cast<uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string_view media_type(std::string_view path) {
  struct Kind {
    std::string_view extension, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},  {".woff2", "font/woff2"},
      {".txt", "text/plain"}, {".svg", "image/svg+xml"},  {".png", "image/png"}, {".json", "application/json"},
  };
  for (const auto& kind : kinds)
    if (path.ends_with(kind.extension)) return kind.type;
  return "application/octet-stream";
}

}  // namespace shell
