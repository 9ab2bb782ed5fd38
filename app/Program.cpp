/*
 * Runs the program in nested lifetimes: the platform system outlives the application, and the
 * pictures and component classes are registered before the window that needs them is created.
 */
#include "app/Program.h"

#include <exception>

#include "app/Pictures.h"
#include "app/UnMein.h"
#include "components/ComponentClasses.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/winapi/System.h"
#include "sysinfo/SysInfoClass.h"

int QuillnestMain(std::unique_ptr<platform::Backend> backend) {
  platform::System system(std::move(backend));
  RegisterQuillnestPictures();
  RegisterComponentClasses();
  RegisterSysInfoClass();
  int exitCode = 0;
  {
    platform::TApplication application;
    try {
      application.Initialize();
      application.CreateForm(FmMein);
      application.Run();
      exitCode = application.ExitCode;
    } catch (const std::exception& error) {
      system.ShowException(error);
      exitCode = 1;
    }
  }  // the application destroys the main window, which writes the settings
  // Has to follow the inner scope, because writing the settings still asks the system for the
  // settings folder.
  system.Finalize();
  return exitCode;
}
