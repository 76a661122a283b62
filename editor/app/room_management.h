// New rooms, renames and deletions, which keep the world consistent: a new
// room starts from the world's template and is saved at once; a rename moves
// the file and follows the new name into the room, the doors that lead to it
// and the world description; a delete removes the file and the world's
// references. Also the template library and the worlds beside the open one.
#pragma once

#include <string>
#include <vector>

#include "editor/app/composition.h"

// Creates, saves and selects room NAME; false with a message: the name's
// fault, or "SAVE FAILED: " and why the room could not be saved.
bool edNewRoom(Editor& ed, const std::string& name, std::string& error);
// False without a message for an index outside the list.
bool edRenameRoom(Editor& ed, int index, const std::string& newName, std::string& error);
bool edDeleteRoom(Editor& ed, int index, std::string& error);
// The ".room" files of the library beside the world (parent of DIR/"templates"), sorted.
std::vector<std::string> edTemplates(const EdWorld& world);
// The directories beside DIR that hold a ".room" file, sorted; the open world among them.
std::vector<std::string> edSiblingWorlds(const std::string& dir);
