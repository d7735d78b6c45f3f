// The commands of instances: the list, creating, editing, copying, deleting,
// export and import, installing, launching and stopping.

#include "commands/registry.hpp"
#include "instances/busy.hpp"
#include "instances/edit.hpp"
#include "instances/export.hpp"
#include "instances/import.hpp"
#include "instances/install.hpp"
#include "instances/records.hpp"
#include "launch/launch.hpp"

namespace qt::commands {

void register_instances_commands(CommandTable& t) {
  t.add_sync("instances_list", [](runtime::AppHandle& app, const Args&) -> CmdResult {
    return reply(instances::instances_list(app.state));
  });
  t.add_sync("instances_create", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(instances::NewInstance, input, args, "input");
    return reply(instances::create_new_instance(app.state, input));
  });
  t.add_sync("instances_update", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(state::InstanceSettings, settings, args, "settings");
    return reply(instances::instances_update(app.state, id, settings));
  });
  t.add_sync("instances_duplicate", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances::instances_duplicate(app.state, id));
  });
  t.add_sync("instances_delete", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances::delete_instance(app.state, id));
  });
  t.add_async("instances_export", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::string, path, args, "path");
    return reply(instances::export_instance(app.state, id, path));
  });
  t.add_async("instances_import", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, path, args, "path");
    return reply(instances::import_instance(app.state, path));
  });
  t.add_async("instance_install", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances::instance_install(app.events, app.state, id));
  });
  t.add_async("instance_launch", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::optional<std::string>, join, args, "join");
    return reply(launch::instance_launch(app, id, join));
  });
  t.add_sync("instance_kill", [](runtime::AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instances::instance_kill(app.state, id));
  });
  t.add_sync("instance_busy", [](runtime::AppHandle& app, const Args&) -> CmdResult {
    return reply(instances::busy_instance_ids(app.state));
  });
}

}  // namespace qt::commands
