// The commands of the saved accounts and of the Microsoft sign-in.

#include "accounts/accounts.hpp"
#include "accounts/refresh.hpp"
#include "accounts/sign_in.hpp"
#include "auth/device_code.hpp"
#include "commands/registry.hpp"

namespace qt::commands {

// Binds each command name to a handler that calls into accounts or auth and wraps the outcome with
// reply(). The names in braces are the argument keys, listed in the order of the handler's
// parameters after app, so a change to one list has to be made in the other too.
void register_accounts_commands(CommandTable& t) {
  t.add_sync("accounts_list", [](runtime::AppHandle& app) -> CmdResult { return reply(accounts::accounts_list(app.state)); });
  t.add_sync("accounts_set_active", {"uuid"}, [](runtime::AppHandle& app, std::string uuid) -> CmdResult {
    return reply(accounts::accounts_set_active(app.state, uuid));
  });
  t.add_sync("accounts_remove", {"uuid"}, [](runtime::AppHandle& app, std::string uuid) -> CmdResult {
    return reply(accounts::accounts_remove(app.state, uuid));
  });
  t.add_async("accounts_refresh", {"uuid"}, [](runtime::AppHandle& app, std::string uuid) -> CmdResult {
    return reply(accounts::refresh_account(app.state, uuid));
  });
  t.add_async("auth_start_login", [](runtime::AppHandle& app) -> CmdResult { return reply(auth::auth_start_login(app.state)); });
  // Polls until the user has signed in on another device, up to the code's lifetime.
  t.add_async_waiting("auth_finish_login", {"deviceCode", "interval", "expiresIn"},
                      [](runtime::AppHandle& app, std::string device_code, uint64_t interval, uint64_t expires_in) -> CmdResult {
                        // The device code, interval and lifetime come from the caller, so the
                        // values belonging to the login that was started have to be handed in
                        // here.
                        return reply(accounts::finish_device_code_sign_in(app.state, device_code, interval, expires_in));
                      });
  t.add_sync("auth_cancel_login", [](runtime::AppHandle& app) -> CmdResult {
    auth::auth_cancel_login(app.state);
    // The cancel is called for its effect alone, so the reply carries no value.
    return reply();
  });
}

}  // namespace qt::commands
