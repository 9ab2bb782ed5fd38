// Captures against POSIX file-system limits: a nearly full disk (a file size limit) and named
// pipes. Windows has neither in this form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/app/QuillnestRun.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Captures at once on every text change (show-first off), same-name mode as given.
TFmMein& StartCapturing(QuillnestRun& run, int mode) {
  TFmMein& f = run.Start();
  f.cb1->SetChecked(false);
  f.RG1->SetItemIndex(mode);
  return f;
}

// A capture that fails on a nearly full disk leaves the file as it was, appending or
// overwriting, and says so; the next capture starts on a whole line.
TEST(Capture, AFailedCaptureLeavesTheFileAsItWas) {
  const std::string old = "first capture\r\nsecond\r\n";
  for (int mode : {1, 2}) {  // append, overwrite
    SCOPED_TRACE(mode);
    QuillnestRun run;
    StartCapturing(run, mode);
    const std::string path = run.CaptureFile();
    run.Put(path, old);
    {
      qntest::FileSizeLimit nearlyFull(old.size() + 8192);
      run.ClipText(std::string(112000, 'l') + "\nline");
    }
    ASSERT_EQ(run.sim().errorBoxes.size(), 1u);
    const std::string& message = run.sim().errorBoxes[0].message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
    EXPECT_NE(message.find("ファイルは元のままです"), std::string::npos) << message;
    const std::string left = run.Get(path);
    EXPECT_TRUE(left == old) << left.size() << " bytes, ending " << left.substr(left.size() - 8);
    EXPECT_EQ(qntest::Names(run.dir), (std::vector<std::string>{"quillnest.txt"}));

    run.ClipText("next capture");
    const std::string next = run.Get(path);
    EXPECT_TRUE(next == (mode == 1 ? old : "") + "next capture\r\n") << next.size() << " bytes";
  }
}

// A named pipe as capture file: a reader that stops reading cannot hold the program (the
// capture fails after a bounded wait, and the file cannot be said to be unchanged); appending
// to a pipe that is read works.
TEST(Capture, ANamedPipeCannotHoldTheProgram) {
  QuillnestRun run;
  StartCapturing(run, 2);
  const std::string path = run.CaptureFile();
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  run.ClipText(std::string(1 << 20, 'f'));
  ASSERT_EQ(run.sim().errorBoxes.size(), 1u);
  const std::string& message = run.sim().errorBoxes[0].message;
  EXPECT_NE(message.find(std::strerror(ETIMEDOUT)), std::string::npos) << message;
  EXPECT_EQ(message.find("ファイルは元のままです"), std::string::npos) << message;
  char drain[65536];
  while (::read(reader, drain, sizeof drain) > 0) {
  }

  FmMein->RG1->SetItemIndex(1);
  run.ClipText("to the pipe");
  EXPECT_EQ(run.sim().errorBoxes.size(), 1u);
  char got[64] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 13);
  EXPECT_EQ(std::string(got, 13), "to the pipe\r\n");
  ::close(reader);
}

}  // namespace
