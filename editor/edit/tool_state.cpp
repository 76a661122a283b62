/*
 * Clears the canvas tool's press and drag fields; pointer, tool, selection, clipboard and measure
 * line stay as they are.
 */
#include "editor/edit/tool_state.h"

void edResetPress(EdCanvasTool& canvas) {
  canvas.drag = kDragNone;
  canvas.pressX = canvas.pressY = 0.0f;
  canvas.pressSX = canvas.pressSY = 0.0f;
  canvas.dragX = canvas.dragY = 0.0f;
  canvas.pressRef = Ref{kCollStatics, -1};
  canvas.dragHandle = -1;
  canvas.additive = false;
}
