/*
 * Fixes the platform record at compile time, without probing the machine.
 */
#include "platform/host.hpp"

namespace qt::platform {

// The record has static storage, so callers may keep the reference.
const HostPlatform& host() { return kLinuxX64; }

}  // namespace qt::platform
