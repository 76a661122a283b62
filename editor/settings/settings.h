// The editor's own settings: its preference directory (where Dear ImGui keeps
// "imgui.ini").
#pragma once

struct Editor;

// Sets prefDir to the per-user folder of "kestu"/"editor" (created when
// missing, with its trailing separator), or leaves it empty when there is none.
void edLoadSettings(Editor& ed);
