// Whether a process id still belongs to a live process. Pure; any thread.
//
//   if (!isProcessAlive(pid)) release();
#pragma once

namespace zorvik {

// Ids of 0 or less are not alive; a process of another account counts as
// alive (we cannot look, so we do not assume it is gone).
bool isProcessAlive(long long pid);

}  // namespace zorvik
