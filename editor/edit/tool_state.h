// The canvas tool's part of the editor: where the pointer is, which tool is
// chosen, what is selected, and the press, drag and measure line in progress.
// The canvas tools (tools/) and the editing commands (edit/) work on it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/model/element.h"

enum ToolMode : int32_t { kToolSelect = 0, kToolPlace = 1, kToolMeasure = 2 };

// Canvas press states of EdCanvasTool::drag.
enum DragState : int32_t {
  kDragNone = 0,
  kDragPressed = 1,
  kDragMove = 2,
  kDragHandle = 3,
  kDragBox = 4,
  kDragPlace = 5,
  kDragMeasure = 6,
};

struct EdCanvasTool {
  // Pointer
  bool mouseInCanvas = false;
  float mouseX = 0.0f, mouseY = 0.0f;  // world metres
  bool panning = false;

  // Tool and selection
  ToolMode tool = kToolSelect;
  int32_t placeKind = -1;  // palette row the place tool places, -1 none
  std::vector<Ref> selection;
  bool selectionChanged = false;
  Ref hover;
  std::string clipboard;  // last clipboard text the editor produced

  // Press and drag
  int32_t drag = kDragNone;              // DragState
  float pressX = 0.0f, pressY = 0.0f;    // world metres
  float pressSX = 0.0f, pressSY = 0.0f;  // window pixels
  float dragX = 0.0f, dragY = 0.0f;      // world metres
  Ref pressRef;
  int32_t dragHandle = -1;
  bool additive = false;  // Shift held at the press

  // Measure line
  bool measuring = false;
  float measureX0 = 0.0f, measureY0 = 0.0f, measureX1 = 0.0f, measureY1 = 0.0f;
};

// Ends the canvas press: the press fields go back to their defaults.
void edResetPress(EdCanvasTool& canvas);
