#include "platform/util/nss.hpp"

#include <optional>

namespace platform::util {

// PR_ErrorToName lives in NSPR, which the library brings in and the lookup searches.
PELAGRIN_OPEN_CALLS(NssCalls, nss_calls, "libnss3.so", PELAGRIN_NSS_CALLS)

}  // namespace platform::util
