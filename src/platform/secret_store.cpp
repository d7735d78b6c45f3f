/*
 * Keeps named secrets as groups of items in the desktop's credential store and turns each
 * libsecret failure into an error of ours. Every public call that touches the store goes through
 * CredentialEntry, which handles one item, while the chunk layout above it is plain string work.
 * The count item steers everything: loading and deleting read it first and then visit the chunks
 * it announces. Storing first deletes the old secret, then writes the chunks and last the count,
 * so an interrupted store leaves no count behind that would make a partial secret look whole.
 */
#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <charconv>

namespace qt::platform {

namespace {

const SecretSchema* schema() {
  // Static because libsecret is handed a pointer to it on every call. The entry with the null name
  // ends the attribute list.
  static const SecretSchema s = {
      "app.quarrytide.launcher.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,  // items are found by service and user name alone
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &s;
}

// Whether the failure means the store itself cannot be reached (no session
// bus, no Secret Service on it, a locked collection) rather than a failed
// operation.
bool is_access_failure(const GError* e) {
  // For these two domains the code does not matter: either the connection or the start of the bus
  // failed. For libsecret's own errors only a locked collection counts as unreachable.
  if (e->domain == G_IO_ERROR || e->domain == G_SPAWN_ERROR) return true;
  if (e->domain == SECRET_ERROR) return e->code == SECRET_ERROR_IS_LOCKED;
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_ACCESS_DENIED:
      case G_DBUS_ERROR_FILE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Turns a libsecret failure into the Keyring error and frees it.
core::AppError store_error(GError* e) {
  // The message is copied and the error classified before g_error_free, since both read the error.
  // The caller must not touch the error afterwards.
  std::string msg = e->message ? e->message : "unknown error";
  const bool access = is_access_failure(e);
  g_error_free(e);
  if (access) return core::AppError::keyring("Couldn't access platform secure storage: " + msg);
  return core::AppError::keyring("Platform secure storage failure: " + msg);
}

// One item of the store: the secret under one user name of our service.
class CredentialEntry {
 public:
  explicit CredentialEntry(std::string user) : user_(std::move(user)) {}

  core::Result<std::optional<std::string>> read() const {
    GError* err = nullptr;
    // The attributes are name and value pairs closed by a null pointer. kSecretServiceName.data()
    // can serve as a C string only because the view covers a whole string literal, which ends in a
    // zero byte.
    SecretValue* v = secret_password_lookup_binary_sync(schema(), nullptr, &err, "service", kSecretServiceName.data(),
                                                        "username", user_.c_str(), nullptr);
    if (err) {
      if (v) secret_value_unref(v);
      return core::fail(store_error(err));
    }
    // No value and no error means that no item matches, which is an empty result and not a
    // failure.
    if (!v) return std::optional<std::string>{};
    gsize len = 0;
    const gchar* data = secret_value_get(v, &len);
    // The bytes belong to the secret value, so they are copied before it is released. The length
    // is passed along, so zero bytes inside the data survive.
    std::string text(data ? data : "", data ? len : 0);
    secret_value_unref(v);
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr))
      return core::fail(core::AppError::keyring("Data is not UTF-8 encoded"));
    return std::optional<std::string>(std::move(text));
  }

  core::Status write(std::string_view secret) const {
    // The length is given explicitly because a string_view need not end in a zero byte. libsecret
    // takes its own copy, and our reference is dropped once the store call returns, on success and
    // failure alike.
    SecretValue* v = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    const std::string label = user_ + "." + std::string(kSecretServiceName);
    GError* err = nullptr;
    secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v, nullptr, &err, "service",
                                      kSecretServiceName.data(), "username", user_.c_str(), nullptr);
    secret_value_unref(v);
    if (err) return core::fail(store_error(err));
    return {};
  }

  // Deleting an item that does not exist is no error.
  core::Status remove() const {
    GError* err = nullptr;
    // The call's own return value is also false when nothing matched, so only the error tells a
    // failure from a missing item.
    secret_password_clear_sync(schema(), nullptr, &err, "service", kSecretServiceName.data(), "username",
                               user_.c_str(), nullptr);
    if (err) return core::fail(store_error(err));
    return {};
  }

 private:
  std::string user_;
};

// UTF-8 bytes after the first of a character have the form 10xxxxxx. Counting the other bytes
// counts code points: "ä" is C3 A4 and counts as one.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (!is_continuation(c)) ++n;
  return n;
}

}  // namespace

std::string secret_chunk_name(std::string_view name, uint64_t index) {
  return std::string(name) + "#" + std::to_string(index);
}

std::vector<std::string> split_secret_chunks(std::string_view secret) {
  std::vector<std::string> out;
  size_t start = 0, chars = 0;
  for (size_t i = 0; i < secret.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(secret[i]))) continue;
    // The cut is made when the next character begins, not when the chunk fills up. So no character
    // is split, and a text of exactly 1000 characters stays one chunk; 2500 characters give 1000,
    // 1000 and 500.
    if (chars == kSecretChunkChars) {
      out.emplace_back(secret.substr(start, i - start));
      start = i;
      chars = 0;
    }
    ++chars;
  }
  if (start < secret.size()) out.emplace_back(secret.substr(start));
  return out;
}

std::optional<uint64_t> parse_secret_chunk_count(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars takes no sign of its own for an unsigned type, so only digits pass.
  uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Both checks are needed: the error code catches empty text, a lone "+" and overflow, while the
  // end pointer catches trailing characters, as in "12x".
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

core::Result<std::optional<uint64_t>> read_secret_chunk_count(std::string_view name) {
  auto text = TRY(CredentialEntry(std::string(name)).read());
  if (!text) return std::optional<uint64_t>{};
  // A count that does not parse or exceeds the limit is an Auth error, unlike the Keyring errors
  // of the store itself. 1000 still passes, 1001 does not. Storing, loading and deleting all stop
  // on it, as each reads the count first.
  auto count = parse_secret_chunk_count(*text);
  if (!count || *count > kMaxSecretChunks)
    return core::fail(core::AppError::auth("Beschädigter Schlüsselbund-Eintrag: " + std::string(name)));
  return count;
}

core::Status delete_secret(std::string_view name) {
  auto count = TRY(read_secret_chunk_count(name));
  if (!count) return {};
  // Chunks go before the count. If a removal fails, the count stays and a later call covers the
  // same range again; chunks already gone are no error.
  for (uint64_t i = 0; i < *count; ++i) TRY(CredentialEntry(secret_chunk_name(name, i)).remove());
  return CredentialEntry(std::string(name)).remove();
}

core::Status store_secret(std::string_view name, std::string_view secret) {
  constexpr size_t kMaxChars = kMaxSecretChunks * kSecretChunkChars;
  // Checked before anything is deleted, so a refused secret leaves the old one in place. The limit
  // is 1000 * 1000 = 1,000,000 code points, not bytes.
  if (char_count(secret) > kMaxChars)
    return core::fail(core::AppError::keyring("Attribute 'secret' is longer than platform limit of " + std::to_string(kMaxChars) +
                                              " chars"));
  // Overwriting alone would not do: if the old secret had three chunks and the new one has one,
  // items #1 and #2 would stay behind with no count that reaches them.
  TRY(delete_secret(name));
  const auto chunks = split_secret_chunks(secret);
  for (size_t i = 0; i < chunks.size(); ++i) TRY(CredentialEntry(secret_chunk_name(name, i)).write(chunks[i]));
  // An empty secret writes no chunk and the count "0", so it loads as an empty string, distinct
  // from no secret.
  return CredentialEntry(std::string(name)).write(std::to_string(chunks.size()));
}

core::Result<std::optional<std::string>> load_secret(std::string_view name) {
  auto count = TRY(read_secret_chunk_count(name));
  if (!count) return std::optional<std::string>{};
  std::string out;
  for (uint64_t i = 0; i < *count; ++i) {
    auto chunk = TRY(CredentialEntry(secret_chunk_name(name, i)).read());
    // A chunk missing below the count makes the whole secret count as absent, so a partial text is
    // not returned.
    if (!chunk) return std::optional<std::string>{};
    out += *chunk;
  }
  return std::optional<std::string>(std::move(out));
}

}  // namespace qt::platform
