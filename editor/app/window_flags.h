// The windows' part of the editor: which windows are shown, and whether the
// editor is to quit. The menus, the shortcuts and the windows themselves set
// them; the frame reads them.
#pragma once

struct EdWindows {
  bool showRooms = true;
  bool showPalette = true;
  bool showInspector = true;
  bool showOutline = true;
  bool showRoomPanel = false;
  bool showProblems = true;
  bool showHelp = false;
  bool showDemo = false;
  bool showMap = false;
  bool showWorld = false;
  bool quit = false;
  bool quitAsked = false;  // the user asked to quit: done once no unsaved work stands in the way
};
