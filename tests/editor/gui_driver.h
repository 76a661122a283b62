// A Dear ImGui context driven frame by frame without a window system, for
// the panel tests: the test sets the mouse, Ctrl and typed text, each frame
// runs a body inside a fixed window at the corner, and afterwards the text
// the frame rendered and the rectangle of the body's last item can be read.
// The text is Dear ImGui's log "to the clipboard": the end of every window
// (a combo's list, a dialog) ends the log and hands it to the clipboard
// function, which collects it here.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace edtest {

struct GuiDriver {
  ImVec2 mouse{-1000.0f, -1000.0f};
  bool down[3] = {};
  bool ctrl = false;
  float wheel = 0.0f;
  float dt = 1.0f / 60.0f;  // the next frame's length
  std::string text;         // everything the last frame rendered, one line per row
  ImVec2 itemMin{}, itemMax{};

  GuiDriver() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200.0f, 900.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.ClipboardUserData = &text;
    io.SetClipboardTextFn = [](void* sink, const char* t) { static_cast<std::string*>(sink)->append(t); };
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~GuiDriver() { ImGui::DestroyContext(); }
  GuiDriver(const GuiDriver&) = delete;
  GuiDriver& operator=(const GuiDriver&) = delete;

  template <class Body>
  void frame(Body body, const char* typed = nullptr) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = mouse;
    for (int b = 0; b < 3; ++b) io.MouseDown[b] = down[b];
    io.KeyCtrl = ctrl;
    io.MouseWheel = wheel;
    wheel = 0.0f;
    if (typed) io.AddInputCharactersUTF8(typed);
    io.DeltaTime = dt;
    dt = 1.0f / 60.0f;
    text.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(500.0f, 880.0f));
    ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::LogToClipboard();
    body();
    itemMin = ImGui::GetItemRectMin();
    itemMax = ImGui::GetItemRectMax();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::EndFrame();
  }
  // The next frame lasts a second, so the click after it is no double click.
  template <class Body>
  void pause(Body body) {
    dt = 1.0f;
    frame(body);
  }
  ImVec2 itemCentre() const { return ImVec2((itemMin.x + itemMax.x) * 0.5f, (itemMin.y + itemMax.y) * 0.5f); }

  // Presses and releases the left button at p, one frame each.
  template <class Body>
  void click(Body body, ImVec2 p) {
    mouse = p;
    down[0] = true;
    frame(body);
    down[0] = false;
    frame(body);
  }
  // Opens the combo that is the body's last item and picks its entry-th row.
  template <class Body>
  void choose(Body body, int entry) {
    frame(body);
    click(body, itemCentre());
    frame(body);  // an auto-sized popup shows from its second frame
    frame(body);
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    if (!popup) return;
    const float row = ImGui::GetTextLineHeightWithSpacing();
    click(body, ImVec2(popup->DC.CursorStartPos.x + 10.0f,
                       popup->DC.CursorStartPos.y + row * static_cast<float>(entry) + row * 0.4f));
  }
};

}  // namespace edtest
