// The kestu game client: the one header its program and tests include. The
// program is one SDL window on one thread that plays a local test scene, a
// direct session with a named character, or the login screen.
#pragma once

#include "client/input/input.h"
#include "client/input/touch.h"
#include "client/loop/frame_loop.h"
#include "client/prediction/predict.h"
#include "client/servers/login_file.h"
#include "client/servers/server_list.h"
#include "client/startup/options.h"
#include "client/startup/scene_count.h"
#include "client/startup/session.h"
#include "client/startup/settings.h"
#include "client/ui/gameui.h"
#include "client/ui/login_screen.h"
#include "client/ui/overlay.h"
#include "client/view/world_view.h"

// Start-up, the frame loop and shut-down; returns the exit status: 2, 5 or 1
// before the loop, else 0 after "--version", a quit or a saved shot, and 1
// after a failed local step or a "--shot" run that saved nothing.
int kestu_client_main(int argc, char** argv);

// Start-up up to the frame loop, for tests: -1 to run the loop, else the exit
// status (everything made so far is freed). The options come from argv as
// the program reads them.
int kestu_client_start(kestu_client_app* app, int argc, char** argv);
// Shut-down after the loop.
void kestu_client_stop(kestu_client_app* app);
