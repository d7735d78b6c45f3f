#pragma once
// The instance's extra JVM arguments are one line of text; the launch splits
// it into arguments here.

#include <string>
#include <string_view>
#include <vector>

namespace qt::instances {

// Splits at Unicode white space outside double quotes. A double quote
// toggles quoting and belongs to no argument; empty arguments are dropped;
// an unclosed quote runs to the end. There is no escape character.
std::vector<std::string> split_jvm_args(std::string_view text);

// Whether an argument makes the JVM load or run code from outside the
// launcher's own class path: agents, native agents, commands run on errors,
// and the option files and argument files through which those could come.
bool is_code_loading_jvm_arg(std::string_view arg);

// The text with every code-loading argument removed. Unchanged when there is
// none; otherwise the remaining arguments joined by blanks, an argument with
// white space in double quotes, so that it splits into the same arguments.
std::string drop_code_loading_jvm_args(std::string_view text);

}  // namespace qt::instances
