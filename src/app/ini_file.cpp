#include "app/ini_file.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "model/log.h"
#include "model/text.h"
#include "model/whole_file.h"
#include "platform/platform.h"

namespace {

struct KeptFile {
  std::string path;
  bool leftoversCleared = false;
};

void save(ImGuiContext* context, KeptFile& kept) {
  ImGuiContext* const previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  ImGui::SetCurrentContext(previous);
  if (!kept.leftoversCleared) {
    // What a killed run left beside the file: nothing else would remove it.
    kept.leftoversCleared = true;
    for (const std::filesystem::path& left : WholeFile::removeLeftoversBeside(kept.path))
      logOut() << "removed what a save that never ended left: " << pathToUtf8(left);
  }
  WholeFile::Failure failure;
  if (!WholeFile::replace(kept.path, std::string_view(text, size), false, failure))
    logOut() << "cannot save " << WholeFile::describe(kept.path) << ": " << failure.text();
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
  readIniFile(kept->path.c_str());
}

void readIniFile(const char* path) {
  platform::NoWaitFile file(path);
  if (!file.isOpen()) return;
  std::string text(static_cast<std::size_t>(file.size()), '\0');
  text.resize(file.readAt(0, text.data(), text.size()));
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

const char* iniFileName() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (g == nullptr) return nullptr;
  if (const KeptFile* kept = keptFile(*g)) return kept->path.c_str();
  return g->IO.IniFilename;
}
