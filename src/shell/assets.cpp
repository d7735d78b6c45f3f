#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace qt::shell {

std::optional<std::string> app_path_of(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return std::nullopt;
  std::string_view rest = uri.substr(kAppOrigin.size());
  // "quarrytide://app" alone, or followed by a path, query or fragment; never
  // "quarrytide://apple/..." or "quarrytide://app:1/...".
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

bool is_own_page(std::string_view uri, std::string_view dev_url) {
  if (app_path_of(uri)) return true;
  return !dev_url.empty() && uri.starts_with(dev_url);
}

std::string table_key(std::string_view request_path) {
  std::string key(request_path);
  if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
  if (key.back() == '/') key += "index.html";
  return key;
}

std::string_view mime_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
      {".map", "application/json"},
  }};
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : types)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}

core::Result<std::string> inflate(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  size_t size = out.size();
  auto r = BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != file.original_size)
    return core::fail(core::AppError::shell(std::string("embedded file ") + file.path + " is damaged"));
  return out;
}

core::Result<std::optional<Asset>> load_asset(const FileTable& table, std::string_view request_path) {
  std::string key = table_key(request_path);
  const EmbeddedFile* file = table_find(table, key);
  if (!file) return std::optional<Asset>{};
  auto bytes = TRY(inflate(*file));
  return std::optional<Asset>{Asset{std::move(bytes), mime_type(key)}};
}

}  // namespace qt::shell
