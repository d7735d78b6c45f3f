#pragma once
// Every public service the launcher talks to, by its fixed entry name, with
// its real HTTPS base. Tests and the headless driver point entries at
// loopback mocks with a JSON file (entry name -> base URL).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace qt::state {

struct Endpoints {
  std::string mojang_meta = "https://piston-meta.mojang.com";
  std::string mojang_resources = "https://resources.download.minecraft.net";
  std::string mojang_libraries = "https://libraries.minecraft.net";
  std::string ms_login = "https://login.microsoftonline.com";
  std::string xbox_user_auth = "https://user.auth.xboxlive.com";
  std::string xsts = "https://xsts.auth.xboxlive.com";
  std::string minecraft_services = "https://api.minecraftservices.com";
  std::string mojang_api = "https://api.mojang.com";
  std::string session_server = "https://sessionserver.mojang.com";
  // Where skin and cape images are served; no texture is fetched from elsewhere.
  std::string textures = "https://textures.minecraft.net";
  std::string modrinth = "https://api.modrinth.com/v2";
  // Where Modrinth serves version files; its paths carry the project and version ids.
  std::string modrinth_cdn = "https://cdn.modrinth.com";
  std::string curseforge = "https://api.curseforge.com/v1";
  std::string hangar = "https://hangar.papermc.io/api/v1";
  std::string adoptium = "https://api.adoptium.net";
  std::string fabric_meta = "https://meta.fabricmc.net/v2";
  std::string fabric_maven = "https://maven.fabricmc.net";
  std::string quilt_meta = "https://meta.quiltmc.org/v3";
  std::string quilt_maven = "https://maven.quiltmc.org/repository/release";
  std::string forge_files = "https://files.minecraftforge.net";
  std::string forge_maven = "https://maven.minecraftforge.net";
  std::string neoforge_maven = "https://maven.neoforged.net/releases";

  // The member for an entry name ("mojangMeta"), or nullptr.
  std::string* entry(std::string_view name);

  // Applies a JSON object of entry name -> base URL; unknown names are refused.
  core::Status apply_file(const std::filesystem::path& file);

  // A URL from a document as it is fetched: "http://" becomes "https://",
  // unless the URL lies under a loopback base of this table (an entry whose
  // host is 127.0.0.1, ::1 or localhost and whose origin it shares), where
  // the stand-ins of the services answer plain http. Other URLs stay as they are.
  std::string upgrade_insecure(std::string url) const;
};

}  // namespace qt::state
