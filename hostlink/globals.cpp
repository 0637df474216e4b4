#include "hostlink/globals.h"

namespace Globals {

bool DoQuit = false;
bool DebugMode = false;
std::unique_ptr<iAbstractPort> gAbstractedPort;

}  // namespace Globals
