#pragma once

#include <cstdint>
#include <string>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/vcl/Component.h"
#include "platform/core/vcl/Object.h"
#include "platform/core/winapi/Messages.h"

enum TDupInstAction : std::uint8_t { diActivateFirst, diException, diTerminate };

class EMultiSingleInstance : public platform::Exception {
 public:
  using Exception::Exception;
};

class EMultiAppInstance : public platform::Exception {
 public:
  using Exception::Exception;
};

// Keeps the program to one running instance: once the form that holds it is loaded, the
// named mutex UniqueName marks this process, or tells that another instance runs.
class TSingleInstance : public platform::TComponent {
 public:
  // Raises EMultiSingleInstance when another guard exists in the process.
  explicit TSingleInstance(platform::TComponent* owner);
  ~TSingleInstance() override;

  void Loaded() override;

  TDupInstAction DupInstAction = diActivateFirst;
  std::string ErrorMessage;
  std::string UniqueName;
  platform::TNotifyEvent OnDuplicate;

 private:
  void Duplicate();

  platform::HANDLE mutex_ = 0;
};
