// Internal to the platform layer: how the parts of the socket layer that live
// in files of their own record a failure for plat_socket_last_error().
#pragma once

// Records errno as the calling thread's last failed socket call.
void plat_socket_note_failure();
