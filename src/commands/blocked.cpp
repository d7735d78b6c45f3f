// The commands of files a platform withholds, waiting to be fetched by hand:
// the list, taking a file the user chose, and dropping a batch.

#include "commands/registry.hpp"
#include "content/blocked.hpp"

namespace qt::commands {

void register_blocked_commands(CommandTable& t) {
  t.add_sync("blocked_list", [](runtime::AppHandle& app) -> CmdResult { return reply(content::blocked_list_view(app.state)); });
  t.add_sync("blocked_pick", {"batchId", "fileId", "path"},
             [](runtime::AppHandle& app, std::string batch_id, std::string file_id, std::string path) -> CmdResult {
               auto taken = content::resolve_blocked_file(app, batch_id, file_id, path);
               if (taken) content::emit_blocked_files(app);
               return reply(std::move(taken));
             });
  t.add_sync("blocked_dismiss", {"batchId"}, [](runtime::AppHandle& app, std::string batch_id) -> CmdResult {
    content::dismiss_blocked_batch(app, batch_id);
    return reply();
  });
}

}  // namespace qt::commands
