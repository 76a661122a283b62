// Creating, renaming and deleting rooms, so that the world stays consistent:
// a new room starts from the world's template (a room of the world, else the
// template library beside the world, else the empty room) and is saved at
// once; a rename moves the file and follows the new name into the room, into
// every loaded door that leads to it and into the world description; a delete
// removes the file and the world description's references to it. A file
// system failure comes back as one message and changes nothing.
#pragma once

#include <string>
#include <vector>

#include "editor/editor.h"

// ---- Rooms ----
// Creates, saves and selects room `name`. False with the name rule's message,
// "a room called NAME exists", or the save's message (the room is then not added).
bool edNewRoom(Editor& ed, const std::string& name, std::string& error);
// Renames room `index` to newName. False without a message for an index
// outside the list; with the name rule's message, "a room called NEW exists"
// (also for its own name, and for a file NEW.room already in the folder), or
// "cannot rename PATH: REASON".
bool edRenameRoom(Editor& ed, int index, const std::string& newName, std::string& error);
// Removes room `index` and its file (a missing file is no error). False
// without a message for an index outside the list, or with "cannot delete
// PATH: REASON". The backup and any autosave stay on disk.
bool edDeleteRoom(Editor& ed, int index, std::string& error);

// ---- Listings ----
// The template library of the open world: the ".room" files of the folder
// "templates" beside the world directory, as full paths in ascending order;
// empty when the folder is missing.
std::vector<std::string> edTemplates(const Editor& ed);
// The world directories beside dir (folders holding at least one ".room"
// file, dir itself among them), in ascending order.
std::vector<std::string> edSiblingWorlds(const std::string& dir);
