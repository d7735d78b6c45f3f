/*
 * Builds modpack archives and platform records from test specs, and serves files and JSON answers
 * from a loopback host. The index and manifest writers turn a spec into text, and the make
 * functions put that text first in a zip, followed by the spec's own entries. PackHost sends GET
 * and POST requests alike through one handler, which looks the path up in maps that tests may go
 * on filling while the server runs; one mutex guards those maps and the request logs.
 */
#include "support/pack_writer.hpp"

#include <thread>

#include "core/hash.hpp"

namespace qt::test {

using nlohmann::json;

namespace {
std::string sha512_hex(const std::string& bytes) {
  core::hash::Hasher h(core::hash::Algo::Sha512);
  h.update(bytes);
  return h.finish_hex();
}
}  // namespace

nlohmann::json mrpack_file(const std::string& path, const std::string& content, std::vector<std::string> downloads) {
  // The content is only measured and hashed here, so the same bytes must be served at the download
  // addresses for a client's check to pass.
  return json{{"downloads", std::move(downloads)},
              {"env", {{"client", "required"}, {"server", "required"}}},
              {"fileSize", content.size()},
              {"hashes",
               {{"sha1", core::sha1_hex(content)},
                {"sha512", sha512_hex(content)}}},
              {"path", path}};
}

std::string mrpack_index_json(const MrpackSpec& spec) {
  // An ordered object keeps the keys as inserted; plain json would sort them, and the index would
  // lose its key order.
  nlohmann::ordered_json index;
  index["formatVersion"] = 1;
  index["game"] = "minecraft";
  if (spec.version_id) index["versionId"] = *spec.version_id;
  index["name"] = spec.name;
  index["files"] = spec.files;
  index["dependencies"] = spec.dependencies;
  return index.dump(1, '\t');
}

std::string make_mrpack(const MrpackSpec& spec) {
  std::vector<ArchiveItem> items{{"modrinth.index.json", mrpack_index_json(spec)}};
  items.insert(items.end(), spec.entries.begin(), spec.entries.end());
  return make_zip(items);
}

std::string curseforge_manifest_json(const CfPackSpec& spec) {
  nlohmann::ordered_json m;
  auto loaders = nlohmann::ordered_json::array();
  for (const auto& [id, primary] : spec.loaders) loaders.push_back({{"id", id}, {"primary", primary}});
  m["minecraft"] = {{"version", spec.mc_version}, {"modLoaders", loaders}};
  m["manifestType"] = "minecraftModpack";
  m["manifestVersion"] = 1;
  m["name"] = spec.name;
  if (spec.version) m["version"] = *spec.version;
  m["author"] = "Tester";
  auto files = nlohmann::ordered_json::array();
  for (const auto& f : spec.files) files.push_back({{"projectID", f.project_id}, {"fileID", f.file_id}, {"required", f.required}});
  m["files"] = files;
  if (spec.overrides) m["overrides"] = *spec.overrides;
  // The real manifests are written with Windows line ends.
  std::string text = m.dump(2);
  std::string crlf;
  // dump escapes line breaks inside strings, so the raw ones met here are layout only, and no
  // value changes.
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

std::string make_curseforge_pack(const CfPackSpec& spec) {
  std::vector<ArchiveItem> items{{"manifest.json", curseforge_manifest_json(spec)}};
  items.insert(items.end(), spec.entries.begin(), spec.entries.end());
  return make_zip(items);
}

nlohmann::json curseforge_file_json(uint64_t id, uint64_t project_id, const std::string& file_name,
                                    const std::string& content, std::optional<std::string> url) {
  json f{{"id", id},
         {"gameId", 432},
         {"modId", project_id},
         {"isAvailable", true},
         {"displayName", file_name + " (display)"},
         {"fileName", file_name},
         {"releaseType", 1},
         {"fileStatus", 4},
         {"hashes", json::array({{{"value", core::sha1_hex(content)}, {"algo", 1}}})},
         {"fileDate", "2024-01-01T00:00:00Z"},
         {"fileLength", content.size()},
         {"downloadCount", 1},
         {"gameVersions", json::array({"1.21.11"})},
         {"dependencies", json::array()}};
  // The key stays with a null value when there is no address, rather than being left out.
  f["downloadUrl"] = url ? json(*url) : json(nullptr);
  return f;
}

nlohmann::json curseforge_mod_json(uint64_t id, const std::string& name, std::optional<uint32_t> class_id,
                                   std::optional<std::string> logo) {
  json m{{"id", id}, {"gameId", 432}, {"name", name}, {"slug", "slug-" + std::to_string(id)}, {"summary", ""}};
  if (class_id) m["classId"] = *class_id;
  if (logo) m["logo"] = {{"id", 1}, {"modId", id}, {"thumbnailUrl", *logo}, {"url", *logo}};
  return m;
}

PackHost::PackHost() {
  server_.http().set_payload_max_length(64 << 20);
  // Enough workers that the client's own limit, not the server's, bounds what is in flight.
  server_.http().new_task_queue = [] { return new httplib::ThreadPool(64); };
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.http().Get(".*", h);
  server_.http().Post(".*", h);
  widen_backlog(server_.port());
  server_.start();
}

// server_ is declared first and so destroyed last; without this stop a running handler could use
// the mutex and maps after their end.
PackHost::~PackHost() { server_.stop(); }

std::string PackHost::add_file(const std::string& url_path, std::string bytes) {
  std::lock_guard lock(m_);
  files_[url_path] = std::move(bytes);
  return base() + url_path;
}

void PackHost::set_json(const std::string& method_and_path, nlohmann::json body, int status) {
  std::lock_guard lock(m_);
  json_[method_and_path] = {status, body.dump()};
}

std::vector<std::string> PackHost::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::vector<std::string> PackHost::targets() const {
  std::lock_guard lock(m_);
  return targets_;
}

std::vector<std::string> PackHost::post_bodies(const std::string& path) const {
  std::lock_guard lock(m_);
  std::vector<std::string> out;
  for (const auto& [p, b] : bodies_)
    if (p == path) out.push_back(b);
  return out;
}

size_t PackHost::count(const std::string& url_path) const {
  std::lock_guard lock(m_);
  size_t n = 0;
  // Entries read METHOD /path?query, so a path given without a query does not count requests that
  // carried one.
  for (const auto& r : requests_)
    if (r.substr(r.find(' ') + 1) == url_path) ++n;
  return n;
}

void PackHost::handle(const httplib::Request& req, httplib::Response& res) {
  const size_t now = ++in_flight_;
  size_t peak = peak_.load();
  // Raises the peak without a lock: with 3 now and a peak of 2 it stores 3, but if another request
  // has stored 4 meanwhile, the failed exchange reloads 4 and the loop ends.
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
  // Waiting before the lock is taken lets delayed requests overlap; inside it they would queue.
  if (int ms = latency_ms_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::string query;
  // Built from the parsed parameters, so values are decoded and keys come in map order; targets_
  // keeps the wire form.
  for (const auto& [k, v] : req.params) query += (query.empty() ? "?" : "&") + k + "=" + v;
  {
    std::lock_guard lock(m_);
    requests_.push_back(req.method + " " + req.path + query);
    targets_.push_back(req.target);
    if (req.method == "POST") bodies_.emplace_back(req.path, req.body);
    // A JSON answer for the same method and path goes before a file.
    if (auto it = json_.find(req.method + " " + req.path); it != json_.end()) {
      res.status = it->second.first;
      res.set_content(it->second.second, "application/json");
    } else if (auto f = files_.find(req.path); req.method == "GET" && f != files_.end()) {
      res.set_content(f->second, "application/octet-stream");
    } else {
      res.status = 404;
    }
  }
  // Counted down when the handler ends, before the library writes the body, so sending time is not
  // part of the peak.
  --in_flight_;
}

}  // namespace qt::test
