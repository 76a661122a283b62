// The editor's window-free library: the one header the editor program and the
// editor tests include.
#pragma once

#include "editor/document/document.h"
#include "editor/edit/element_edit.h"
#include "editor/editor.h"
#include "editor/files/world_files.h"
#include "editor/model/element.h"
#include "editor/model/handles.h"
#include "editor/schema/field_schema.h"
#include "editor/view/framing.h"
