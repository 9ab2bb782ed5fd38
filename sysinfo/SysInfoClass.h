#pragma once

#include <string>

#include "platform/core/vcl/Forms.h"
#include "sysinfo/SysInfo.h"

// Makes TSysInfo known to stored descriptions, with its published properties in declared
// order.
void RegisterSysInfoClass();

// Names a form's memory-refresh handler for its stored description (OnMemoryRefresh), as
// RegisterMethod does for plain handlers. The name is forgotten with the form.
void RegisterMemoryRefreshMethod(platform::TForm& form, std::string name,
                                 TMemoryRefreshEvent method);
