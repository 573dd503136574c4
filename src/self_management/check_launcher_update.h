#pragma once

#include "base/result.h"
#include "net/http_client.h"
#include "self_management/launcher_update_status.h"

namespace tervak::self_management {

// Whether the launcher update manifest offers a newer launcher. Reads the
// persisted state (debug-QA mode with update checks off answers without a
// request), changes nothing. Fails with the state's load text or the
// manifest fetch's text, unchanged.
Result<LauncherUpdateStatus> check_launcher_update(net::HttpClientOptions const& client = {});

// The state's part of both update commands: none when the debug-QA switches
// allow a check, otherwise the answer that says checks are off.
Result<std::optional<LauncherUpdateStatus>> update_checks_switched_off();

} // namespace tervak::self_management
