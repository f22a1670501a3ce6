// What the service keeps for its users beyond the user registry.
#include "service/core/vse_server.h"

void vse_server::clearUsedLocalFilePaths() { fileStore.clearTakenLocalPaths(); }
