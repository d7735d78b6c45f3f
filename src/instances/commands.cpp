// The page's commands for instances, their logs, loader version lists and
// the pending hand-fetched downloads.

#include "commands/registry.hpp"
#include "content/blocked.hpp"
#include "install/loader_versions.hpp"
#include "instances/busy.hpp"
#include "instances/edit.hpp"
#include "instances/export.hpp"
#include "instances/import.hpp"
#include "instances/install.hpp"
#include "instances/logs.hpp"
#include "instances/records.hpp"

namespace qt {

// Connects the command names the page uses to the functions that do the work. Each handler reads
// its named arguments with ARG, calls one function with the application state and wraps the
// outcome as a CmdResult. The names and argument keys are the contract with the page, so renaming
// one here breaks its callers.
void register_instances_commands(CommandTable& t) {
  t.add_sync("instances_list", [](AppHandle& app, const Args&) -> CmdResult {
    return reply(instances_list(app.state));
  });
  t.add_sync("instances_create", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(NewInstance, input, args, "input");
    return reply(create_new_instance(app.state, input));
  });
  t.add_sync("instances_update", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(InstanceSettings, settings, args, "settings");
    return reply(instances_update(app.state, id, settings));
  });
  t.add_sync("instances_duplicate", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances_duplicate(app.state, id));
  });
  t.add_sync("instances_delete", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(delete_instance(app.state, id));
  });
  // Export, import, installation and the loader version list are registered with add_async, the
  // other commands with add_sync.
  t.add_async("instances_export", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, path, args, "path");
    return reply(export_instance(app.state, id, path));
  });
  t.add_async("instances_import", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, path, args, "path");
    return reply(import_instance(app.state, path));
  });
  t.add_async("instance_install", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    // The one handler here that also passes app.events on, next to the state.
    return reply(instance_install(app.events, app.state, id));
  });
  // Returns once the stop signal has fired, without waiting for the work to end; instance_busy can
  // still list the id afterwards.
  t.add_sync("instance_kill", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instance_kill(app.state, id));
  });
  t.add_sync("instance_busy", [](AppHandle& app, const Args&) -> CmdResult {
    // busy_instance_ids returns a plain list that cannot carry an error, so it goes through
    // to_answer, where handlers for a Result such as instance_kill use reply.
    return to_answer(busy_instance_ids(app.state));
  });
  t.add_sync("logs_list", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return to_answer(logs_list(app.state, id));
  });
  t.add_sync("logs_read", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, name, args, "name");
    return reply(read_launcher_log(app.state, id, name));
  });
  t.add_sync("logs_export", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, name, args, "name");
    ARG(std::string, dest, args, "dest");
    return reply(export_launcher_log(app.state, id, name, dest));
  });
  t.add_async("versions_loader", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(Loader, loader, args, "loader");
    // The key is "mcVersion" in camel case, unlike the local variable, and must match what the
    // page sends.
    ARG(std::string, mc_version, args, "mcVersion");
    // For Fabric, Quilt, Forge and NeoForge this makes network requests on each call, so the
    // answer can take a while or fail with an HTTP error.
    return reply(loader_versions(app.state, loader, mc_version));
  });
  // Returned without a wrapper, since blocked_list_view already yields something that fits
  // CmdResult.
  t.add_sync("blocked_list", [](AppHandle& app, const Args&) -> CmdResult { return blocked_list_view(app.state); });
}

}  // namespace qt
