#pragma once
// The instance's extra JVM arguments are one line of text; the launch splits
// it into arguments here. Arguments that come from elsewhere (an instance
// archive today) pass the import rule below first.

#include <string>
#include <string_view>
#include <vector>

namespace qt::instances {

// Splits at Unicode white space outside double quotes. A double quote
// toggles quoting and belongs to no argument; empty arguments are dropped;
// an unclosed quote runs to the end. There is no escape character.
std::vector<std::string> split_jvm_args(std::string_view text);

struct ImportedJvmArgs {
  std::string kept;                  // the line to store
  std::vector<std::string> dropped;  // in their order, as they split
};

// The rule for JVM arguments taken over from someone else: an allowlist.
// Kept are only
//  - -Xmx, -Xms, -Xmn and -Xss with a size: digits and at most one of
//    k K m M g G;
//  - -XX:+Name and -XX:-Name for the collector choices and heap switches
//    named in jvm_args.cpp (kSwitches);
//  - -XX:Name=value for the collector tuning values named there (kTuning),
//    the value digits or a size as the name demands;
//  - -Dkey=value for the properties named there (kProperties), the value 1
//    to 64 characters from A-Z a-z 0-9 . _ -.
// Everything else is dropped: class paths, agents, debug ports, log and
// dump files, option files, module options and any property not named.
// When nothing is dropped the text is kept as it was; otherwise the kept
// arguments are joined by single blanks (none of them holds white space or
// a quote, so the line splits into exactly these). A drop is logged as one
// warning that lists the dropped arguments.
ImportedJvmArgs filter_imported_jvm_args(std::string_view text);

}  // namespace qt::instances
