#pragma once
// "imgui.ini", read as Dear ImGui reads it and written whole. Dear ImGui 1.86
// writes it in place with unchecked writes, so a full disk or a file-size
// limit would leave the user's layout cut short. Here it is written beside
// itself and renamed over the old one, when Dear ImGui would have saved it
// (a while after its settings changed, and when the context ends); a save
// that fails keeps the old file and says why.

// Takes the file named by io.IniFilename of the current context over: reads
// it now and saves it from then on, Dear ImGui no longer touching it. Call
// after CreateContext and before the first NewFrame.
void keepIniFileWhole();

// The file the current context's settings are kept in, or null.
const char* iniFileName();

// Reads the settings kept in `path` into the current context, as Dear ImGui
// reads them, but only where it is a regular file: opening a FIFO would wait
// for a writer, and a device may never end.
void readIniFile(const char* path);
