// The editor's window-free library: the one header the editor program and the
// editor tests include. The editor is its parts, and the record is their sum:
// a part's operations take only that part; the record stands above its parts.
#pragma once

#include "editor/document/document.h"
#include "editor/edit/element_edit.h"
#include "editor/editor.h"
#include "editor/files/world_io.h"
#include "editor/model/element.h"
#include "editor/model/handles.h"
#include "editor/schema/field_schema.h"
#include "editor/view/framing.h"
