// Compiled with the include paths of a layer that must reach sessions through the presenters
// alone: the include fails.
#include "services/remote_session_controller.h"
