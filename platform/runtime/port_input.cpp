/*
 * Defines the shared read counter and hands catch-ups to the paced display update.
 */
#include "platform/runtime/port_input.h"

#include "platform/runtime/display_updates.h"

PortInputState PortInput;

void PortInCatchUp() { DisplayUpdatePaced(); }
