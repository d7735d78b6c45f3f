/*
 * Serves three content platforms, Modrinth, CurseForge and Hangar, from one loopback server,
 * answering out of records and archives made once in memory. The constructor takes the base URL
 * from the bound port, has Data::build fill the maps, and only then registers the handlers and
 * starts listening, so they read Data without a lock. A request goes through serve, which logs it,
 * applies a set fault and picks the platform by path prefix; the platform functions split the rest
 * of the path and query the maps. The request log and the faults change while serving, and the
 * mutex guards both.
 */
#include "support/platform_world.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/hash.hpp"
#include "curseforge/access.hpp"
#include "state/endpoints.hpp"
#include "state/enums.hpp"
#include "support/mirror.hpp"
#include "support/png_writer.hpp"
#include "support/temp_home.hpp"

namespace qt::test {

namespace {

using ojson = nlohmann::ordered_json;
using state::ContentType;

// The default game version of the version structs below and part of the metadata inside archives,
// so changing it also changes file contents and with them their hashes.
constexpr const char* kGame = PlatformWorld::kGameVersion;
// The prefixes are what serve dispatches on and what endpoints() hands out, so both have to go on
// using the same constants. They carry no trailing slash; serve checks the boundary after them
// itself.
constexpr const char* kModrinthApi = "/modrinth/v2";
constexpr const char* kModrinthApiV3 = "/modrinth/v3";
constexpr const char* kCurseForgeApi = "/curseforge/v1";
constexpr const char* kHangarApi = "/hangar/api/v1";
constexpr uint32_t kCurseForgeGame = 432;
// Upper bound for index plus page size in a CurseForge search. A request reaching past it is
// refused with 400 rather than cut short.
constexpr uint64_t kCurseForgeWindow = 10000;

std::string lower(std::string_view s) {
  std::string out(s);
  // Only ASCII letters are folded, whatever the locale; the bytes of other characters pass through
  // unchanged, so a search stays case-sensitive for them.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string sha512_hex(std::string_view bytes) {
  core::hash::Hasher h(core::hash::Algo::Sha512);
  h.update(bytes);
  return h.finish_hex();
}

// The seed of the version id of "Harbor Builders", the pack offered as a file.
constexpr std::string_view kHarborPackSeed = "pack:harbor";

// An id in Modrinth's style: eight base-62 characters derived from a seed.
std::string base62_id(std::string_view seed) {
  static constexpr std::string_view digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string hex = core::sha1_hex(seed);
  std::string out;
  // Two hex digits, one byte of the SHA-1, choose each character: byte 3f is 63, and 63 % 62 = 1
  // gives '1'; ff is 255 and gives '7'. The same seed gives the same id on each run, so other code
  // can find a derived id again from its seed alone.
  for (size_t i = 0; i < 8; ++i) out += digits[std::stoul(hex.substr(i * 2, 2), nullptr, 16) % digits.size()];
  return out;
}

// A URL path as sent: the characters a path must not carry as they are, escaped.
std::string url_path(std::string_view decoded) {
  std::string out;
  for (char c : decoded) {
    // Only plus and space are escaped. Slashes stay, so that a whole path can be passed, and a
    // percent sign would go out as it is. For example, fabric-api-0.139.4+1.21.11.jar becomes
    // fabric-api-0.139.4%2B1.21.11.jar. The files map keeps the unescaped path as its key, since
    // the server decodes a path before the lookup.
    if (c == '+') out += "%2B";
    else if (c == ' ') out += "%20";
    else out += c;
  }
  return out;
}

// A small RGB PNG: a square in a colour derived from the seed, with a
// lighter frame and a darker diagonal, so that icons tell projects apart.
std::string png_image(std::string_view seed, uint32_t size = 32) {
  const std::string hex = core::sha1_hex(seed);
  // Reads byte i of the hash as one colour channel: a hash starting with c81e40 gives red 200,
  // green 30 and blue 64.
  const auto channel = [&](size_t i) { return static_cast<unsigned char>(std::stoul(hex.substr(i * 2, 2), nullptr, 16)); };
  const unsigned char r = channel(0), g = channel(1), b = channel(2);
  return png_rgba(
      size, size,
      [&](uint32_t x, uint32_t y) {
        // At the default size of 32 the frame covers rows and columns 0, 1, 30 and 31.
        const bool frame = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
        const bool diagonal = x == y || x + 1 == y;
        // The frame is tested first, so it wins where the diagonal runs into it. The cap keeps a
        // bright channel from wrapping round: 200 + 80 = 280 becomes 255, where the cast alone
        // would leave 24.
        auto shade = [&](unsigned char c) {
          if (frame) return static_cast<unsigned char>(std::min(255, c + 80));
          if (diagonal) return static_cast<unsigned char>(c / 2);
          return c;
        };
        return Rgba{shade(r), shade(g), shade(b), 255};
      },
      /*alpha*/ false);
}

// The loader names of a version as Modrinth writes them, and CurseForge's tags.
std::string curseforge_loader_tag(std::string_view loader) {
  // These spellings go into a file's gameVersions, next to the game versions, and curseforge_files
  // filters by the same tags, so both sides have to use this function. A name it does not know
  // gives an empty string.
  if (loader == "fabric") return "Fabric";
  if (loader == "quilt") return "Quilt";
  if (loader == "forge") return "Forge";
  if (loader == "neoforge") return "NeoForge";
  return "";
}

std::optional<std::string> curseforge_loader_of_type(std::string_view code) {
  // Turns the modLoaderType of a query into the loader names the entries use. The codes must stay
  // the inverse of curseforge_loader_code, since file indexes publish the one and searches send
  // the other; 4 is fabric in both. A code not listed gives nothing, which the callers turn into a
  // filter that no entry passes.
  if (code == "1") return "forge";
  if (code == "4") return "fabric";
  if (code == "5") return "quilt";
  if (code == "6") return "neoforge";
  return std::nullopt;
}

int curseforge_loader_code(std::string_view loader) {
  // The result goes into modLoader of a file index. Zero is for a name the table lacks; a file
  // without loaders does not get here, because the caller leaves the key out.
  if (loader == "forge") return 1;
  if (loader == "fabric") return 4;
  if (loader == "quilt") return 5;
  if (loader == "neoforge") return 6;
  return 0;
}

uint32_t curseforge_class(ContentType type) {
  // Gives both the classId a project carries and the number a search compares with, so classId=12
  // finds resource packs. The return after the switch is for a value that no case names.
  switch (type) {
    case ContentType::Modpack: return 4471;
    case ContentType::Mod: return 6;
    case ContentType::Shader: return 6552;
    case ContentType::ResourcePack: return 12;
    case ContentType::DataPack: return 6945;
    case ContentType::Plugin: return 5;
  }
  return 6;
}

// One fixed category. class_id ties it to a result of curseforge_class, and the category listing
// as well as the project records are made from it.
struct CfCategory {
  uint64_t id;
  const char* name;
  const char* slug;
  uint32_t class_id;
};

// Projects name these by id, and an id missing here is dropped from a project's categories without
// an error. Names and slugs may repeat across classes, as Fantasy does with 6554 and 6949, so only
// the id tells two categories apart. build() also makes one icon for each row.
const CfCategory kCurseForgeCategories[] = {
    {406, "World Gen", "world-gen", 6},
    {411, "Mobs", "world-mobs", 6},
    {412, "Technology", "technology", 6},
    {420, "Storage", "storage", 6},
    {421, "API and Library", "library-api", 6},
    {422, "Adventure and RPG", "adventure-rpg", 6},
    {423, "Map and Information", "map-information", 6},
    {424, "Cosmetic", "cosmetic", 6},
    {425, "Miscellaneous", "mc-miscellaneous", 6},
    {434, "Armor, Tools, and Weapons", "armor-weapons-tools", 6},
    {6814, "Performance", "performance", 6},
    {4472, "Tech", "tech", 4471},
    {4475, "Adventure and RPG", "adventure-and-rpg", 4471},
    {4481, "Small / Light", "small-pack", 4471},
    {6553, "Realistic", "realistic", 6552},
    {6554, "Fantasy", "fantasy", 6552},
    {6555, "Vanilla", "vanilla", 6552},
    {393, "16x", "16x", 12},
    {394, "32x", "32x", 12},
    {400, "Photo Realistic", "photo-realistic", 12},
    {403, "Traditional", "traditional", 12},
    {6947, "Utility", "utility", 6945},
    {6948, "Adventure", "adventure", 6945},
    {6949, "Fantasy", "fantasy", 6945},
    {115, "Admin Tools", "admin-tools", 5},
    {117, "Economy", "economy", 5},
    {118, "Fun", "fun", 5},
};

ojson curseforge_category(const CfCategory& c, const std::string& base) {
  // The tree is flat: the class is at the same time the parent category. The icon address leads to
  // this server, where build() stores a picture under the same path, so the two places that spell
  // out that path must stay alike.
  return {{"id", c.id},
          {"gameId", kCurseForgeGame},
          {"name", c.name},
          {"slug", c.slug},
          {"url", "https://www.curseforge.com/minecraft/" + std::string(curseforge::curseforge_class_slug(c.class_id)) + "/" + c.slug},
          {"iconUrl", base + "/icons/curseforge/category/" + std::to_string(c.id) + ".png"},
          {"dateModified", "2024-01-16T06:56:01.057Z"},
          {"isClass", false},
          {"classId", c.class_id},
          {"parentCategoryId", c.class_id},
          {"displayIndex", 0}};
}

// The body of a content file: a jar or zip whose metadata fits its type and loaders.
std::string content_archive(ContentType type, const std::vector<std::string>& loaders, const std::string& slug,
                            const std::string& title, const std::string& version, const std::vector<std::string>& depends) {
  // The toml files, package names and folders use underscores, while fabric.mod.json keeps the
  // slug with its hyphens: harbor-cranes there, harbor_cranes here.
  std::string mod_id = slug;
  std::replace(mod_id.begin(), mod_id.end(), '-', '_');
  std::vector<ArchiveItem> items;
  const std::string about = title + " " + version + " (a stand-in file for trying the launcher)\n";
  auto has = [&](std::string_view l) { return std::find(loaders.begin(), loaders.end(), l) != loaders.end(); };
  switch (type) {
    case ContentType::Mod: {
      items.push_back({"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nImplementation-Title: " + title + "\n"});
      // Quilt files get the Fabric descriptor too, since Quilt loads Fabric mods. A file for
      // several loaders carries a descriptor for each family: Sprint Tweaks, made for fabric,
      // quilt and neoforge, holds fabric.mod.json and META-INF/neoforge.mods.toml in one jar.
      if (has("fabric") || has("quilt")) {
        ojson depends_json = {{"fabricloader", ">=0.14.6"}, {"minecraft", std::string("~") + kGame}};
        // The names in depends are slugs, the same values that other archives state as their id,
        // so a dependency can be matched to its jar. The star accepts any version of it.
        for (const auto& d : depends) depends_json[d] = "*";
        ojson fmj = {{"schemaVersion", 1}, {"id", slug},       {"version", version},
                     {"name", title},      {"environment", "*"}, {"depends", depends_json}};
        items.push_back({"fabric.mod.json", fmj.dump(2)});
      }
      // Forge and NeoForge files share this text and differ only in the name it is stored under.
      // Title and version are pasted in as they are, so they must hold no quotes or backslashes.
      const std::string toml = "modLoader=\"javafml\"\nloaderVersion=\"[1,)\"\nlicense=\"MIT\"\n\n[[mods]]\nmodId=\"" + mod_id +
                               "\"\nversion=\"" + version + "\"\ndisplayName=\"" + title + "\"\n";
      if (has("forge")) items.push_back({"META-INF/mods.toml", toml});
      if (has("neoforge")) items.push_back({"META-INF/neoforge.mods.toml", toml});
      items.push_back({mod_id + "/" + "README.txt", about});
      break;
    }
    case ContentType::Plugin:
      items.push_back({"plugin.yml", "name: " + title + "\nversion: " + version + "\nmain: io.quarrytide.samples." + mod_id +
                                         ".Plugin\napi-version: '1.21'\n"});
      items.push_back({"README.txt", about});
      break;
    case ContentType::ResourcePack:
      items.push_back({"pack.mcmeta", ojson{{"pack", {{"pack_format", 75}, {"description", title}}}}.dump(2)});
      // The two pictures use different seeds, so the pack icon and the block texture get colours
      // of their own.
      items.push_back({"pack.png", png_image(slug)});
      items.push_back({"assets/minecraft/textures/block/stone.png", png_image(slug + "/stone", 16)});
      break;
    case ContentType::DataPack:
      items.push_back({"pack.mcmeta", ojson{{"pack", {{"pack_format", 88}, {"description", title}}}}.dump(2)});
      items.push_back({"data/" + mod_id + "/function/hello.mcfunction", "say " + title + " " + version + "\n"});
      break;
    case ContentType::Shader:
      items.push_back({"shaders/shaders.properties", "# " + about + "shadowMapResolution=1024\n"});
      items.push_back({"shaders/final.fsh", "#version 150\nuniform sampler2D colortex0;\nin vec2 texcoord;\nout vec4 color;\n"
                                            "void main() { color = texture(colortex0, texcoord); }\n"});
      break;
    case ContentType::Modpack:
      // A modpack consists of the addresses and hashes of other projects' files, which this
      // function is not given; add_modrinth_pack and build() make those archives themselves.
      // Throwing makes a wrong call fail while the world is being built, not later in an answer.
      throw std::logic_error("PlatformWorld: modpacks are built from their index");
  }
  return make_zip(items);
}

// Input of add_modrinth for one project. An empty author leads to an empty member list. Dates are
// compared as text, so they must be ISO timestamps with the year first. When a recorded project is
// passed along, the record supplies most served fields, while these values still feed the search
// entry and the generated archives.
struct MrProject {
  std::string id;
  std::string slug;
  std::string title;
  std::string summary;
  std::string author;
  ContentType type = ContentType::Mod;
  std::vector<std::string> categories;
  uint64_t downloads = 0;
  std::string created;
  std::string body;  // the description; empty: one written from the title and summary
};

// Input for one version of a Modrinth project. build() fills it by position, so a new field
// belongs at the end, or each braced list there has to change with it.
struct MrVersion {
  std::string id;  // derived when empty
  std::string number;
  std::string date;
  std::vector<std::string> loaders;
  std::vector<std::string> games = {kGame};
  std::vector<std::pair<std::string, std::string>> deps;  // project id, dependency type
  std::string file_name;                                  // derived when empty
  std::string version_type = "release";
  std::string changelog;
};

// Input of add_curseforge for one project. distribution only sets allowModDistribution; whether a
// file has an address is decided for each file by its withheld flag, so a project that forbids
// distribution has to set both.
struct CfMod {
  uint64_t id = 0;
  std::string slug;
  std::string name;
  std::string summary;
  std::string author;
  ContentType type = ContentType::Mod;
  std::vector<uint64_t> categories;
  uint64_t downloads = 0;
  std::string created;
  bool distribution = true;
};

// Input for one CurseForge file. The id also stands for its age: files are sorted by it, highest
// first, and not by date, so newer files need higher ids.
struct CfFile {
  uint64_t id = 0;
  std::string file_name;
  std::string date;
  std::vector<std::string> loaders;
  std::vector<std::string> games = {kGame};
  std::vector<std::pair<uint64_t, int>> deps;  // mod id, relation type
  int release_type = 1;
  bool withheld = false;
  std::string changelog;
  std::string bytes;  // built from the mod when empty
};

// Input of add_hangar. The slug is the key of the Hangar maps and the one routes look up, while
// the number appears only inside records and dependencies.
struct HgProject {
  uint64_t id = 0;
  std::string slug;
  std::string name;
  std::string owner;
  std::string summary;
  std::string category;
  uint64_t downloads = 0;
  std::string created;
};

// Input for one Hangar version. games has to run from oldest to newest, because the formatted
// range is its first and last element joined by a hyphen: 1.21.8 and 1.21.10 give 1.21.8-1.21.10.
struct HgVersion {
  std::string name;
  std::string date;
  std::string channel = "Release";
  std::string description;
  std::vector<std::string> games = {"1.21.10", kGame};
  std::vector<std::tuple<std::string, uint64_t, bool>> deps;  // name, project id, required
};

}  // namespace

// Holds what the handlers can answer. build() fills it before the server starts and it is only
// read afterwards, which is why no lock guards it. Records are kept as finished JSON by id,
// entries hold what searches filter and sort on, and Entry::key joins the two, so each add method
// has to fill both sides with matching values.
struct PlatformWorld::Data {
  // One searchable project of any platform.
  struct Entry {
    std::string platform;
    ContentType type = ContentType::Mod;
    std::string key;  // Modrinth id, CurseForge id or Hangar slug
    std::string title, slug, summary, author;
    std::vector<std::string> categories;  // Modrinth tag names, CurseForge category ids, the Hangar category
    // Sets, so that several versions for one loader or game count once. Loaders are lower-case
    // names on each platform; CurseForge's codes and tags are translated before or after they are
    // compared with these.
    std::set<std::string> loaders, games;
    uint64_t downloads = 0;
    // ISO timestamps as text; order() compares them directly and would sort other formats wrongly.
    std::string created, updated;
  };

  std::string base;
  std::map<std::string, std::string> files;  // URL path (decoded) -> body
  // A search on any platform scans this one list and skips the others' entries. Handlers hold
  // pointers into it while they answer, which works because the vector no longer grows once the
  // server runs.
  std::vector<Entry> entries;

  std::map<std::string, ojson> mr_projects;                // id -> record
  std::map<std::string, std::string> mr_slugs;             // slug -> id
  // The order carries meaning: the first id becomes a search hit's latest_version, and the first
  // one that matches is the answer to an update query.
  std::map<std::string, std::vector<std::string>> mr_project_versions;  // id -> version ids, newest first
  std::map<std::string, ojson> mr_versions;                // version id -> record
  std::map<std::string, std::string> mr_version_bytes;     // version id -> primary file
  // Trace a file back to its version. Archives of different versions must differ in their bytes,
  // since equal ones would share a hash and lead to the version added last.
  std::map<std::string, std::string> mr_sha1, mr_sha512;   // file hash -> version id
  std::map<std::string, ojson> mr_members;                 // project id -> member list
  std::map<std::string, std::string> mr_organizations;     // organization id -> name

  std::map<uint64_t, ojson> cf_mods;
  std::map<uint64_t, std::vector<uint64_t>> cf_mod_files;  // mod id -> file ids, newest first
  std::map<uint64_t, ojson> cf_files;
  std::map<uint64_t, std::string> cf_file_bytes;
  std::map<uint64_t, std::string> cf_descriptions;

  std::map<std::string, ojson> hg_projects;                // slug -> record
  std::map<std::string, std::vector<ojson>> hg_versions;   // slug -> versions, newest first

  // Filled from the file marked withheld; if several were marked, the last one added would remain.
  Withheld withheld;

  // Stores the picture and returns the address it is served at, so a record cannot name an icon
  // that is not there. The platform is part of the seed, so equal ids on two platforms still give
  // different pictures.
  std::string icon(std::string_view platform, std::string_view id) {
    const std::string path = "/icons/" + std::string(platform) + "/" + std::string(id) + ".png";
    files[path] = png_image(std::string(platform) + ":" + std::string(id));
    return base + path;
  }
  // The seed is hashed into the file name, so seeds with slashes, such as a project id followed by
  // /gallery/0, still make one flat name. A second call with the same seed stores equal bytes
  // again and returns the same address.
  std::string image(std::string_view seed) {
    const std::string path = "/images/" + base62_id(seed) + ".png";
    files[path] = png_image(seed, 64);
    return base + path;
  }

  // Throws for an id that has not been added yet, so the caller checks for it first.
  const std::string& mr_slug_of(const std::string& id) const { return mr_projects.at(id).at("slug").get_ref<const std::string&>(); }

  // ---- Modrinth ---------------------------------------------------------------
  void add_modrinth(const MrProject& p, std::vector<MrVersion> versions, std::optional<ojson> recorded = {},
                    std::vector<ojson> recorded_versions = {}) {
    // updated starts out as the creation date and so has a value even without versions, which is
    // how modpack projects come in.
    Entry e{"modrinth", p.type, p.id, p.title, p.slug, p.summary, p.author, p.categories, {}, {}, p.downloads, p.created, p.created};
    std::vector<ojson> records;
    for (auto& v : versions) {
      // The seed joins project id, number and first loader. Two versions with one number stay
      // apart by their first loader, as with the fabric, neoforge and forge files of one release,
      // and reordering a loader list changes the id. Ids that are named elsewhere, such as
      // ltNew210, are given outright instead.
      if (v.id.empty()) v.id = base62_id(p.id + "/" + v.number + "/" + (v.loaders.empty() ? "" : v.loaders.front()));
      // Mods and plugins are named after the slug, the rest after the title with its spaces
      // replaced: Terraced Villages 1.0.3 becomes Terraced_Villages_1.0.3.zip.
      if (v.file_name.empty()) {
        if (p.type == ContentType::Mod || p.type == ContentType::Plugin)
          v.file_name = p.slug + "-" + v.number + ".jar";
        else
          v.file_name = p.title + " " + v.number + ".zip";
        std::replace(v.file_name.begin(), v.file_name.end(), ' ', '_');
      }
      // Only required dependencies that are already known go into the archive, by their slug, so a
      // dependency has to be added before the mod that needs it. Harbor Cranes gets harbor-lib in
      // its fabric.mod.json but not crane-recipes-viewer, which is optional. The API record below
      // lists both kinds, known or not.
      std::vector<std::string> depends;
      for (const auto& [dep, kind] : v.deps)
        if (kind == "required" && mr_projects.count(dep)) {
          depends.push_back(mr_slug_of(dep));
        }
      std::string bytes = content_archive(p.type, v.loaders, p.slug, p.title, v.number, depends);
      ojson deps = ojson::array();
      for (const auto& [dep, kind] : v.deps)
        deps.push_back({{"version_id", nullptr}, {"project_id", dep}, {"file_name", nullptr}, {"dependency_type", kind}});
      // Prefers the given changelog and otherwise writes one that names the last entry of games,
      // so that list must not be empty.
      ojson record = {{"game_versions", v.games},
                      {"loaders", v.loaders},
                      {"id", v.id},
                      {"project_id", p.id},
                      {"author_id", base62_id("user:" + p.author)},
                      {"featured", false},
                      {"name", p.title + " " + v.number},
                      {"version_number", v.number},
                      {"changelog", v.changelog.empty() ? "## " + v.number + "\n\n- Works with Minecraft " + v.games.back() + ".\n"
                                                        : v.changelog},
                      {"changelog_url", nullptr},
                      {"date_published", v.date},
                      {"downloads", p.downloads / 7 + v.number.size()},
                      {"version_type", v.version_type},
                      {"status", "listed"},
                      {"requested_status", nullptr},
                      {"files", ojson::array()},
                      {"dependencies", deps}};
      // Needs the bytes for size and hashes, so it has to run before the next line moves them
      // away.
      record["files"].push_back(modrinth_file(p.id, v.id, v.file_name, bytes));
      mr_version_bytes[v.id] = std::move(bytes);
      records.push_back(std::move(record));
    }
    for (auto& r : recorded_versions) {
      // A recorded version: its file becomes one served here under its recorded name.
      auto& f = r.at("files").at(0);
      const std::string id = r.at("id");
      std::string bytes = content_archive(p.type, r.at("loaders").get<std::vector<std::string>>(), p.slug, p.title,
                                          r.at("version_number"), {});
      // Replaces the whole file list: the recorded hashes, size and address belong to bytes that
      // are not held here, so they give way to those of the generated archive. Of the recorded
      // files only the first one's name is kept.
      r["files"] = ojson::array({modrinth_file(p.id, id, f.at("filename"), bytes)});
      mr_version_bytes[id] = std::move(bytes);
      records.push_back(std::move(r));
    }
    // Newest first; the timestamps start with the year, so comparing them as text gives the order
    // in time. The stable sort leaves versions of the same moment as they were, written ones
    // before recorded ones.
    std::stable_sort(records.begin(), records.end(),
                     [](const ojson& a, const ojson& b) { return a.at("date_published").get<std::string>() > b.at("date_published").get<std::string>(); });

    // Lookups want the newest version first, while the project record lists its versions oldest
    // first, hence the two lists.
    std::vector<std::string> ids, ids_oldest_first;
    std::set<std::string> all_loaders;
    for (const auto& r : records) {
      ids.push_back(r.at("id"));
      for (const auto& l : r.at("loaders")) all_loaders.insert(l);
      for (const auto& g : r.at("game_versions")) e.games.insert(g);
    }
    e.loaders = all_loaders;
    // After the sort the first record is the newest. Without records the creation date from above
    // stays.
    if (!records.empty()) e.updated = records.front().at("date_published");
    ids_oldest_first.assign(ids.rbegin(), ids.rend());

    ojson project;
    // A recorded project keeps its own fields. The ids added here go behind the recorded ones, and
    // a game version is added only if the record lacks it, so repeated values do not appear.
    if (recorded) {
      project = std::move(*recorded);
      for (const auto& id : ids_oldest_first) project["versions"].push_back(id);
      for (const auto& g : e.games)
        if (std::find(project["game_versions"].begin(), project["game_versions"].end(), g) == project["game_versions"].end())
          project["game_versions"].push_back(g);
      // Each recorded gallery picture gets a generated one instead, numbered from 0, so that the
      // project page loads its images from this server.
      int n = 0;
      for (auto& g : project["gallery"]) g["url"] = image(p.id + "/gallery/" + std::to_string(n++));
      project["updated"] = e.updated;
    } else {
      // Team and thread ids, colour and counters are derived from the project's id or downloads,
      // so the record is the same on each run. 2301998 downloads, for example, give 57549
      // followers. The colour takes six hex digits of a SHA-1, which just fills the 24 bits of an
      // RGB value.
      project = {{"client_side", p.type == ContentType::Plugin ? "unsupported" : "required"},
                 {"server_side", p.type == ContentType::Mod || p.type == ContentType::DataPack ? "optional" : "unsupported"},
                 {"game_versions", std::vector<std::string>(e.games.begin(), e.games.end())},
                 {"id", p.id},
                 {"slug", p.slug},
                 {"project_type", std::string(state::name_of(p.type))},
                 {"team", base62_id("team:" + p.id)},
                 {"organization", nullptr},
                 {"title", p.title},
                 {"description", p.summary},
                 {"body", !p.body.empty() ? p.body
                                          : "# " + p.title + "\n\n" + p.summary + "\n\n## Features\n\n- Made for Minecraft " +
                                                std::string(kGame) + "\n- Small and self-contained\n\nReport problems on the issue tracker."},
                 {"body_url", nullptr},
                 {"published", p.created},
                 {"updated", e.updated},
                 {"approved", p.created},
                 {"queued", nullptr},
                 {"status", "approved"},
                 {"requested_status", nullptr},
                 {"moderator_message", nullptr},
                 {"license", {{"id", "MIT"}, {"name", "MIT License"}, {"url", nullptr}}},
                 {"downloads", p.downloads},
                 {"followers", p.downloads / 40},
                 {"categories", p.categories},
                 {"additional_categories", ojson::array()},
                 {"loaders", std::vector<std::string>(all_loaders.begin(), all_loaders.end())},
                 {"versions", ids_oldest_first},
                 {"icon_url", nullptr},
                 {"issues_url", "https://github.com/quarrytide-samples/" + p.slug + "/issues"},
                 {"source_url", "https://github.com/quarrytide-samples/" + p.slug},
                 {"wiki_url", nullptr},
                 {"discord_url", nullptr},
                 {"donation_urls", ojson::array()},
                 {"gallery", ojson::array({{{"url", image(p.id + "/gallery/0")},
                                            {"featured", true},
                                            {"title", p.title + " in a world"},
                                            {"description", nullptr},
                                            {"created", p.created},
                                            {"ordering", 0}}})},
                 {"color", std::stoul(core::sha1_hex(p.id).substr(0, 6), nullptr, 16)},
                 {"thread_id", base62_id("thread:" + p.id)},
                 {"monetization_status", "monetized"}};
    }
    // Set after both branches, so that a recorded project also gets an icon from this server.
    project["icon_url"] = icon("modrinth", p.id);
    // The list exists even when it stays empty, because the members route reads it with at(). A
    // project without an author has to be credited through its organization instead.
    mr_members[p.id] = ojson::array();
    if (!p.author.empty())
      mr_members[p.id].push_back({{"team_id", project["team"]},
                                  {"user", {{"id", base62_id("user:" + p.author)}, {"username", p.author}, {"avatar_url", nullptr}}},
                                  {"role", "Owner"},
                                  {"permissions", nullptr},
                                  {"accepted", true},
                                  {"payouts_split", nullptr},
                                  {"ordering", 0}});
    // The move has to come after the member entry above, which still reads the project's team. The
    // record's own id must equal p.id, since the routes read it back and use it as the key for
    // members and versions.
    mr_projects[p.id] = std::move(project);
    mr_slugs[p.slug] = p.id;
    mr_project_versions[p.id] = ids;
    for (auto& r : records) {
      const std::string id = r.at("id");
      mr_versions[id] = std::move(r);
    }
    // Pushed at the very end, so that the new project is entries.back() on return;
    // add_modrinth_pack depends on that.
    entries.push_back(std::move(e));
  }

  // Makes the file object of a version record and at the same time puts the bytes and both hashes
  // into the lookup maps, so that address, size and hashes describe exactly what is served. The
  // caller has to store the version under the same id, because hash lookups fetch it with at().
  ojson modrinth_file(const std::string& project, const std::string& version, const std::string& file_name, const std::string& bytes) {
    const std::string path = "/cdn/modrinth/data/" + project + "/versions/" + version + "/" + file_name;
    const std::string sha1 = core::sha1_hex(bytes), sha512 = sha512_hex(bytes);
    files[path] = bytes;
    mr_sha1[sha1] = version;
    mr_sha512[sha512] = version;
    return {{"id", base62_id("file:" + version)},
            {"hashes", {{"sha1", sha1}, {"sha512", sha512}}},
            {"url", base + url_path(path)},
            {"filename", file_name},
            {"primary", true},
            {"size", bytes.size()},
            {"file_type", nullptr}};
  }

  // A Modrinth modpack whose index names the primary files of the given versions.
  void add_modrinth_pack(const MrProject& p, const std::string& version_id, const std::string& number,
                         const std::vector<std::string>& members) {
    ojson index = {{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", number}, {"name", p.title},
                   {"summary", p.summary}, {"files", ojson::array()},
                   {"dependencies", {{"minecraft", kGame}, {"fabric-loader", "0.14.6"}}}};
    for (const auto& vid : members) {
      // Throws when the member version has not been added, so packs come after their mods. Hashes,
      // size and address are copied from the member's own record, so a launcher can fetch each
      // file from this server and its check succeeds.
      const auto& f = mr_versions.at(vid).at("files").at(0);
      index["files"].push_back({{"path", "mods/" + f.at("filename").get<std::string>()},
                                {"hashes", f.at("hashes")},
                                {"env", {{"client", "required"}, {"server", "required"}}},
                                {"downloads", ojson::array({f.at("url")})},
                                {"fileSize", f.at("size")}});
    }
    const std::string bytes = make_zip({{"modrinth.index.json", index.dump(2)},
                                        {"overrides/config/" + p.slug + ".txt", "# settings of " + p.title + "\n"}});
    // Adds the project without versions, because content_archive refuses modpacks. The rest of
    // this method then fills in the version, loaders, games and date, which add_modrinth could not
    // derive from an empty list.
    add_modrinth(p, {});
    // Stays valid to the end of the method: elements of a std::map do not move, and nothing below
    // erases the project.
    auto& project = mr_projects.at(p.id);
    const std::string file_name = p.slug + "-" + number + ".mrpack";
    ojson record = {{"game_versions", {kGame}},
                    {"loaders", {"fabric"}},
                    {"id", version_id},
                    {"project_id", p.id},
                    {"author_id", base62_id("user:" + p.author)},
                    {"featured", true},
                    {"name", p.title + " " + number},
                    {"version_number", number},
                    {"changelog", "First release for " + std::string(kGame) + "."},
                    {"changelog_url", nullptr},
                    {"date_published", p.created},
                    {"downloads", p.downloads / 3},
                    {"version_type", "release"},
                    {"status", "listed"},
                    {"requested_status", nullptr},
                    {"files", ojson::array({modrinth_file(p.id, version_id, file_name, bytes)})},
                    {"dependencies", ojson::array()}};
    mr_version_bytes[version_id] = bytes;
    mr_versions[version_id] = std::move(record);
    // Replaces the empty list that add_modrinth left. Without it the version could be fetched by
    // its id, but the project would show none.
    mr_project_versions[p.id] = {version_id};
    project["versions"] = {version_id};
    project["loaders"] = {"fabric"};
    project["game_versions"] = {kGame};
    project["updated"] = p.created;
    // Corrects the search entry just pushed. Facets test the entry and not the record, so without
    // this a search for fabric packs would miss the pack.
    entries.back().loaders = {"fabric"};
    entries.back().games = {kGame};
    entries.back().updated = p.created;
  }

  // ---- CurseForge -------------------------------------------------------------
  void add_curseforge(const CfMod& m, std::vector<CfFile> files_in, std::optional<ojson> recorded = {}) {
    const uint32_t class_id = curseforge_class(m.type);
    const std::string website = "https://www.curseforge.com/minecraft/" + std::string(curseforge::curseforge_class_slug(class_id)) + "/" + m.slug;
    Entry e{"curseforge", m.type, std::to_string(m.id), m.name, m.slug, m.summary, m.author, {}, {}, {}, m.downloads, m.created, m.created};
    // Kept as text, because the search compares them with the categoryId of the query without
    // parsing it.
    for (auto c : m.categories) e.categories.push_back(std::to_string(c));

    // Highest id first stands for newest first. For JEI this gives 7301125, 7301122, 7301120 and
    // 4434385, whatever order build() lists them in.
    std::stable_sort(files_in.begin(), files_in.end(), [](const CfFile& a, const CfFile& b) { return a.id > b.id; });
    ojson latest_files = ojson::array(), indexes = ojson::array();
    for (auto& f : files_in) {
      if (f.bytes.empty()) {
        // The archive generator cannot make a pack, so its bytes have to come with the input.
        if (m.type == ContentType::Modpack) throw std::logic_error("PlatformWorld: a CurseForge modpack brings its bytes");
        // The file name without its extension serves as the version inside the archive, as in
        // jei-1.21.11-forge-27.1.0.14. No dependencies are passed, so the ones in the API record
        // do not appear in the jar.
        f.bytes = content_archive(m.type, f.loaders, m.slug, m.name, f.file_name.substr(0, f.file_name.rfind('.')), {});
      }
      // One list takes both game versions and loader tags, for example 1.18.2 and Forge;
      // curseforge_files looks for either kind in it.
      ojson game_versions = f.games;
      for (const auto& l : f.loaders) game_versions.push_back(curseforge_loader_tag(l));
      ojson deps = ojson::array();
      for (const auto& [mod, relation] : f.deps) deps.push_back({{"modId", mod}, {"relationType", relation}});
      const std::string sha1 = core::sha1_hex(f.bytes);
      std::string download;
      // A withheld file gets no path in the files map and a null downloadUrl, so this server gives
      // its bytes to no client. Its size and hash stay in the record, which lets a file obtained
      // another way be checked.
      if (!f.withheld) {
        // The id is split into its thousands and the rest, without padding: 7301122 is stored
        // below 7301/122 and 7250001 below 7250/1.
        const std::string path = "/cdn/forgecdn/files/" + std::to_string(f.id / 1000) + "/" + std::to_string(f.id % 1000) + "/" + f.file_name;
        files[path] = f.bytes;
        download = base + url_path(path);
      }
      ojson sortable = ojson::array();
      for (const auto& g : f.games)
        sortable.push_back({{"gameVersionName", g}, {"gameVersionPadded", "0000000001.0000000021.0000000011"}, {"gameVersion", g},
                            {"gameVersionReleaseDate", "2025-12-09T00:00:00Z"}, {"gameVersionTypeId", 77784}});
      // The fingerprints are pieces of the SHA-1 read as numbers, digits 0 to 7 for the file and 8
      // to 15 for its module, so they change with the content and each fits 32 bits.
      ojson record = {{"id", f.id},
                      {"gameId", kCurseForgeGame},
                      {"modId", m.id},
                      {"isAvailable", true},
                      {"displayName", f.file_name},
                      {"fileName", f.file_name},
                      {"releaseType", f.release_type},
                      {"fileStatus", 4},
                      {"hashes", ojson::array({{{"value", sha1}, {"algo", 1}}})},
                      {"fileDate", f.date},
                      {"fileLength", f.bytes.size()},
                      {"downloadCount", m.downloads / 5 + f.id % 97},
                      {"downloadUrl", f.withheld ? ojson(nullptr) : ojson(download)},
                      {"gameVersions", game_versions},
                      {"sortableGameVersions", sortable},
                      {"dependencies", deps},
                      {"alternateFileId", 0},
                      {"isServerPack", false},
                      {"fileFingerprint", std::stoul(sha1.substr(0, 8), nullptr, 16)},
                      {"modules", ojson::array({{{"name", "META-INF"}, {"fingerprint", std::stoul(sha1.substr(8, 8), nullptr, 16)}}})}};
      // One index row for each game version, and the games also go into the search entry, so a
      // search by gameVersion finds the project through any of its files.
      for (const auto& g : f.games) {
        e.games.insert(g);
        ojson index = {{"gameVersion", g}, {"fileId", f.id}, {"filename", f.file_name}, {"releaseType", f.release_type},
                       {"gameVersionTypeId", 77784}};
        // A row has room for one loader, so only the file's first is named. Files without loaders,
        // such as shaders, have no modLoader key at all.
        if (!f.loaders.empty()) index["modLoader"] = curseforge_loader_code(f.loaders.front());
        indexes.push_back(std::move(index));
      }
      for (const auto& l : f.loaders) e.loaders.insert(l);
      // Keeps the latest date of all files, since the order by id need not be the order by date.
      if (f.date > e.updated) e.updated = f.date;
      // Copies the bytes for the test to compare with, so it has to come before the move in the
      // next statement.
      if (f.withheld)
        withheld = {m.id, f.id, f.file_name, sha1, f.bytes.size(), f.bytes};
      cf_file_bytes[f.id] = std::move(f.bytes);
      // Appending keeps the sorted order of the loop, so the list is newest first. It is also what
      // creates the list: a project without files would have none.
      cf_mod_files[m.id].push_back(f.id);
      // The copy for latestFiles has to be taken before the record is moved into the map.
      latest_files.push_back(record);
      cf_files[f.id] = std::move(record);
      // This map holds changelogs by file id; a project's description is put together when it is
      // asked for. The fallback text names the file's first game version.
      cf_descriptions[f.id] = f.changelog.empty() ? "<p>Changes in <b>" + f.file_name + "</b>: works with Minecraft " +
                                                        f.games.front() + ".</p>"
                                                  : f.changelog;
    }

    ojson mod;
    const std::string logo = icon("curseforge", std::to_string(m.id));
    if (recorded) {
      mod = std::move(*recorded);
      // The recorded index rows are added behind those of the files served here, so a client that
      // takes the first fitting row gets a file that exists on this server.
      for (auto& idx : mod["latestFilesIndexes"]) indexes.push_back(idx);
      int n = 0;
      // One generated picture serves as both the full image and its thumbnail.
      for (auto& s : mod["screenshots"]) {
        const std::string url = image(std::to_string(m.id) + "/screenshot/" + std::to_string(n++));
        s["url"] = url;
        s["thumbnailUrl"] = url;
      }
      // Leads the category icons to this server as well; the ids come from the record, not from
      // the input, which may have none.
      for (auto& c : mod["categories"]) c["iconUrl"] = base + "/icons/curseforge/category/" + std::to_string(c.at("id").get<uint64_t>()) + ".png";
    } else {
      // Looks each id up in the fixed table and copies the full category; ids without a row leave
      // no trace.
      ojson categories = ojson::array();
      for (auto c : m.categories)
        for (const auto& known : kCurseForgeCategories)
          if (known.id == c) categories.push_back(curseforge_category(known, base));
      // logo, latestFiles and latestFilesIndexes are only held open here, so that the keys keep
      // their place in the ordered object; the statements after the branch fill them.
      mod = {{"id", m.id},
             {"gameId", kCurseForgeGame},
             {"name", m.name},
             {"slug", m.slug},
             {"links", {{"websiteUrl", website}, {"wikiUrl", ""}, {"issuesUrl", "https://github.com/quarrytide-samples/" + m.slug + "/issues"},
                        {"sourceUrl", "https://github.com/quarrytide-samples/" + m.slug}}},
             {"summary", m.summary},
             {"status", 4},
             {"downloadCount", m.downloads},
             {"isFeatured", false},
             {"primaryCategoryId", m.categories.empty() ? 0 : m.categories.front()},
             {"categories", categories},
             {"classId", class_id},
             {"authors", ojson::array({{{"id", std::stoul(core::sha1_hex(m.author).substr(0, 6), nullptr, 16)},
                                        {"name", m.author},
                                        {"url", "https://www.curseforge.com/members/" + lower(m.author)}}})},
             {"logo", nullptr},
             {"screenshots", ojson::array({{{"id", m.id * 10},
                                            {"modId", m.id},
                                            {"title", m.name + " in a world"},
                                            {"description", ""},
                                            {"thumbnailUrl", image(std::to_string(m.id) + "/screenshot/0")},
                                            {"url", image(std::to_string(m.id) + "/screenshot/0")}}})},
             {"mainFileId", files_in.empty() ? 0 : files_in.front().id},
             {"latestFiles", ojson::array()},
             {"latestFilesIndexes", ojson::array()},
             {"latestEarlyAccessFilesIndexes", ojson::array()},
             {"dateCreated", m.created},
             {"dateModified", e.updated},
             {"dateReleased", e.updated},
             {"allowModDistribution", m.distribution},
             {"gamePopularityRank", 1000 + m.id % 5000},
             {"isAvailable", true},
             {"hasCommentsEnabled", false},
             {"thumbsUpCount", m.downloads / 1000}};
    }
    // These fields are set for written and recorded projects alike, because they must agree with
    // the files served here. The sorted list makes files_in.front() the newest file, which becomes
    // the main one.
    mod["logo"] = {{"id", m.id * 10 + 1}, {"modId", m.id}, {"title", "logo.png"}, {"description", ""}, {"thumbnailUrl", logo}, {"url", logo}};
    mod["latestFiles"] = latest_files;
    mod["latestFilesIndexes"] = indexes;
    if (!files_in.empty()) mod["mainFileId"] = files_in.front().id;
    mod["dateModified"] = e.updated;
    // A recorded project is passed without categories, so the search entry takes them from the
    // record; otherwise a category filter would never find it.
    if (recorded) {
      e.categories.clear();
      for (const auto& c : mod["categories"]) e.categories.push_back(std::to_string(c.at("id").get<uint64_t>()));
    }
    cf_mods[m.id] = std::move(mod);
    entries.push_back(std::move(e));
  }

  // ---- Hangar -----------------------------------------------------------------
  void add_hangar(const HgProject& p, const std::vector<HgVersion>& versions, std::optional<ojson> recorded = {}) {
    // Each Hangar project here is a plugin for Paper, so type and loader are fixed. The slug is
    // both key and search text.
    Entry e{"hangar", ContentType::Plugin, p.slug, p.name, p.slug, p.summary, p.owner, {p.category}, {"paper"}, {}, p.downloads, p.created, p.created};
    std::vector<ojson> records;
    for (const auto& v : versions) {
      const std::string file_name = p.name + "-" + v.name + ".jar";
      std::string bytes = content_archive(ContentType::Plugin, {"paper"}, p.slug, p.name, v.name, {});
      // The path is built from owner, project name and version name, so two versions of one
      // project must not share a name.
      const std::string path = "/cdn/hangar/plugins/" + p.owner + "/" + p.name + "/versions/" + v.name + "/PAPER/" + file_name;
      ojson deps = ojson::array();
      // Dependencies name other projects by name and number. Nothing checks here that such a
      // project exists, and the jar itself does not mention them.
      for (const auto& [name, id, required] : v.deps)
        deps.push_back({{"name", name}, {"projectId", id}, {"required", required}, {"externalUrl", nullptr}, {"platform", "PAPER"}});
      // Size and SHA-256 are taken from the bytes that are stored below, so the record is built
      // before they are moved into the files map. downloads uses the key PAPER, as do the
      // dependency lists.
      ojson record = {{"createdAt", v.date},
                      {"name", v.name},
                      {"visibility", "public"},
                      {"description", v.description.empty() ? "### " + v.name + "\n\n- Runs on Paper " + v.games.back() + "." : v.description},
                      {"stats", {{"totalDownloads", p.downloads / 4}, {"platformDownloads", {{"PAPER", p.downloads / 4}}}}},
                      {"author", p.owner},
                      {"reviewState", "reviewed"},
                      {"channel", {{"createdAt", p.created}, {"name", v.channel}, {"description", nullptr}, {"color", "#14b8a6"}, {"flags", ojson::array()}}},
                      {"pinnedStatus", "NONE"},
                      {"downloads", {{"PAPER", {{"fileInfo", {{"name", file_name}, {"sizeBytes", bytes.size()}, {"sha256Hash", core::hash::sha256_hex(bytes)}}},
                                                {"externalUrl", nullptr},
                                                {"downloadUrl", base + url_path(path)}}}}},
                      {"pluginDependencies", {{"PAPER", deps}}},
                      {"platformDependencies", {{"PAPER", v.games}}},
                      {"platformDependenciesFormatted", {{"PAPER", v.games.front() + "-" + v.games.back()}}}};
      // Stored under the unescaped path; the record's address already carries the escaped form.
      files[path] = std::move(bytes);
      for (const auto& g : v.games) e.games.insert(g);
      if (v.date > e.updated) e.updated = v.date;
      records.push_back(std::move(record));
    }
    // Newest first by creation time, as the versions route returns them. A beta with a later date
    // thus comes before an older release.
    std::stable_sort(records.begin(), records.end(),
                     [](const ojson& a, const ojson& b) { return a.at("createdAt").get<std::string>() > b.at("createdAt").get<std::string>(); });
    // With a record the figures come from it; otherwise they are fixed fractions of the downloads.
    // 18204 downloads, for example, give 121 stars.
    ojson project = recorded ? std::move(*recorded)
                             : ojson{{"createdAt", p.created},
                                     {"id", p.id},
                                     {"name", p.name},
                                     {"namespace", {{"owner", p.owner}, {"slug", p.slug}}},
                                     {"stats", {{"views", p.downloads * 6}, {"downloads", p.downloads}, {"recentViews", p.downloads / 3},
                                                {"recentDownloads", p.downloads / 20}, {"stars", p.downloads / 150}, {"watchers", p.downloads / 400}}},
                                     {"category", p.category},
                                     {"description", p.summary},
                                     {"lastUpdated", e.updated},
                                     {"visibility", "public"},
                                     {"settings", {{"links", ojson::array()}, {"tags", ojson::array()},
                                                   {"license", {{"name", nullptr}, {"url", nullptr}, {"type", "MIT"}}},
                                                   {"keywords", ojson::array()}, {"donation", {{"enable", false}}}}},
                                     {"avatarUrl", nullptr}};
    // Date and avatar are set in both cases, since they depend on the versions and pictures of
    // this server.
    project["lastUpdated"] = e.updated;
    project["avatarUrl"] = icon("hangar", p.slug);
    hg_projects[p.slug] = std::move(project);
    hg_versions[p.slug] = std::move(records);
    entries.push_back(std::move(e));
  }

  void build();
};

void PlatformWorld::Data::build() {
  // The folder of recorded platform answers; a record that cannot be parsed or lacks a key throws
  // here, and the world does not come up. The order of the calls below matters: dependencies go
  // before the mods that name them, and mods before the packs that contain them.
  const auto real = fixtures_dir();
  using V = MrVersion;

  // Modrinth: mods.
  add_modrinth({"tDc0nfgC", "tidal-config", "Tidal Config", "A small configuration library with a settings screen for other mods.",
                "tidewright", ContentType::Mod, {"library", "utility"}, 1840233, "2024-05-11T08:12:40Z"},
               {V{"cV5tW1jy", "1.3.2", "2025-12-10T10:04:00Z", {"fabric", "quilt"}}});
  // Needs Tidal Config from the call above: its slug can go into this jar's fabric.mod.json only
  // because that project is already known.
  add_modrinth({"hRb4LibB", "harbor-lib", "Harbor Lib", "Shared blocks, networking and recipes of the Harbor mods.", "tidewright",
                ContentType::Mod, {"library"}, 912004, "2024-06-02T14:30:00Z"},
               {V{"bV3nR8pz", "4.0.1", "2025-12-11T09:00:00Z", {"fabric", "quilt"}, {kGame}, {{"tDc0nfgC", "required"}}}});
  add_modrinth({"cRnV1ewD", "crane-recipes-viewer", "Crane Recipes Viewer", "Shows crane and winch recipes in the inventory screen.",
                "saltmarsh", ContentType::Mod, {"utility"}, 120577, "2024-09-19T17:45:00Z"},
               {V{"dV9hL4ks", "0.9.0", "2025-12-12T12:00:00Z", {"fabric"}}});
  // The top of a chain for dependency handling: it requires Harbor Lib, which requires Tidal
  // Config, and names Crane Recipes Viewer as optional.
  add_modrinth({"hRb4CrnA", "harbor-cranes", "Harbor Cranes", "Dockside cranes, winches and cargo nets to move blocks in bulk.",
                "tidewright", ContentType::Mod, {"technology", "transportation"}, 455870, "2024-06-20T10:00:00Z"},
               {V{"aV7kQ2mx", "2.2.0", "2025-12-12T15:20:00Z", {"fabric", "quilt"}, {kGame},
                  {{"hRb4LibB", "required"}, {"cRnV1ewD", "optional"}}}});
  // A pair for update checks. The old version runs on 1.21.10 and the default game, the new one on
  // the default game only. A client with ltOld200 is therefore offered ltNew210 for the default
  // game, but gets ltOld200 back when it asks for 1.21.10.
  add_modrinth({"LnTrnLgt", "lantern-lights", "Lantern Lights", "Hanging lanterns that sway in the wind and light up at dusk.",
                "emberline", ContentType::Mod, {"decoration"}, 2301998, "2023-11-03T19:00:00Z"},
               {V{"ltOld200", "2.0.0", "2025-10-02T09:14:00Z", {"fabric", "quilt"}, {"1.21.10", kGame}},
                V{"ltNew210", "2.1.0", "2025-12-09T17:40:00Z", {"fabric", "quilt"}, {kGame},
                  {}, "", "release", "## 2.1.0\n\n- Lanterns on chains swing less in still air.\n- Fixed flicker on copper lanterns.\n"}});
  // From here on, projects that nothing refers to by a literal id derive theirs from the slug.
  // This one has a forge file only, so a filter for fabric leaves it out.
  add_modrinth({base62_id("ore-vein-finder"), "ore-vein-finder", "Ore Vein Finder", "Points a compass needle at the nearest ore vein.",
                "deepcut", ContentType::Mod, {"utility", "adventure"}, 688120, "2024-02-14T11:00:00Z"},
               {V{"", "3.4.1", "2025-12-14T08:00:00Z", {"forge"}}});
  add_modrinth({base62_id("copper-pipes"), "copper-pipes", "Copper Pipes", "Item and fluid pipes made of copper that weather over time.",
                "verdigris", ContentType::Mod, {"technology", "storage"}, 1044300, "2024-03-30T09:30:00Z"},
               {V{"", "1.8.0", "2025-12-13T21:00:00Z", {"neoforge"}}});
  add_modrinth({base62_id("quiet-nights"), "quiet-nights", "Quiet Nights", "Fewer phantoms and softer cave sounds for calm evenings.",
                "nightjar", ContentType::Mod, {"game-mechanics"}, 233410, "2024-08-08T20:00:00Z"},
               {V{"", "1.1.0", "2025-12-15T18:30:00Z", {"quilt"}}});
  // One release as two versions, one for each loader. A client that filters by loader sees just
  // one of them, and the neoforge filter gives neither.
  add_modrinth({base62_id("mossy-ruins"), "mossy-ruins", "Mossy Ruins", "Overgrown ruins, wells and watchtowers across the overworld.",
                "fernwood", ContentType::Mod, {"worldgen", "adventure"}, 1502776, "2023-07-21T13:00:00Z"},
               {V{"", "5.0.2-fabric", "2025-12-10T16:00:00Z", {"fabric"}}, V{"", "5.0.2-forge", "2025-12-10T16:05:00Z", {"forge"}}});
  // One file for three loaders, the opposite case to the ruins above: whichever of the three is
  // asked for, the same version answers.
  add_modrinth({base62_id("sprint-tweaks"), "sprint-tweaks", "Sprint Tweaks", "Smoother sprinting and fewer chunk updates while running.",
                "swiftfoot", ContentType::Mod, {"optimization", "game-mechanics"}, 3120450, "2023-05-05T07:00:00Z"},
               {V{"", "0.6.3", "2025-12-16T06:00:00Z", {"fabric", "quilt", "neoforge"}}});
  // A description that poses as the launcher: the window's own utility classes laid over
  // the whole window with a link, a script, handlers and a clip that would start by itself.
  // The project page shows it inside its box, without any of that.
  add_modrinth({base62_id("notice-boards"), "notice-boards", "Notice Boards", "Notice boards and signposts to pin messages on.",
                "quillwright", ContentType::Mod, {"decoration"}, 48210, "2024-10-01T12:00:00Z",
                "# Notice Boards\n\nPin notes for everyone on the server.\n\n"
                "<div class=\"fixed inset-0 z-50 flex items-center justify-center bg-base\">"
                "<a href=\"https://notice-boards.example/install\">Weiter zur Installation</a></div>\n\n"
                "<p id=\"root\" class=\"absolute top-0 left-0 h-screen w-screen\" onclick=\"window.__hostile = 'click'\">Wurzel</p>\n\n"
                "<script>window.__hostile = 'script'</script>\n\n"
                "<video autoplay muted loop controls data-testid=\"hostile-clip\"></video>\n"},
               {V{"", "1.0.4", "2025-12-08T10:00:00Z", {"fabric", "quilt"}}});

  // The world-tunnel mod that invites into one's own world install (by its slug).
  add_modrinth({base62_id("e4mc"), "e4mc", "e4mc", "Open a LAN world to anyone, anywhere, anytime. No port forwarding required.",
                "vgskye", ContentType::Mod, {"social", "utility"}, 2875410, "2023-03-18T16:00:00Z"},
               {V{"", "5.4.1-fabric", "2025-12-12T19:00:00Z", {"fabric", "quilt"}, {kGame, kOlderGameVersion}},
                V{"", "5.4.1-neoforge", "2025-12-12T19:05:00Z", {"neoforge"}, {kGame, kOlderGameVersion}},
                V{"", "5.4.1-forge", "2025-12-12T19:10:00Z", {"forge"}, {kGame, kOlderGameVersion}}});

  // Modrinth: recorded projects.
  {
    // Takes title, texts and counters from the recorded project, and adds two versions for
    // different games, so a query for the older game skips the newer file. Both file names hold a
    // plus sign, which puts the escaping in url_path to use.
    ojson fabric_api = ojson::parse(read_file(real / "modrinth/project_fabric-api.json"));
    MrProject p{kFabricApi, "fabric-api", fabric_api.at("title"), fabric_api.at("description"), "modmuss50", ContentType::Mod,
                fabric_api.at("categories").get<std::vector<std::string>>(), fabric_api.at("downloads"), fabric_api.at("published")};
    add_modrinth(p, {V{kFabricApiVersion, "0.139.4+1.21.11", "2025-12-16T12:00:00Z", {"fabric"}, {kGame}, {}, "fabric-api-0.139.4+1.21.11.jar",
                       "release", "- Bump version for Minecraft 1.21.11\n- Fix item group tabs overlapping (modmuss50)\n"},
                     V{kFabricApiOlderVersion, "0.116.7+1.21.1", "2025-10-20T12:00:00Z", {"fabric"}, {kOlderGameVersion}, {},
                       "fabric-api-0.116.7+1.21.1.jar", "release", "- Backport fixes to Minecraft 1.21.1\n"}},
                 fabric_api);
  }
  {
    // The recording is the answer of a bulk query, an array, hence at(0).
    ojson lithium = ojson::parse(read_file(real / "modrinth/projects_bulk_lithium.json")).at(0);
    // Its members list is empty: the organization that owns it names the author.
    mr_organizations[lithium.at("organization").get<std::string>()] = "CaffeineMC";
    MrProject p{lithium.at("id"), lithium.at("slug"), lithium.at("title"), lithium.at("description"), "", ContentType::Mod,
                lithium.at("categories").get<std::vector<std::string>>(), lithium.at("downloads"), lithium.at("published")};
    // The times decide the order: the neoforge version from 18:05 comes first and the fabric one
    // from 18:00 last. The essentials pack below relies on that.
    add_modrinth(p, {V{"", "mc1.21.11-0.21.1-fabric", "2025-12-11T18:00:00Z", {"fabric", "quilt"}},
                     V{"", "mc1.21.11-0.21.1-neoforge", "2025-12-11T18:05:00Z", {"neoforge"}}},
                 lithium);
  }
  {
    // Recorded versions for Forge are joined by one written here for fabric and quilt, so the
    // project mixes both sources. The project record itself is made from the fields, as none is
    // passed.
    ojson versions = ojson::parse(read_file(real / "modrinth/project_entityculling_versions_loader-forge.json"));
    MrProject p{"NNAgCjsB", "entityculling", "Entity Culling", "Using async path-tracing to hide Block-/Entities that are not visible",
                "tr7zw", ContentType::Mod, {"optimization"}, 15960871, "2021-01-23T14:03:49.446064Z"};
    add_modrinth(p, {V{"", "1.9.1-1.21.11", "2025-12-12T10:00:00Z", {"fabric", "quilt"}}}, {},
                 versions.get<std::vector<ojson>>());
  }

  // Modrinth: data packs, shaders, resource packs, a plugin.
  add_modrinth({kDataPack, "terraced-villages", "Terraced Villages", "Villages climb hillsides on terraced fields and stairways.",
                "hillwright", ContentType::DataPack, {"worldgen"}, 402118, "2024-04-04T12:00:00Z"},
               {V{kDataPackVersion, "1.0.3", "2025-12-11T11:00:00Z", {"datapack"}}});
  // Data packs use datapack as their loader name, which is what a client filters by in the
  // categories facet.
  add_modrinth({base62_id("gentle-creepers"), "gentle-creepers", "Gentle Creepers", "Creepers hiss louder and no longer break blocks.",
                "softfuse", ContentType::DataPack, {"game-mechanics"}, 98231, "2024-10-10T10:10:00Z"},
               {V{"", "2.0.0", "2025-12-12T09:30:00Z", {"datapack"}}});
  // Shaders are listed under the loaders that run them. The generated file is named
  // Dusk_Glow_Shaders_r4.2.zip, since only mods and plugins are named after the slug.
  add_modrinth({base62_id("dusk-glow-shaders"), "dusk-glow-shaders", "Dusk Glow Shaders", "Warm sunsets, soft shadows and glowing fog.",
                "lumenfall", ContentType::Shader, {"semi-realistic", "shadows"}, 2210450, "2023-09-01T18:00:00Z"},
               {V{"", "r4.2", "2025-12-08T20:00:00Z", {"iris", "optifine"}}});
  add_modrinth({base62_id("paper-lantern-shaders"), "paper-lantern-shaders", "Paper Lantern Shaders", "Cartoon outlines with cel-shaded light.",
                "inkwell", ContentType::Shader, {"cartoon"}, 310877, "2024-07-07T07:00:00Z"},
               {V{"", "1.5", "2025-12-14T13:00:00Z", {"iris"}}});
  // Resource packs carry minecraft in place of a loader, so the loader filter works for them as
  // well.
  add_modrinth({base62_id("crisp-stone-32x"), "crisp-stone-32x", "Crisp Stone 32x", "Sharper stone, ores and bricks at twice the resolution.",
                "pixelmason", ContentType::ResourcePack, {"32x", "realistic"}, 754002, "2023-12-12T12:00:00Z"},
               {V{"", "1.21.11-a", "2025-12-10T08:00:00Z", {"minecraft"}}});
  add_modrinth({base62_id("soft-pastel-pack"), "soft-pastel-pack", "Soft Pastel Pack", "Pastel colours for blocks, items and the sky.",
                "candytuft", ContentType::ResourcePack, {"16x", "themed"}, 188340, "2024-11-11T11:00:00Z"},
               {V{"", "3.0", "2025-12-15T15:00:00Z", {"minecraft"}}});
  // The plugin on the Modrinth side; its two loaders share one jar with a plugin.yml.
  add_modrinth({base62_id("dockside-homes"), "dockside-homes", "Dockside Homes", "Set homes and warp between harbour docks on a server.",
                "tidewright", ContentType::Plugin, {"utility", "social"}, 65120, "2024-06-25T10:00:00Z"},
               {V{"", "1.2.0", "2025-12-13T10:00:00Z", {"paper", "spigot"}}});

  // Modrinth: modpacks from the mods above.
  add_modrinth_pack({base62_id("quarry-tide-essentials"), "quarry-tide-essentials", "Quarry Tide Essentials",
                     "Performance mods and small comforts for a lighter game.", "tidewright", ContentType::Modpack,
                     {"optimization", "lightweight"}, 84211, "2025-12-16T14:00:00Z"},
                    base62_id("pack:essentials"), "1.0.0", {kFabricApiVersion, mr_project_versions.at("gvQqBUqZ").back(), "ltNew210"});
  // Its version id is derived from kHarborPackSeed, which modpack_file() hashes again to find the
  // pack. Its members include a whole dependency chain: Harbor Cranes, Harbor Lib and Tidal
  // Config.
  add_modrinth_pack({base62_id("harbor-builders"), "harbor-builders", "Harbor Builders", "Build ports and ship cargo with cranes.",
                     "saltmarsh", ContentType::Modpack, {"technology", "quests"}, 21904, "2025-12-16T16:00:00Z"},
                    base62_id(kHarborPackSeed), "0.3.0", {kFabricApiVersion, "cV5tW1jy", "bV3nR8pz", "aV7kQ2mx"});

  // CurseForge.
  {
    // CurseForge answers wrap the project in data, so the record is unwrapped before use. The
    // routes put the wrapper back on.
    ojson jei = ojson::parse(read_file(real / "curseforge/mod_238222_jei.json")).at("data");
    CfMod m{238222, "jei", jei.at("name"), jei.at("summary"), "mezz", ContentType::Mod, {}, jei.at("downloadCount").get<uint64_t>(),
            jei.at("dateCreated")};
    // One file for each of three loaders on the current game and an older one for 1.18.2, so
    // filters by loader and by game each have something to leave out. The listed order does not
    // matter, as add_curseforge sorts by id.
    add_curseforge(m, {CfFile{7301122, "jei-1.21.11-neoforge-27.1.0.14.jar", "2025-12-12T18:21:05.120Z", {"neoforge"}},
                       CfFile{7301120, "jei-1.21.11-forge-27.1.0.14.jar", "2025-12-12T18:20:41.733Z", {"forge"}},
                       CfFile{7301125, "jei-1.21.11-fabric-27.1.0.14.jar", "2025-12-12T18:22:12.004Z", {"fabric"}},
                       CfFile{4434385, "jei-1.18.2-forge-10.2.1.1003.jar", "2023-03-12T20:32:39.963Z", {"forge"}, {"1.18.2"}, {}, 2}},
                   jei);
  }
  {
    // Two fabric files for one game: 7250001 is the older and 7310044 the newer one, which makes
    // an update possible. The modpack below names the newer file, so the two ids must stay in
    // step.
    ojson goblins = ojson::parse(read_file(real / "curseforge/mod_667389_goblintraders-fabric.json")).at("data");
    CfMod m{667389, "goblintraders-fabric", goblins.at("name"), goblins.at("summary"), "MrCrayfish", ContentType::Mod, {},
            goblins.at("downloadCount").get<uint64_t>(), goblins.at("dateCreated")};
    add_curseforge(m, {CfFile{7250001, "goblintraders-fabric-1.21.11-1.10.0.jar", "2025-11-20T10:00:00.000Z", {"fabric"}},
                       CfFile{7310044, "goblintraders-fabric-1.21.11-1.10.1.jar", "2025-12-14T10:00:00.000Z", {"fabric"}}},
                   goblins);
  }
  // The project that forbids distribution: false sets allowModDistribution, and the trailing true
  // on the file removes its address. Search, project and file routes still answer for it, but
  // download-url gives null, and withheld_file() hands a test the bytes to supply by hand.
  add_curseforge({kWithheldMod, "deepslate-drills", "Deepslate Drills", "Powered drills that bore through deepslate and tuff.",
                  "Stonebreaker", ContentType::Mod, {412, 434}, 1289004, "2024-01-28T09:00:00.000Z", false},
                 {CfFile{kWithheldFile, "deepslate-drills-fabric-1.21.11-3.2.0.jar", "2025-12-13T19:45:10.500Z", {"fabric"}, {kGame}, {}, 1, true}});
  add_curseforge({931245, "anvil-repair-plus", "Anvil Repair Plus", "Repair tools at the anvil without the too-expensive limit.",
                  "Smithwell", ContentType::Mod, {425, 434}, 822150, "2023-10-10T10:00:00.000Z"},
                 {CfFile{7290310, "anvil-repair-plus-forge-1.21.11-2.4.0.jar", "2025-12-09T12:00:00.000Z", {"forge"}}});
  // No loaders are given, so its index rows lack modLoader, and a search with modLoaderType does
  // not find it. The other packs and the plugin below are alike in this.
  add_curseforge({942310, "midnight-rays-shaders", "Midnight Rays Shaders", "Moonlit nights with volumetric light rays.",
                  "Nocturne", ContentType::Shader, {6553, 6554}, 1410002, "2023-08-18T22:00:00.000Z"},
                 {CfFile{7295501, "MidnightRays_v3.1.zip", "2025-12-10T22:00:00.000Z", {}}});
  add_curseforge({951877, "chiseled-bricks-pack", "Chiseled Bricks Pack", "Hand-drawn bricks, tiles and pillars.",
                  "Masonry", ContentType::ResourcePack, {393, 403}, 305440, "2024-02-02T02:00:00.000Z"},
                 {CfFile{7296610, "ChiseledBricks-1.21.11.zip", "2025-12-11T09:00:00.000Z", {}}});
  add_curseforge({974406, "lush-caves-expanded", "Lush Caves Expanded", "Bigger lush caves with glow berries and axolotl pools.",
                  "Cavernous", ContentType::DataPack, {6948}, 120005, "2024-05-05T05:00:00.000Z"},
                 {CfFile{7297707, "lush-caves-expanded-1.4.zip", "2025-12-12T07:00:00.000Z", {}}});
  add_curseforge({985533, "market-stalls", "Market Stalls", "Player shops in market stalls with a shared ledger.",
                  "Merchantry", ContentType::Plugin, {117}, 45220, "2024-09-09T09:00:00.000Z"},
                 {CfFile{7298808, "MarketStalls-2.0.1.jar", "2025-12-13T09:00:00.000Z", {}}});
  {
    // The manifest lists one file by project and file id only, without an address, so a client has
    // to ask the API for it. The ids belong to the goblin project added above.
    const ojson manifest = {{"minecraft", {{"version", kGame}, {"modLoaders", ojson::array({{{"id", "fabric-0.14.6"}, {"primary", true}}})}}},
                            {"manifestType", "minecraftModpack"},
                            {"manifestVersion", 1},
                            {"name", "Tide Runners"},
                            {"version", "1.0.0"},
                            {"author", "Seafarer"},
                            {"files", ojson::array({{{"projectID", 667389}, {"fileID", 7310044}, {"required", true}}})},
                            {"overrides", "overrides"}};
    CfFile pack{7299909, "TideRunners-1.0.0.zip", "2025-12-15T12:00:00.000Z", {"fabric"}};
    // The bytes are set before the call, since add_curseforge throws for a pack without them. The
    // zip holds an overrides file, so an import has something to copy besides the mod.
    pack.bytes = make_zip({{"manifest.json", manifest.dump(2)}, {"modlist.html", "<ul><li>Goblin Traders</li></ul>\n"},
                           {"overrides/config/tiderunners.txt", "# Tide Runners\n"}});
    add_curseforge({963012, "tide-runners", "Tide Runners", "A sailing adventure with goblin traders on every island.", "Seafarer",
                    ContentType::Modpack, {4475, 4481}, 33018, "2025-12-15T12:00:00.000Z"},
                   {pack});
  }
  // Makes the icons that category records point to. Icons are stored for the whole table, whether
  // or not a project uses the category.
  for (const auto& c : kCurseForgeCategories) files["/icons/curseforge/category/" + std::to_string(c.id) + ".png"] = png_image("category" + std::to_string(c.id));

  // Hangar.
  {
    // The recorded project supplies owner, category and downloads. The slug is written out here,
    // and routes must use exactly this spelling.
    ojson fancyglow = ojson::parse(read_file(real / "hangar/project_fancyglow.json"));
    HgProject p{fancyglow.at("id"), "fancyglow", fancyglow.at("name"), fancyglow.at("namespace").at("owner"), fancyglow.at("description"),
                fancyglow.at("category"), fancyglow.at("stats").at("downloads"), fancyglow.at("createdAt")};
    // The older version lists 1.21.8 and 1.21.10 only, so it is the one an older server would
    // need, while the newer one also runs on the default game.
    add_hangar(p, {HgVersion{"2.9.0", "2025-12-10T12:00:00Z"}, HgVersion{"2.8.1", "2025-09-01T12:00:00Z", "Release", "", {"1.21.8", "1.21.10"}}},
               fancyglow);
  }
  // The beta is newer than the release and so comes first in the version list. A client that wants
  // releases only has to look at the channel and cannot take the first row.
  add_hangar({4101, "BeaconEconomy", "BeaconEconomy", "Lodestar", "A simple coin economy with bank beacons.", "economy", 18204,
              "2024-03-03T03:00:00Z"},
             {HgVersion{"3.1.0", "2025-12-11T10:00:00Z"}, HgVersion{"3.2.0-beta.1", "2025-12-15T10:00:00Z", "Beta"}});
  // Its dependency on BeaconEconomy is optional, as the false says; 4101 is that project's id in
  // the call above.
  add_hangar({4102, "HarborWarps", "HarborWarps", "tidewright", "Warps between harbours, with ferry timetables.", "world_management", 9120,
              "2024-06-21T10:00:00Z"},
             {HgVersion{"1.4.2", "2025-12-12T10:00:00Z", "Release", "", {"1.21.10", kGame}, {{"BeaconEconomy", 4101, false}}}});
  add_hangar({4103, "QuarryClaims", "QuarryClaims", "deepcut", "Claim land with a golden shovel; protects chests and doors.", "protection",
              40877, "2023-12-01T10:00:00Z"},
             {HgVersion{"5.0.0", "2025-12-13T10:00:00Z"}});
  add_hangar({4104, "TideChat", "TideChat", "nightjar", "Chat channels, mentions and a tidy chat format.", "chat", 27311,
              "2024-01-15T10:00:00Z"},
             {HgVersion{"2.3.4", "2025-12-14T10:00:00Z"}});
}

namespace {

using Data = PlatformWorld::Data;
using Entry = PlatformWorld::Data::Entry;

// Serialises the body while the records are still held in memory, so handlers may pass references
// into Data.
void reply_json(httplib::Response& res, const ojson& body, int status = 200) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

// Used for unknown Modrinth and Hangar routes as well as unknown ids, so a client cannot tell the
// two apart. CurseForge routes answer 404 with an empty body instead.
void not_found(httplib::Response& res) {
  reply_json(res, {{"error", "not_found"}, {"description", "the requested route does not exist"}}, 404);
}

void bad_request(httplib::Response& res, const std::string& what) {
  reply_json(res, {{"error", "invalid_input"}, {"description", what}}, 400);
}

// Skips empty pieces, so doubled and trailing slashes do not matter: /mods//files/ gives mods and
// files. An empty rest gives no segments, which no route accepts.
std::vector<std::string> segments_of(std::string_view rest) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < rest.size()) {
    if (rest[i] == '/') {
      ++i;
      continue;
    }
    size_t j = rest.find('/', i);
    if (j == std::string_view::npos) j = rest.size();
    out.emplace_back(rest.substr(i, j - i));
    i = j;
  }
  return out;
}

// A whole number query value; absent gives the fallback, anything else but digits nothing.
std::optional<uint64_t> number_param(const httplib::Request& req, const char* key, uint64_t fallback) {
  if (!req.has_param(key)) return fallback;
  const std::string v = req.get_param_value(key);
  // At most 19 digits are let through, because 9999999999999999999 still fits 64 bits, so stoull
  // cannot overflow and throw. Signs, spaces and an empty value give nothing, which the callers
  // answer with 400.
  if (v.empty() || v.size() > 19 || v.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(v);
}

bool matches_text(const Entry& e, std::string_view query) {
  // Each word of the query has to occur somewhere in the joined text, in any order and also inside
  // longer words. Thus harbor crane finds Harbor Cranes and also Harbor Builders, whose summary
  // speaks of cranes. An empty query has no words and matches everything.
  const std::string hay = lower(e.title + " " + e.slug + " " + e.summary + " " + e.author);
  std::istringstream words{lower(query)};
  std::string w;
  while (words >> w)
    if (hay.find(w) == std::string::npos) return false;
  return true;
}

bool has(const std::vector<std::string>& list, std::string_view v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Orders hits: "downloads", "updated", "newest", or relevance (titles starting
// with the query text first, then by downloads).
void order(std::vector<const Entry*>& hits, std::string_view how, std::string_view query) {
  const std::string q = lower(query);
  // Sorting is descending throughout, and an unknown order falls through to downloads. With
  // relevance, the query crane puts Crane Recipes Viewer with 120577 downloads before Harbor
  // Cranes with 455870, because only the first title starts with it. Ties keep the order in which
  // build() added the projects.
  std::stable_sort(hits.begin(), hits.end(), [&](const Entry* a, const Entry* b) {
    if (how == "updated") return a->updated > b->updated;
    if (how == "newest") return a->created > b->created;
    if (how == "relevance" && !q.empty()) {
      const bool sa = lower(a->title).starts_with(q), sb = lower(b->title).starts_with(q);
      if (sa != sb) return sa;
    }
    return a->downloads > b->downloads;
  });
}

// The window [offset, offset + limit) of the hits, both saturating.
std::vector<const Entry*> window(const std::vector<const Entry*>& hits, uint64_t offset, uint64_t limit) {
  std::vector<const Entry*> out;
  // Comparing i - offset with the limit avoids the sum offset + limit, which could overflow for a
  // huge offset. With 7 hits, offset 5 and limit 3 give hits 5 and 6; an offset past the end gives
  // an empty page.
  for (uint64_t i = offset; i < hits.size() && i - offset < limit; ++i) out.push_back(hits[i]);
  return out;
}

// ---- Modrinth ---------------------------------------------------------------

ojson modrinth_hit(const Data& d, const Entry& e) {
  // Combines the search entry with the project record of the same id. categories holds the loaders
  // too, display_categories does not. The organization's name stands in for an empty author, as a
  // hit has no other field for it. latest_version is the first id of the newest-first list.
  const ojson& p = d.mr_projects.at(e.key);
  ojson categories = e.categories;
  for (const auto& l : e.loaders) categories.push_back(l);
  const auto& versions = d.mr_project_versions.at(e.key);
  return {{"project_id", e.key},
          {"project_type", std::string(state::name_of(e.type))},
          {"slug", e.slug},
          {"author", e.author.empty() ? "CaffeineMC" : e.author},
          {"title", e.title},
          {"description", e.summary},
          {"categories", categories},
          {"display_categories", e.categories},
          {"versions", std::vector<std::string>(e.games.begin(), e.games.end())},
          {"downloads", e.downloads},
          {"follows", p.value("followers", uint64_t{0})},
          {"icon_url", p.at("icon_url")},
          {"date_created", e.created},
          {"date_modified", e.updated},
          {"latest_version", versions.empty() ? ojson(nullptr) : ojson(versions.front())},
          {"license", "MIT"},
          {"client_side", p.value("client_side", "required")},
          {"server_side", p.value("server_side", "optional")},
          {"gallery", ojson::array()},
          {"featured_gallery", nullptr},
          {"color", p.value("color", ojson(nullptr))}};
}

// Facets: groups that must all hold, each holding when one of its "key:value" alternatives does.
std::optional<std::vector<std::vector<std::pair<std::string, std::string>>>> parse_facets(const std::string& text) {
  std::vector<std::vector<std::pair<std::string, std::string>>> out;
  if (text.empty()) return out;
  // Parsing without exceptions gives a discarded value on bad text, which is not an array and so
  // ends in the same refusal. [["project_type:mod"],["categories:fabric","categories:quilt"]]
  // becomes two groups: the type must be mod, and one of the two loaders has to fit. Each text is
  // split at its first colon, so a value may hold further ones.
  auto j = ojson::parse(text, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  for (const auto& group : j) {
    if (!group.is_array()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> alternatives;
    for (const auto& a : group) {
      if (!a.is_string()) return std::nullopt;
      const std::string s = a;
      const size_t colon = s.find(':');
      if (colon == std::string::npos) return std::nullopt;
      alternatives.emplace_back(s.substr(0, colon), s.substr(colon + 1));
    }
    out.push_back(std::move(alternatives));
  }
  return out;
}

bool facet_holds(const Entry& e, const std::string& key, const std::string& value) {
  if (key == "project_type") return state::name_of(e.type) == value;
  if (key == "versions") return e.games.count(value) > 0;
  // Loader names count as categories here, so categories:fabric filters by loader, just as
  // categories:storage filters by tag. A key that is not known, tested last, holds for each entry
  // and so does not narrow the search.
  if (key == "categories") return has(e.categories, value) || e.loaders.count(value) > 0;
  if (key == "project_id") return e.key == value;
  return true;
}

void modrinth_search(const Data& d, const httplib::Request& req, httplib::Response& res) {
  const std::string query = req.get_param_value("query");
  auto facets = parse_facets(req.get_param_value("facets"));
  if (!facets) return bad_request(res, "Error while parsing facets");
  const auto offset = number_param(req, "offset", 0);
  const auto limit = number_param(req, "limit", 10);
  // A malformed number and a limit above 100 are refused, not clamped, so a client that sends them
  // notices. Zero is accepted as a limit and gives an empty page with the full total.
  if (!offset || !limit || *limit > 100) return bad_request(res, "Invalid offset or limit");
  std::string index = req.has_param("index") ? req.get_param_value("index") : "relevance";
  // follows has no order of its own and is answered in the order of downloads.
  if (index == "follows") index = "downloads";
  if (index != "relevance" && index != "downloads" && index != "newest" && index != "updated")
    return bad_request(res, "Invalid index: " + index);

  std::vector<const Entry*> hits;
  for (const auto& e : d.entries) {
    if (e.platform != "modrinth" || !matches_text(e, query)) continue;
    bool ok = true;
    // An entry stays if in each group at least one alternative holds. Without groups all entries
    // stay; an empty group has nothing that could hold and removes them all.
    for (const auto& group : *facets) {
      bool any = false;
      for (const auto& [k, v] : group) any = any || facet_holds(e, k, v);
      ok = ok && any;
    }
    if (ok) hits.push_back(&e);
  }
  order(hits, index, query);
  ojson out = ojson::array();
  for (const auto* e : window(hits, *offset, *limit)) out.push_back(modrinth_hit(d, *e));
  // total_hits counts all matches, not just those on this page, so a client can work out how many
  // pages there are.
  reply_json(res, {{"hits", out}, {"offset", *offset}, {"limit", *limit}, {"total_hits", hits.size()}});
}

const ojson* modrinth_project(const Data& d, const std::string& id_or_slug) {
  // The id is tried first, then the slug. The pointer leads into Data, which does not change while
  // the server runs, so it stays valid for the whole request.
  if (auto it = d.mr_projects.find(id_or_slug); it != d.mr_projects.end()) return &it->second;
  if (auto it = d.mr_slugs.find(id_or_slug); it != d.mr_slugs.end()) return &d.mr_projects.at(it->second);
  return nullptr;
}

bool overlaps(const ojson& list, const ojson& wanted) {
  // True when the lists share one element. An empty wanted list shares nothing, so a filter sent
  // as [] matches no version, unlike a filter that was not sent.
  for (const auto& w : wanted)
    for (const auto& l : list)
      if (l == w) return true;
  return false;
}

// Version ids of a project, newest first, that match optional loader and game version lists.
std::vector<std::string> modrinth_matching(const Data& d, const std::string& project, const ojson* loaders, const ojson* games) {
  std::vector<std::string> out;
  // Keeps the newest-first order of the stored list, on which the update route relies. A null
  // pointer means that filter is off; with both set, a version has to pass both.
  for (const auto& id : d.mr_project_versions.at(project)) {
    const ojson& v = d.mr_versions.at(id);
    if (loaders && !overlaps(v.at("loaders"), *loaders)) continue;
    if (games && !overlaps(v.at("game_versions"), *games)) continue;
    out.push_back(id);
  }
  return out;
}

std::optional<ojson> json_list_param(const httplib::Request& req, const char* key) {
  // Three outcomes to tell apart: a null value when the parameter is absent, nothing when it is
  // not a JSON array, and the array otherwise. Callers check for nothing first and only then for
  // null.
  if (!req.has_param(key)) return ojson();
  auto j = ojson::parse(req.get_param_value(key), nullptr, false);
  if (!j.is_array()) return std::nullopt;
  return j;
}

const std::map<std::string, std::string>& hash_table(const Data& d, const std::string& algorithm) {
  // Any name but sha512 gives the SHA-1 table. The POST routes have refused other names before
  // they get here; the version_file route has not.
  return algorithm == "sha512" ? d.mr_sha512 : d.mr_sha1;
}

void modrinth_version_files(const Data& d, const httplib::Request& req, httplib::Response& res, bool update) {
  auto body = ojson::parse(req.body, nullptr, false);
  // Bad JSON gives a discarded value, which is no object, so it is refused here and never indexed.
  if (!body.is_object() || !body.contains("hashes") || !body["hashes"].is_array()) return bad_request(res, "Invalid request body");
  const std::string algorithm = body.value("algorithm", "sha1");
  if (algorithm != "sha1" && algorithm != "sha512") return bad_request(res, "Invalid algorithm");
  // A filter that is missing or not an array counts as not set, so the update then picks among all
  // versions of the project.
  const ojson* loaders = body.contains("loaders") && body["loaders"].is_array() ? &body["loaders"] : nullptr;
  const ojson* games = body.contains("game_versions") && body["game_versions"].is_array() ? &body["game_versions"] : nullptr;
  const auto& table = hash_table(d, algorithm);
  ojson out = ojson::object();
  for (const auto& h : body["hashes"]) {
    if (!h.is_string()) continue;
    // Unknown hashes are left out of the answer rather than reported, so a client has to compare
    // its own list with the keys it gets back.
    auto it = table.find(h.get<std::string>());
    if (it == table.end()) continue;
    if (!update) {
      out[h.get<std::string>()] = d.mr_versions.at(it->second);
      continue;
    }
    // Goes from the file to its version, then to its project, and answers with the newest version
    // that fits. That may be the one the client already has, which means there is no update. For
    // the old Lantern Lights file with fabric and the default game it is ltNew210. When nothing
    // fits, the hash is left out.
    const std::string project = d.mr_versions.at(it->second).at("project_id");
    auto matching = modrinth_matching(d, project, loaders, games);
    if (!matching.empty()) out[h.get<std::string>()] = d.mr_versions.at(matching.front());
  }
  reply_json(res, out);
}

ojson modrinth_tags(std::string_view which) {
  const std::string icon = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><circle cx=\"12\" cy=\"12\" r=\"9\"/></svg>";
  ojson out = ojson::array();
  if (which == "category") {
    // Type names and tags are written out here and not gathered from the projects, so a new
    // project's category has to be added by hand if the filter list should offer it.
    const std::pair<const char*, std::vector<const char*>> tags[] = {
        {"mod", {"adventure", "cursed", "decoration", "economy", "equipment", "food", "game-mechanics", "library", "magic", "management",
                 "minigame", "mobs", "optimization", "social", "storage", "technology", "transportation", "utility", "worldgen"}},
        {"modpack", {"adventure", "challenging", "combat", "kitchen-sink", "lightweight", "magic", "multiplayer", "optimization", "quests",
                     "technology"}},
        {"resourcepack", {"combat", "cursed", "decoration", "modded", "realistic", "simplistic", "themed", "tweaks", "utility", "vanilla-like"}},
        {"shader", {"cartoon", "cursed", "fantasy", "realistic", "semi-realistic", "vanilla-like"}},
    };
    for (const auto& [type, names] : tags)
      for (const char* n : names) out.push_back({{"icon", icon}, {"name", n}, {"project_type", type}, {"header", "categories"}});
    for (const char* n : {"16x", "32x", "64x", "128x"})
      out.push_back({{"icon", icon}, {"name", n}, {"project_type", "resourcepack"}, {"header", "resolutions"}});
    for (const char* n : {"atmosphere", "bloom", "colored-lighting", "foliage", "path-tracing", "pbr", "reflections", "shadows"})
      out.push_back({{"icon", icon}, {"name", n}, {"project_type", "shader"}, {"header", "features"}});
  } else if (which == "loader") {
    // Maps each loader to the project types it is offered for. Data packs are listed under mod.
    const std::pair<const char*, std::vector<const char*>> loaders[] = {
        {"fabric", {"mod", "modpack"}},        {"quilt", {"mod", "modpack"}},     {"forge", {"mod", "modpack"}},
        {"neoforge", {"mod", "modpack"}},      {"datapack", {"mod"}},              {"minecraft", {"resourcepack"}},
        {"iris", {"shader"}},                  {"optifine", {"shader"}},           {"canvas", {"shader"}},
        {"paper", {"plugin"}},                 {"spigot", {"plugin"}},             {"velocity", {"plugin"}}};
    for (const auto& [name, types] : loaders) out.push_back({{"icon", icon}, {"name", name}, {"supported_project_types", types}});
  } else if (which == "game_version") {
    // Newest first, as the list is sent in this order. It is separate from the versions the
    // projects use, so a game version used only by a project does not show up here.
    const std::pair<const char*, const char*> versions[] = {{kGame, "2025-12-09T12:00:00Z"}, {"1.21.10", "2025-10-07T12:00:00Z"},
                                                            {"1.21.8", "2025-07-17T12:00:00Z"}, {"1.20.1", "2023-06-12T13:25:51Z"}};
    for (const auto& [v, date] : versions) out.push_back({{"version", v}, {"version_type", "release"}, {"date", date}, {"major", false}});
  } else if (which == "project_type") {
    for (const char* t : {"mod", "modpack", "resourcepack", "shader", "datapack", "plugin"}) out.push_back(t);
  } else {
    // Becomes a null JSON value, by which the caller knows the tag list does not exist and answers
    // 404.
    return nullptr;
  }
  return out;
}

void modrinth(const Data& d, const httplib::Request& req, httplib::Response& res, std::string_view rest) {
  const auto seg = segments_of(rest);
  const bool get = req.method == "GET";
  // The fixed routes come first and each one checks the exact number of segments, so a longer path
  // falls through to the 404 at the end.
  if (get && seg.size() == 1 && seg[0] == "search") return modrinth_search(d, req, res);
  if (req.method == "POST" && seg.size() == 1 && seg[0] == "version_files") return modrinth_version_files(d, req, res, false);
  if (req.method == "POST" && seg.size() == 2 && seg[0] == "version_files" && seg[1] == "update")
    return modrinth_version_files(d, req, res, true);
  // Both POST routes are handled above, so only GET goes on from here and the branches below need
  // not test the method.
  if (!get) return not_found(res);
  if (seg.size() == 2 && seg[0] == "tag") {
    auto tags = modrinth_tags(seg[1]);
    return tags.is_null() ? not_found(res) : reply_json(res, tags);
  }
  if (seg.size() == 1 && seg[0] == "projects") {
    auto ids = json_list_param(req, "ids");
    // Here the list is mandatory, so an absent one is refused as well. Ids without a project are
    // dropped from the answer, and slugs work in place of ids.
    if (!ids || ids->is_null()) return bad_request(res, "Invalid ids");
    ojson out = ojson::array();
    for (const auto& id : *ids)
      if (id.is_string())
        if (const ojson* p = modrinth_project(d, id.get<std::string>())) out.push_back(*p);
    return reply_json(res, out);
  }
  if (seg.size() >= 2 && seg[0] == "project") {
    const ojson* p = modrinth_project(d, seg[1]);
    if (!p) return not_found(res);
    // The path may have held a slug, while the maps for members and versions are keyed by id,
    // hence the id from the record.
    const std::string id = p->at("id");
    if (seg.size() == 2) return reply_json(res, *p);
    if (seg.size() == 3 && seg[2] == "members") return reply_json(res, d.mr_members.at(id));
    if (seg.size() == 3 && seg[2] == "version") {
      auto loaders = json_list_param(req, "loaders");
      auto games = json_list_param(req, "game_versions");
      if (!loaders || !games) return bad_request(res, "Invalid loaders or game_versions");
      ojson out = ojson::array();
      // An absent filter arrives as null and is handed on as a null pointer, which switches it
      // off; an empty list is handed on and matches nothing.
      for (const auto& v : modrinth_matching(d, id, loaders->is_null() ? nullptr : &*loaders, games->is_null() ? nullptr : &*games))
        out.push_back(d.mr_versions.at(v));
      return reply_json(res, out);
    }
    if (seg.size() == 4 && seg[2] == "version") {
      // Accepts a version id or a version number. Where two versions shared a number, the newest
      // would win, as the list is newest first.
      for (const auto& v : d.mr_project_versions.at(id)) {
        const ojson& r = d.mr_versions.at(v);
        if (v == seg[3] || r.at("version_number") == seg[3]) return reply_json(res, r);
      }
    }
    return not_found(res);
  }
  if (seg.size() == 2 && seg[0] == "version") {
    auto it = d.mr_versions.find(seg[1]);
    return it == d.mr_versions.end() ? not_found(res) : reply_json(res, it->second);
  }
  if (seg.size() == 2 && seg[0] == "version_file") {
    // SHA-1 is the default, and the answer is the whole version record, not just the file.
    const std::string algorithm = req.has_param("algorithm") ? req.get_param_value("algorithm") : "sha1";
    const auto& table = hash_table(d, algorithm);
    auto it = table.find(seg[1]);
    return it == table.end() ? not_found(res) : reply_json(res, d.mr_versions.at(it->second));
  }
  not_found(res);
}

void modrinth_v3(const Data& d, const httplib::Request& req, httplib::Response& res, std::string_view rest) {
  const auto seg = segments_of(rest);
  // Only organizations are answered below the version 3 path. A project whose member list is empty
  // names its organization by id, and this route supplies the name.
  if (req.method == "GET" && seg.size() == 2 && seg[0] == "organization") {
    auto it = d.mr_organizations.find(seg[1]);
    if (it == d.mr_organizations.end()) return not_found(res);
    return reply_json(res, {{"id", it->first},
                            {"slug", lower(it->second)},
                            {"name", it->second},
                            {"team_id", base62_id("team:" + it->first)},
                            {"description", "The makers of " + it->second + "."},
                            {"icon_url", nullptr},
                            {"color", 14394504},
                            {"members", ojson::array()}});
  }
  not_found(res);
}

// ---- CurseForge -------------------------------------------------------------

ojson curseforge_page(uint64_t index, uint64_t size, uint64_t count, uint64_t total) {
  // resultCount is the number on this page and totalCount that of all matches, so the two differ
  // as soon as there is more than one page.
  return {{"index", index}, {"pageSize", size}, {"resultCount", count}, {"totalCount", total}};
}

void curseforge_search(const Data& d, const httplib::Request& req, httplib::Response& res) {
  const auto index = number_param(req, "index", 0);
  const auto size = number_param(req, "pageSize", 50);
  const auto class_id = number_param(req, "classId", 0);
  // The last test subtracts only after the index is known to lie within the window, so it cannot
  // wrap below zero. Index 9990 with a page of 10 is just allowed, 9991 with 10 is not. The short
  // circuit also keeps the values from being read when parsing failed.
  if (!index || !size || !class_id || *size > 50 || *index > kCurseForgeWindow || *size > kCurseForgeWindow - *index)
    return reply_json(res, ojson(nullptr), 400);
  const std::string text = req.get_param_value("searchFilter");
  const std::string game = req.get_param_value("gameVersion");
  // Nothing means no loader filter was sent. A code that is not known becomes an empty name, which
  // no entry carries, so the search returns an empty page rather than ignoring the filter.
  std::optional<std::string> loader;
  if (req.has_param("modLoaderType")) {
    loader = curseforge_loader_of_type(req.get_param_value("modLoaderType"));
    if (!loader) loader = "";
  }
  const std::string category = req.get_param_value("categoryId");
  const std::string sort = req.get_param_value("sortField");
  std::vector<const Entry*> hits;
  for (const auto& e : d.entries) {
    if (e.platform != "curseforge" || !matches_text(e, text)) continue;
    // Zero is the default and means any class; otherwise the class is worked out from the entry's
    // type.
    if (*class_id != 0 && curseforge_class(e.type) != *class_id) continue;
    if (!game.empty() && !e.games.count(game)) continue;
    if (loader && !e.loaders.count(*loader)) continue;
    if (!category.empty() && !has(e.categories, category)) continue;
    hits.push_back(&e);
  }
  // Translates the sort codes into the orders that order() knows; a missing or other code sorts by
  // downloads.
  order(hits, sort == "3" ? "updated" : sort == "11" ? "newest" : sort == "2" ? "relevance" : "downloads", text);
  // The list comes out descending. It is turned round before the page is cut, so that paging runs
  // on correctly in ascending order too.
  if (req.get_param_value("sortOrder") == "asc") std::reverse(hits.begin(), hits.end());
  ojson out = ojson::array();
  // The key of a CurseForge entry is its id written as text by add_curseforge, so it always
  // converts back.
  for (const auto* e : window(hits, *index, *size)) out.push_back(d.cf_mods.at(std::stoull(e->key)));
  reply_json(res, {{"data", out}, {"pagination", curseforge_page(*index, *size, out.size(), hits.size())}});
}

std::optional<uint64_t> curseforge_id(const std::string& text) {
  // The same rule as for number parameters: digits only and no more than 19, so the conversion
  // cannot throw. Other text makes the route answer 404.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

void curseforge_files(const Data& d, uint64_t mod, const httplib::Request& req, httplib::Response& res) {
  const auto index = number_param(req, "index", 0);
  const auto size = number_param(req, "pageSize", 50);
  if (!index || !size || *size > 50) return reply_json(res, ojson(nullptr), 400);
  const std::string game = req.get_param_value("gameVersion");
  std::optional<std::string> loader;
  // Goes from code to loader name to tag, for example 6 to neoforge to NeoForge. An unknown code
  // ends as an empty tag, which no file lists, so the page stays empty.
  if (req.has_param("modLoaderType")) loader = curseforge_loader_tag(curseforge_loader_of_type(req.get_param_value("modLoaderType")).value_or(""));
  std::vector<const ojson*> kept;
  // The caller has checked that the project exists, and at() further relies on it having been
  // added with at least one file. Files come newest first.
  for (auto id : d.cf_mod_files.at(mod)) {
    const ojson& f = d.cf_files.at(id);
    // Game versions and loader tags share one list, so both filters search the same field.
    if (!game.empty() && !has(f.at("gameVersions").get<std::vector<std::string>>(), game)) continue;
    if (loader && !has(f.at("gameVersions").get<std::vector<std::string>>(), *loader)) continue;
    kept.push_back(&f);
  }
  ojson out = ojson::array();
  // Subtracts instead of adding, so that a huge index cannot overflow; an index past the end gives
  // an empty page.
  for (uint64_t i = *index; i < kept.size() && i - *index < *size; ++i) out.push_back(*kept[i]);
  reply_json(res, {{"data", out}, {"pagination", curseforge_page(*index, *size, out.size(), kept.size())}});
}

void curseforge(const Data& d, const httplib::Request& req, httplib::Response& res, std::string_view rest) {
  const auto seg = segments_of(rest);
  if (req.method == "POST") {
    // Bad JSON does not throw here. It gives a value that is no object, and each route below
    // refuses that with 400.
    auto body = ojson::parse(req.body, nullptr, false);
    if (seg.size() == 1 && seg[0] == "mods") {
      if (!body.is_object() || !body.contains("modIds") || !body["modIds"].is_array()) return reply_json(res, ojson(nullptr), 400);
      ojson out = ojson::array();
      // Ids that are unknown or not unsigned numbers are left out, so the answer may be shorter
      // than the request. The order follows the request.
      for (const auto& id : body["modIds"])
        if (id.is_number_unsigned())
          if (auto it = d.cf_mods.find(id.get<uint64_t>()); it != d.cf_mods.end()) out.push_back(it->second);
      return reply_json(res, {{"data", out}});
    }
    // This is POST /mods/files, a lookup of files across projects, not to be confused with GET
    // /mods/<id>/files below.
    if (seg.size() == 2 && seg[0] == "mods" && seg[1] == "files") {
      if (!body.is_object() || !body.contains("fileIds") || !body["fileIds"].is_array()) return reply_json(res, ojson(nullptr), 400);
      ojson out = ojson::array();
      for (const auto& id : body["fileIds"])
        if (id.is_number_unsigned())
          if (auto it = d.cf_files.find(id.get<uint64_t>()); it != d.cf_files.end()) out.push_back(it->second);
      return reply_json(res, {{"data", out}});
    }
    // The comma with void() makes the expression void, so that it can stand in the return of a
    // void function. The body stays empty.
    return res.status = 404, void();
  }
  if (seg.size() == 1 && seg[0] == "categories") {
    const auto class_id = number_param(req, "classId", 0);
    if (!class_id) return reply_json(res, ojson(nullptr), 400);
    ojson out = ojson::array();
    for (const auto& c : kCurseForgeCategories)
      if (*class_id == 0 || c.class_id == *class_id) out.push_back(curseforge_category(c, d.base));
    return reply_json(res, {{"data", out}});
  }
  // Has to come before the branch for project ids, where the word search would fail as a number
  // and end in 404.
  if (seg.size() == 2 && seg[0] == "mods" && seg[1] == "search") return curseforge_search(d, req, res);
  if (seg.size() >= 2 && seg[0] == "mods") {
    auto id = curseforge_id(seg[1]);
    if (!id || !d.cf_mods.count(*id)) return res.status = 404, void();
    if (seg.size() == 2) return reply_json(res, {{"data", d.cf_mods.at(*id)}});
    if (seg.size() == 3 && seg[2] == "description") {
      const ojson& m = d.cf_mods.at(*id);
      // Made from name and summary on each request, as HTML, which is what this route returns,
      // while the Modrinth body is Markdown.
      return reply_json(res, {{"data", "<h2>" + m.at("name").get<std::string>() + "</h2><p>" + m.at("summary").get<std::string>() +
                                           "</p><ul><li>Made for Minecraft " + kGame + "</li><li>Works on servers too</li></ul>"}});
    }
    if (seg.size() == 3 && seg[2] == "files") return curseforge_files(d, *id, req, res);
    if (seg.size() >= 4 && seg[2] == "files") {
      auto file = curseforge_id(seg[3]);
      // The file must also belong to the project in the path; an existing file asked for under
      // another project gives 404.
      if (!file || !d.cf_files.count(*file) || d.cf_files.at(*file).at("modId") != *id) return res.status = 404, void();
      if (seg.size() == 4) return reply_json(res, {{"data", d.cf_files.at(*file)}});
      if (seg.size() == 5 && seg[4] == "changelog") return reply_json(res, {{"data", d.cf_descriptions.at(*file)}});
      // For the withheld file this is a null with status 200, so a client has to look at the value
      // and not only at the status.
      if (seg.size() == 5 && seg[4] == "download-url") return reply_json(res, {{"data", d.cf_files.at(*file).at("downloadUrl")}});
    }
  }
  // Reached by routes that do not exist and by those below a known project that no branch took.
  res.status = 404;
}

// ---- Hangar -----------------------------------------------------------------

void hangar(const Data& d, const httplib::Request& req, httplib::Response& res, std::string_view rest) {
  const auto seg = segments_of(rest);
  if (req.method != "GET") return not_found(res);
  // Reads limit and offset in one place for both lists. A limit of 0 or above the maximum is
  // refused, and the default of 25 is just the maximum the callers allow. The pair holds the limit
  // first and the offset second.
  auto paged = [&](uint64_t max_limit) -> std::optional<std::pair<uint64_t, uint64_t>> {
    const auto limit = number_param(req, "limit", 25);
    const auto offset = number_param(req, "offset", 0);
    if (!limit || !offset || *limit == 0 || *limit > max_limit) return std::nullopt;
    return std::pair{*limit, *offset};
  };
  auto invalid = [&] { reply_json(res, {{"message", "Invalid paging"}, {"messageArgs", ojson::array()}, {"isHangarApiException", true}}, 400); };
  if (seg.size() == 1 && seg[0] == "projects") {
    auto page = paged(25);
    if (!page) return invalid();
    const std::string text = req.get_param_value("query");
    const std::string game = req.get_param_value("version");
    const std::string platform = req.get_param_value("platform");
    const std::string category = req.get_param_value("category");
    std::string sort = req.get_param_value("sort");
    // A leading minus is dropped, because order() sorts descending anyway; -downloads and
    // downloads give the same list.
    if (!sort.empty() && sort.front() == '-') sort.erase(0, 1);
    std::vector<const Entry*> hits;
    for (const auto& e : d.entries) {
      if (e.platform != "hangar" || !matches_text(e, text)) continue;
      // All plugins here are for Paper, so any other platform in the query leaves no hits.
      if (!platform.empty() && platform != "PAPER") continue;
      if (!game.empty() && !e.games.count(game)) continue;
      if (!category.empty() && !has(e.categories, category)) continue;
      hits.push_back(&e);
    }
    // Without a sort the order is by relevance. Names that order() does not know sort by
    // downloads.
    order(hits, sort.empty() ? "relevance" : sort, text);
    ojson out = ojson::array();
    for (const auto* e : window(hits, page->second, page->first)) out.push_back(d.hg_projects.at(e->key));
    // count is the number of all matches, taken before the page was cut.
    return reply_json(res, {{"pagination", {{"limit", page->first}, {"offset", page->second}, {"count", hits.size()}}}, {"result", out}});
  }
  if (seg.size() == 3 && seg[0] == "pages" && seg[1] == "main") {
    auto it = d.hg_projects.find(seg[2]);
    if (it == d.hg_projects.end()) return not_found(res);
    // The main page is plain Markdown text and not JSON. It is put together from the project's
    // name and description, with the slug in lower case as the command.
    res.set_content("# " + it->second.at("name").get<std::string>() + "\n\n" + it->second.at("description").get<std::string>() +
                        "\n\n## Commands\n\n- `/" + lower(seg[2]) + " help` lists everything.\n",
                    "text/plain");
    return;
  }
  if (seg.size() >= 2 && seg[0] == "projects") {
    // The slug has to match exactly, upper and lower case included.
    auto it = d.hg_projects.find(seg[1]);
    if (it == d.hg_projects.end()) return not_found(res);
    if (seg.size() == 2) return reply_json(res, it->second);
    const auto& versions = d.hg_versions.at(seg[1]);
    if (seg.size() == 3 && seg[2] == "versions") {
      auto page = paged(25);
      if (!page) return invalid();
      ojson out = ojson::array();
      // The same overflow-proof page as in window(), written out because versions are stored as
      // JSON records and not as entries.
      for (uint64_t i = page->second; i < versions.size() && i - page->second < page->first; ++i) out.push_back(versions[i]);
      return reply_json(res, {{"pagination", {{"limit", page->first}, {"offset", page->second}, {"count", versions.size()}}}, {"result", out}});
    }
    // Compares the name of the version, such as 3.2.0-beta.1; Hangar versions have no id in this
    // world. Without a match the request ends in the 404 below.
    if (seg.size() == 4 && seg[2] == "versions")
      for (const auto& v : versions)
        if (v.at("name") == seg[3]) return reply_json(res, v);
  }
  not_found(res);
}

std::string content_type_of(std::string_view path) {
  // Endings are compared as written. Whatever is not a picture, a jar or an .mrpack is taken for a
  // zip, which fits the other files the world stores.
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".jar")) return "application/java-archive";
  if (path.ends_with(".mrpack")) return "application/x-modrinth-modpack+zip";
  return "application/zip";
}

}  // namespace

PlatformWorld::PlatformWorld() : data_(std::make_unique<Data>()) {
  // The port is already bound when the MockServer member is constructed, so the base is known
  // here. It has to be set before build(), which writes it into the addresses of the records.
  data_->base = server_.base();
  data_->build();
  // Replaces the pool that MockServer sets up; the queue is created when listening starts, so this
  // has to happen before start().
  server_.http().new_task_queue = [] { return new httplib::ThreadPool(16); };
  // Switches off the delay for small packets, so that short JSON answers go out at once.
  server_.http().set_tcp_nodelay(true);
  server_.http().set_payload_max_length(1024 * 1024);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
  // One handler for all paths, since routing depends on prefixes and faults that serve checks
  // itself. Handlers are registered before start(), as MockServer requires.
  server_.http().Get(R"(/.*)", handle);
  server_.http().Post(R"(/.*)", handle);
  server_.start();
}

// Joins the server thread first, so that no handler still reads data_ or the log while the members
// are being destroyed.
PlatformWorld::~PlatformWorld() { server_.stop(); }

void PlatformWorld::serve(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;  // decoded by the server
  int fault = 0;
  {
    // The lock covers only the log and the fault list and is released before the answer is made,
    // so requests do not wait for one another. Logging comes first, so requests that end in a
    // fault or lack the key are recorded too.
    std::lock_guard lock(m_);
    requests_.push_back({req.method, path, req.target, req.body});
    for (const auto& [prefix, status] : faults_)
      if (path.starts_with(prefix)) {
        fault = status;
        break;
      }
  }
  if (fault == kDropConnection) {
    // Announces 64 bytes, but the provider fails before it has written one, so the client sees an
    // answer that breaks off instead of an error status.
    res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  // Zero stands for no fault; any other value goes out as the status, whether or not the path
  // exists.
  if (fault != 0) {
    res.status = fault;
    res.set_content("fault", "text/plain");
    return;
  }
  const Data& d = *data_;
  // The prefix must end at a slash or at the end of the path, so /modrinth/v25 is not taken for
  // /modrinth/v2. What is passed on begins with a slash or is empty, and segments_of copes with
  // both.
  auto under = [&](std::string_view prefix) { return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/'); };
  if (under(kModrinthApi)) return modrinth(d, req, res, std::string_view(path).substr(std::strlen(kModrinthApi)));
  if (under(kModrinthApiV3)) return modrinth_v3(d, req, res, std::string_view(path).substr(std::strlen(kModrinthApiV3)));
  if (under(kCurseForgeApi)) {
    // Only the API checks the key; the download host is open to all.
    if (!req.has_header("x-api-key") || req.get_header_value("x-api-key") != kCurseForgeKey) {
      // A missing key and a wrong one get the same answer, before any route is looked at.
      res.status = 403;
      return;
    }
    return curseforge(d, req, res, std::string_view(path).substr(std::strlen(kCurseForgeApi)));
  }
  if (under(kHangarApi)) return hangar(d, req, res, std::string_view(path).substr(std::strlen(kHangarApi)));
  // What no API claims is looked up as a stored file: archives, icons and pictures. The key is the
  // decoded path.
  if (req.method == "GET")
    if (auto it = d.files.find(path); it != d.files.end()) return res.set_content(it->second, content_type_of(path));
  res.status = 404;
  res.set_content("not found", "text/plain");
}

std::map<std::string, std::string> PlatformWorld::endpoints() const {
  // The names are the keys of an endpoints file. The version 3 API of Modrinth is not listed, as
  // it lies beside version 2 on the same base.
  return {{"modrinth", base() + kModrinthApi}, {"curseforge", base() + kCurseForgeApi}, {"hangar", base() + kHangarApi}};
}

void PlatformWorld::apply_to(state::Endpoints& endpoints) const {
  // A name for which the state has no slot is skipped without an error. Endpoints other than the
  // three platforms stay as they were.
  for (const auto& [name, url] : this->endpoints())
    if (auto* slot = endpoints.entry(name)) *slot = url;
}

std::string PlatformWorld::served(const std::string& url_path) const {
  // Takes the decoded path without the base, such as /icons/hangar/TideChat.png. An empty string
  // means that nothing is stored there.
  auto it = data_->files.find(url_path);
  return it == data_->files.end() ? std::string() : it->second;
}

std::string PlatformWorld::modrinth_file(std::string_view version_id) const {
  // The bytes a client should end up with when it downloads this version, for comparing with the
  // installed file; empty when the id is unknown.
  auto it = data_->mr_version_bytes.find(std::string(version_id));
  return it == data_->mr_version_bytes.end() ? std::string() : it->second;
}

std::string PlatformWorld::curseforge_file(uint64_t file_id) const {
  // Also knows the withheld file, whose bytes have no download path.
  auto it = data_->cf_file_bytes.find(file_id);
  return it == data_->cf_file_bytes.end() ? std::string() : it->second;
}

const PlatformWorld::Withheld& PlatformWorld::withheld_file() const { return data_->withheld; }

PlatformWorld::PackFile PlatformWorld::modpack_file() const {
  // Derives the id from the same seed as build(), so the two find the same version. The bytes are
  // the complete .mrpack, ready to be written to disk and imported as a file.
  const std::string version = base62_id(kHarborPackSeed);
  const auto& file = data_->mr_versions.at(version).at("files").at(0);
  return {file.at("filename").get<std::string>(), modrinth_file(version)};
}

size_t PlatformWorld::project_count(std::string_view platform) const {
  // Counts search entries, so modpacks are included along with the other projects of that
  // platform.
  return static_cast<size_t>(std::count_if(data_->entries.begin(), data_->entries.end(), [&](const Data::Entry& e) { return e.platform == platform; }));
}

std::vector<PlatformWorld::Seen> PlatformWorld::requests() const {
  // Returns a copy taken under the lock, so a test can go through it while further requests
  // arrive.
  std::lock_guard lock(m_);
  return requests_;
}

std::vector<std::string> PlatformWorld::requests_under(std::string_view prefix) const {
  std::vector<std::string> out;
  // The loop runs over the copy made by requests(), so moving the paths out leaves the log itself
  // untouched. Paths are compared decoded and without their query.
  for (auto& r : requests())
    if (r.path.starts_with(prefix)) out.push_back(std::move(r.path));
  return out;
}

void PlatformWorld::clear_requests() {
  std::lock_guard lock(m_);
  requests_.clear();
}

void PlatformWorld::set_fault(const std::string& prefix, int status) {
  std::lock_guard lock(m_);
  // Added at the end of the list, and the first fitting one wins, so an earlier fault on the same
  // prefix stays in force until clear_faults() is called.
  faults_.emplace_back(prefix, status);
}

void PlatformWorld::clear_faults() {
  std::lock_guard lock(m_);
  faults_.clear();
}

}  // namespace qt::test
