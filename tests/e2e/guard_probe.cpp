// A small program that keeps to one instance and brings the first one forward: its window is
// titled by its argument; a second start finds the first instance's application window, ends,
// and asks it to come to the front.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "components/ComponentClasses.h"
#include "platform/core/vcl/Application.h"
#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Forms.h"
#include "platform/core/winapi/System.h"
#include "platform/linux/LinuxSystemQueries.h"
#include "platform/qt/QtBackend.h"

namespace {

class TFmProbe : public platform::TForm {
 public:
  explicit TFmProbe(platform::TComponent* owner) : TForm(owner) {}
  const platform::ComponentDesc* Description() const override {
    using S = std::string;
    // Built on the first call and kept for the program's life, so the returned pointer stays
    // valid. Component class and enum value are given by name.
    static const platform::ComponentDesc d{"TFmProbe",
                                           "FmProbe",
                                           {{"Left", std::int64_t{300}},
                                            {"Top", std::int64_t{200}},
                                            {"ClientWidth", std::int64_t{240}},
                                            {"ClientHeight", std::int64_t{120}}},
                                           {{"TSingleInstance",
                                             "SingleInstance1",
                                             {{"DupInstAction", platform::Ident{"diActivateFirst"}},
                                              {"UniqueName", S("QnGuardProbe")}},
                                             {}}}};
    return &d;
  }
};

// Null until main passes it to CreateForm, which must have set it before the caption is assigned.
TFmProbe* FmProbe = nullptr;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qn_guard_probe TITLE\n", stderr);
    return 2;
  }
  QApplication qt(argc, argv);
  // Keeps Qt from ending its event loop by itself when the last window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  // Built after QApplication; ownership of the queries passes to the backend, and of the backend
  // to the system.
  platform::System system(std::make_unique<platform::qt::QtBackend>(
      std::make_unique<platform::linux_services::LinuxSystemQueries>()));
  RegisterComponentClasses();
  {
    // The inner scope destroys the application before system.Finalize runs.
    platform::TApplication application;
    application.CreateForm(FmProbe);
    FmProbe->SetCaption(argv[1]);
    // Printed before Run, so it tells that the form was created, not that events are being
    // handled. The flush matters because stdout to a pipe is block-buffered.
    std::puts("running");
    std::fflush(stdout);
    application.Run();
  }
  system.Finalize();
  return 0;
}
