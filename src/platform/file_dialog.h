#pragma once
// Native file dialogs behind a small C-style interface:
//
//   nfdchar_t* path = nullptr;
//   switch (NFD_SaveDialog("orv", nullptr, &path)) {
//     case NFD_OKAY: use(path); free(path); break;    // malloc-ed, the caller frees it
//     case NFD_CANCEL: break;
//     case NFD_ERROR: report(NFD_GetError()); break;
//   }
//
// The filter list holds extensions without dots, "," between the extensions
// of one filter and ";" between filters ("orv" or "png,jpg;orv"). The dialog
// is modal, runs on the calling (GUI) thread and is closed before the call
// returns. The chosen path is the file system's own bytes: UTF-8 on Linux,
// but a name that is not valid UTF-8 comes back as it is, so it can still be
// opened.
//
// The save dialog returns the path of the file that will be written: a name
// without any of the filter's extensions gets the first one appended, an
// existing file of that name is replaced only after the user confirmed it,
// and a folder of that name is refused. It adds nothing to the system's list
// of recently used files (the file is written only after it returns): once
// the file is written, NFD_RecordSavedFile records it there. The filters
// compare the extension with the name's bytes, whatever its encoding.
//
// Presses of mouse buttons, the wheel and keys that the user aimed at the
// program's window while a dialog was open are dropped when it closes, and
// so is the input the program read before it opened and had not acted on.

typedef char nfdchar_t;

typedef enum {
  NFD_ERROR,   // NFD_GetError tells why
  NFD_OKAY,    // a path was chosen
  NFD_CANCEL,  // the user closed the dialog without choosing
} nfdresult_t;

nfdresult_t NFD_OpenDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath);
nfdresult_t NFD_SaveDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath);
// The reason of the last NFD_ERROR on this thread.
const char* NFD_GetError(void);
// Records a file the program wrote in the system's list of recently used
// files and writes the list at once (nothing where the user switched it off).
void NFD_RecordSavedFile(const nfdchar_t* path);

// The windows reach the dialogs through a provider, so tests can answer them.
class FileDialogProvider {
 public:
  virtual ~FileDialogProvider() = default;
  virtual nfdresult_t openDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath,
                                 nfdchar_t** outPath) = 0;
  virtual nfdresult_t saveDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath,
                                 nfdchar_t** outPath) = 0;
  virtual const char* getError() = 0;
  virtual void recordSavedFile(const nfdchar_t* path) = 0;
};

// The system's dialogs (the NFD_ functions above).
class NativeFileDialogs final : public FileDialogProvider {
 public:
  nfdresult_t openDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) override {
    return NFD_OpenDialog(filterList, defaultPath, outPath);
  }
  nfdresult_t saveDialog(const nfdchar_t* filterList, const nfdchar_t* defaultPath, nfdchar_t** outPath) override {
    return NFD_SaveDialog(filterList, defaultPath, outPath);
  }
  const char* getError() override { return NFD_GetError(); }
  void recordSavedFile(const nfdchar_t* path) override { NFD_RecordSavedFile(path); }
};

inline FileDialogProvider& nativeFileDialogs() {
  static NativeFileDialogs dialogs;
  return dialogs;
}
