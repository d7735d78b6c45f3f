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

// Keys and lambda parameters pair up by position, and the compiler checks only their number:
// listing "path" before "id" for instances_export would still build and hand each string to the
// wrong parameter. Names must stay unique too, since a second registration under the same name
// replaces the first.
void register_instances_commands(CommandTable& t) {
  t.add_sync("instances_list", [](runtime::AppHandle& app) -> CmdResult { return reply(instances::instances_list(app.state)); });
  t.add_sync("instances_create", {"input"}, [](runtime::AppHandle& app, instances::NewInstance input) -> CmdResult {
    return reply(instances::create_new_instance(app.state, input));
  });
  // `settings` is converted before the body runs, so a value that can't be read as
  // InstanceSettings answers with the invalid-arguments text and instances_update is never called.
  t.add_sync("instances_update", {"id", "settings"},
             [](runtime::AppHandle& app, std::string id, state::InstanceSettings settings) -> CmdResult {
               return reply(instances::instances_update(app.state, id, settings));
             });
  t.add_sync("instances_duplicate", {"id"}, [](runtime::AppHandle& app, std::string id) -> CmdResult {
    return reply(instances::instances_duplicate(app.state, id));
  });
  t.add_sync("instances_delete", {"id"}, [](runtime::AppHandle& app, std::string id) -> CmdResult {
    return reply(instances::delete_instance(app.state, id));
  });
  t.add_async("instances_export", {"id", "path"}, [](runtime::AppHandle& app, std::string id, std::string path) -> CmdResult {
    return reply(instances::export_instance(app.state, id, path));
  });
  t.add_async("instances_import", {"path"}, [](runtime::AppHandle& app, std::string path) -> CmdResult {
    return reply(instances::import_instance(app.state, path));
  });
  t.add_async("instance_install", {"id"}, [](runtime::AppHandle& app, std::string id) -> CmdResult {
    return reply(instances::instance_install(app.events, app.state, id));
  });
  // `join` may be missing or null: {"id":"a"} reaches the launch with an empty optional, while
  // {"join":"x"} alone is refused because `id` is required.
  t.add_async("instance_launch", {"id", "join"},
              [](runtime::AppHandle& app, std::string id, std::optional<std::string> join) -> CmdResult {
                return reply(launch::instance_launch(app, id, join));
              });
  // Synchronous, so the stop runs inside invoke_handler itself and doesn't have to be scheduled on
  // the worker pool that runs installs and launches.
  t.add_sync("instance_kill", {"id"},
             [](runtime::AppHandle& app, std::string id) -> CmdResult { return reply(instances::instance_kill(app.state, id)); });
  t.add_sync("instance_busy",
             [](runtime::AppHandle& app) -> CmdResult { return reply(instances::busy_instance_ids(app.state)); });
}

}  // namespace qt::commands
