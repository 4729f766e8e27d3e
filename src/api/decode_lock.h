// SPDX-License-Identifier: Zlib
// The one process-wide lock that serialises decodes. It is ready before the
// first call (statically initialised) and needs no set-up by the host; each
// platform provides it in a file of its own.
#pragma once

namespace unkwz {
void LockDecodes();
void UnlockDecodes();
}  // namespace unkwz
