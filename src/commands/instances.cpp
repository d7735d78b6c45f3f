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

namespace qt {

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
    return reply(instance_install(app.events, app.state, id));
  });
  t.add_async("instance_launch", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    ARG(std::optional<std::string>, join, args, "join");
    return reply(launch::instance_launch(app, id, join));
  });
  t.add_sync("instance_kill", [](AppHandle& app, const Args& args) -> CmdResult {
    ARG(std::string, id, args, "id");
    return reply(instance_kill(app.state, id));
  });
  t.add_sync("instance_busy", [](AppHandle& app, const Args&) -> CmdResult {
    return reply(busy_instance_ids(app.state));
  });
}

}  // namespace qt
