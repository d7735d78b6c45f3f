#pragma once

namespace qt::shell {

// Starts the application: context, window, setup hook, then the GTK main loop
// until the window closes. Returns the process exit status.
int run(int argc, char** argv);

}  // namespace qt::shell
