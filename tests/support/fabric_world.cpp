#include "support/fabric_world.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/hash.hpp"
#include "meta/maven.hpp"
#include "state/endpoints.hpp"
#include "support/mirror.hpp"
#include "support/standin.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

namespace {

using ojson = nlohmann::ordered_json;

// The real repositories the recorded profiles name, and their stand-ins' paths.
const std::pair<std::string_view, std::string_view> kRepositories[] = {
    {"https://maven.fabricmc.net/", "/fabric-maven"},
    {"https://maven.quiltmc.org/repository/release/", "/quilt-maven/repository/release"},
};

std::string_view stand_in_repository(std::string_view url) {
  for (const auto& [real, path] : kRepositories)
    if (url == real) return path;
  throw std::runtime_error("FabricWorld: no stand-in for the repository " + std::string(url));
}

std::string standin_library(const std::string& name) {
  return make_zip({{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}, {"standin.txt", "stand-in for " + name + "\n"}});
}

}  // namespace

struct FabricWorld::Loader {
  state::Loader loader;
  std::string meta;          // URL path of the metadata service
  std::string profile_file;  // below the fixtures
  std::string own_artifact;  // the loader's own coordinate, without its version
  std::string version;       // served
  int build = 0;
  std::string unstable_version;  // listed after it, with no profile
  int unstable_build = 0;
  bool stable_flag = true;  // Fabric's entries say "stable"; Quilt's leave it to the version text
  // Filled from the profile.
  ojson profile;
  std::string main_class;

  // The recorded profile's id ("fabric-loader-0.14.6-1.19") for another game version.
  std::string id_for(std::string_view game) const {
    std::string id = profile.at("id");
    const std::string recorded = profile.at("inheritsFrom");
    return id.replace(id.size() - recorded.size(), recorded.size(), game);
  }
};

FabricWorld::FabricWorld(std::vector<std::string> game_versions) {
  loaders_.push_back({state::Loader::Fabric, "/fabric-meta/v2", "fabric/profile_fabric-loader-0.14.6-1.19.json",
                      "net.fabricmc:fabric-loader:", "0.14.6", 6, "0.14.11", 11, true});
  loaders_.push_back({state::Loader::Quilt, "/quilt-meta/v3", "quilt/profile_quilt-loader-0.17.0-beta.2-1.18.2.json",
                      "org.quiltmc:quilt-loader:", "0.17.0-beta.2", 2, "0.17.0-beta.1", 1, false});
  // The Fabric service's own unstable entry for 1.19.2 is the shape of every list entry.
  const ojson shape = ojson::parse(read_file(fixtures_dir() / "fabric/v2_versions_loader_1.19.2.json")).at(1);
  const bool jdk = machine_java().has_value();

  for (auto& l : loaders_) {
    l.profile = ojson::parse(read_file(fixtures_dir() / l.profile_file));
    l.main_class = l.profile.at("mainClass");
    ojson common = ojson::array();
    for (auto& lib : l.profile.at("libraries")) {
      const std::string name = lib.at("name");
      const std::string repository(stand_in_repository(lib.at("url").get<std::string>()));
      const auto relative = meta::maven_path(name);
      if (!relative) throw std::runtime_error("FabricWorld: not a Maven coordinate: " + name);
      const std::string path = repository + "/" + relative->generic_string();
      const bool own = name.starts_with(l.own_artifact);
      auto bytes = own && jdk ? loader_entry_jar(l.main_class) : standin_library(name);
      files_[path + ".sha1"] = core::sha1_hex(bytes);
      files_[path] = std::move(bytes);
      lib["url"] = base() + repository + "/";
      if (!own && !name.starts_with("net.fabricmc:intermediary:")) common.push_back(lib);
    }

    auto entry = [&](const std::string& game, const std::string& version, int build, bool stable) {
      ojson e = shape;
      e["loader"] = {{"separator", "."}, {"build", build}, {"maven", l.own_artifact + version}, {"version", version}};
      if (l.stable_flag) e["loader"]["stable"] = stable;
      if (l.loader == state::Loader::Quilt) e["hashed"] = {{"maven", "org.quiltmc:hashed:" + game}, {"version", game}};
      e["intermediary"] = {{"maven", "net.fabricmc:intermediary:" + game}, {"version", game}, {"stable", true}};
      e["launcherMeta"]["libraries"]["common"] = common;
      std::string server = l.main_class;
      server.replace(server.rfind("Client"), 6, "Server");
      e["launcherMeta"]["mainClass"] = {{"client", l.main_class}, {"server", server}};
      return e;
    };
    for (const auto& game : game_versions) {
      files_[l.meta + "/versions/loader/" + game] =
          ojson::array({entry(game, l.version, l.build, true), entry(game, l.unstable_version, l.unstable_build, false)}).dump(2);
      ojson profile = l.profile;
      profile["id"] = l.id_for(game);
      profile["inheritsFrom"] = game;
      files_[l.meta + "/versions/loader/" + game + "/" + l.version + "/profile/json"] = profile.dump();
    }
  }

  server_.http().new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_.http().set_tcp_nodelay(true);
  server_.http().Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
  server_.start();
  widen_backlog(server_.port());
}

FabricWorld::~FabricWorld() { server_.stop(); }

void FabricWorld::serve(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;  // the server has decoded it ("%2B" -> "+")
  int fault = 0;
  {
    std::lock_guard lock(m_);
    requests_.push_back(path);
    for (const auto& [prefix, status] : faults_)
      if (path.starts_with(prefix)) {
        fault = status;
        break;
      }
  }
  if (fault == kDropConnection) {
    res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (fault != 0) {
    res.status = fault;
    res.set_content("fault", "text/plain");
    return;
  }
  if (auto it = files_.find(path); it != files_.end()) {
    res.set_content(it->second, path.ends_with(".jar") ? "application/java-archive" : "application/json");
    return;
  }
  for (const auto& l : loaders_) {
    const std::string lists = l.meta + "/versions/loader/";
    if (path.starts_with(lists) && path.find('/', lists.size()) == std::string::npos) {
      res.status = 400;  // the services' answer for a game version they do not know
      res.set_content("no mappings version found for " + path.substr(lists.size()), "text/plain");
      return;
    }
  }
  res.status = 404;
  res.set_content("not found", "text/plain");
}

std::map<std::string, std::string> FabricWorld::endpoints() const {
  return {{"fabricMeta", base() + loader_of(state::Loader::Fabric).meta},
          {"quiltMeta", base() + loader_of(state::Loader::Quilt).meta},
          {"fabricMaven", base() + std::string(kRepositories[0].second)},
          {"quiltMaven", base() + std::string(kRepositories[1].second)}};
}

void FabricWorld::apply_to(state::Endpoints& endpoints) const {
  for (const auto& [name, url] : this->endpoints())
    if (auto* slot = endpoints.entry(name)) *slot = url;
}

const FabricWorld::Loader& FabricWorld::loader_of(state::Loader loader) const {
  for (const auto& l : loaders_)
    if (l.loader == loader) return l;
  throw std::invalid_argument("FabricWorld serves fabric and quilt only");
}

const std::string& FabricWorld::loader_version(state::Loader loader) const { return loader_of(loader).version; }

std::string FabricWorld::profile_id(state::Loader loader, std::string_view game) const { return loader_of(loader).id_for(game); }

const std::string& FabricWorld::main_class(state::Loader loader) const { return loader_of(loader).main_class; }

std::string FabricWorld::meta_path(state::Loader loader) const { return loader_of(loader).meta; }

std::string FabricWorld::served(const std::string& url_path) const {
  auto it = files_.find(url_path);
  return it == files_.end() ? std::string() : it->second;
}

std::vector<std::string> FabricWorld::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::vector<std::string> FabricWorld::requests_under(std::string_view prefix) const {
  std::vector<std::string> out;
  for (auto& r : requests())
    if (r.starts_with(prefix)) out.push_back(std::move(r));
  return out;
}

void FabricWorld::clear_requests() {
  std::lock_guard lock(m_);
  requests_.clear();
}

void FabricWorld::set_fault(const std::string& prefix, int status) {
  std::lock_guard lock(m_);
  faults_.emplace_back(prefix, status);
}

void FabricWorld::clear_faults() {
  std::lock_guard lock(m_);
  faults_.clear();
}

}  // namespace qt::test
