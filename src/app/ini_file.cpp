#include "app/ini_file.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"

namespace {

struct KeptFile {
  std::string path;
};

void save(ImGuiContext* context, const KeptFile& kept) {
  ImGuiContext* const previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::SetCurrentContext(previous);
  WholeFile::Failure failure;
  if (!WholeFile::replace(kept.path, std::string_view(text, size), false, failure))
    logOut() << "cannot save " << pathToUtf8(kept.path) << ": " << failure.text();
}

// After NewFrame: Dear ImGui asks for a save where it would have made one.
void afterNewFrame(ImGuiContext* context, ImGuiContextHook* hook) {
  if (!context->IO.WantSaveIniSettings) return;
  // Cleared also when the save failed: the next change asks again.
  context->IO.WantSaveIniSettings = false;
  save(context, *static_cast<KeptFile*>(hook->UserData));
}

// As the context ends, the last state is saved, as Dear ImGui would (only
// once its settings were loaded, at the first frame).
void atShutdown(ImGuiContext* context, ImGuiContextHook* hook) {
  auto* kept = static_cast<KeptFile*>(hook->UserData);
  if (context->SettingsLoaded) save(context, *kept);
  for (ImGuiContextHook& h : context->Hooks)
    if (h.UserData == kept) h.UserData = nullptr;
  delete kept;
}

const KeptFile* keptFile(const ImGuiContext& context) {
  for (const ImGuiContextHook& h : context.Hooks)
    if (h.Callback == atShutdown && h.UserData != nullptr) return static_cast<const KeptFile*>(h.UserData);
  return nullptr;
}

}  // namespace

void keepIniFileWhole() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.IO.IniFilename == nullptr || keptFile(g) != nullptr) return;
  auto* kept = new KeptFile{g.IO.IniFilename};
  g.IO.IniFilename = nullptr;
  ImGuiContextHook hook;
  hook.UserData = kept;
  hook.Type = ImGuiContextHookType_NewFramePost;
  hook.Callback = afterNewFrame;
  ImGui::AddContextHook(&g, &hook);
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = atShutdown;
  ImGui::AddContextHook(&g, &hook);
  ImGui::LoadIniSettingsFromDisk(kept->path.c_str());
}

const char* iniFileName() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return nullptr;
  if (const KeptFile* kept = keptFile(*g)) return kept->path.c_str();
  return g->IO.IniFilename;
}
