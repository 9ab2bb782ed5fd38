#pragma once

#include <string>

#include "platform/core/vcl/Component.h"

namespace platform {

class TSaveDialog : public TComponent {
 public:
  explicit TSaveDialog(TComponent* owner) : TComponent(owner) {}
  std::string DefaultExt;
  std::string Filter;  // "description|pattern|..."
  int FilterIndex = 1;
  std::string FileName;  // the starting name; the confirmed full path after Execute
  std::string InitialDir;
  std::string Title;
  // Runs the modal save dialog: true and FileName set when the user confirms. A name
  // confirmed without an extension gets DefaultExt.
  bool Execute();
};

}  // namespace platform
