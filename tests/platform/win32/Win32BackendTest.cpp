// The Windows backend and the run-time library's Windows side, on the real system calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/runtime/FileDescriptor.h"
#include "platform/core/runtime/ProfileStrings.h"
#include "platform/core/winapi/KernelApi.h"
#include "platform/core/winapi/System.h"
#include "platform/os/win32/Win32Text.h"
#include "platform/win32/Win32Backend.h"
#include "tests/components/ForeignViewer.h"
#include "tests/support/TestSupport.h"

// The system's headers last: their macros would rename the program's own constants.
#include <windows.h>

namespace platform::win32 {
namespace {

const std::string kJapanese = "日本語のテキスト";

std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

TEST(Win32Text, UnicodeRoundTripsAndBadBytesBecomeReplacements) {
  EXPECT_EQ(Narrow(Widen(kJapanese + "\r\n")), kJapanese + "\r\n");
  EXPECT_EQ(Widen("a\xff"), std::wstring(L"a\xFFFD"));
  EXPECT_EQ(Narrow(Widen("")), "");
}

TEST(Win32Files, BytesAreWrittenUnchangedUnderAnyName) {
  qntest::TempDir dir;
  const std::string path = dir.Path() + "\\" + kJapanese + ".txt";
  FileDescriptor file = FileDescriptor::Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  // Binary: a lone LF stays one byte, as the program writes its own CR LF.
  file.WriteAll("a\nb\r\n", 5);
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(Utf8Path(path)));
  EXPECT_EQ(std::filesystem::file_size(Utf8Path(path)), 5u);
  EXPECT_EQ(qntest::ErrnoOf([&] { FileDescriptor::Open(dir.Path(), O_RDONLY); }), EISDIR);
  EXPECT_EQ(qntest::ErrnoOf([&] { FileDescriptor::Open(dir.Path() + "\\none\\x", O_RDONLY); }),
            ENOENT);
}

TEST(Win32Profile, TheSystemsFunctionsReadWhatTheyWrote) {
  qntest::TempDir dir;
  std::filesystem::create_directory(Utf8Path(dir.Path() + "\\" + kJapanese));
  const std::string ini = dir.Path() + "\\" + kJapanese + "\\q.ini";
  EXPECT_EQ(ReadProfileValue("Ope", "File2", "7", 1024, ini), "7");
  ASSERT_TRUE(WriteProfileValue("Ope", "File2", "2", ini));
  ASSERT_TRUE(WriteProfileValue("Form", "Top", "-5", ini));
  EXPECT_EQ(ReadProfileValue("ope", "FILE2", "", 1024, ini), "2");
  EXPECT_EQ(ReadProfileValue("Form", "Top", "", 1024, ini), "-5");
  EXPECT_EQ(ReadProfileValue("Form", "Left", "123456", 4, ini), "123");
  std::ifstream in(Utf8Path(ini), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 16), "[Ope]\r\nFile2=2\r\n");
  errno = 0;
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "1\r\n[X]", ini));
  EXPECT_EQ(errno, EINVAL);
}

// A system with the Windows backend installed for one test.
class Win32SystemTest : public ::testing::Test {
 protected:
  Win32SystemTest()
      : backend_(new Win32Backend(nullptr)), system_(std::unique_ptr<Backend>(backend_)) {}
  Win32Backend* backend_;  // owned by system_
  System system_;
};

TEST_F(Win32SystemTest, ASecondMutexOfTheNameFindsTheFirst) {
  const std::string name = "QuillnestTest" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(backend_->OpenNamedMutex(name), 0u);
  bool existed = true;
  const HANDLE first = backend_->CreateNamedMutex(name, existed);
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(existed);
  const HANDLE second = backend_->CreateNamedMutex(name, existed);
  EXPECT_TRUE(existed);
  const HANDLE opened = backend_->OpenNamedMutex(name);
  EXPECT_NE(opened, 0u);
  for (HANDLE h : {first, second, opened}) backend_->CloseNamedMutex(h);
  EXPECT_EQ(backend_->OpenNamedMutex(name), 0u);
}

TEST_F(Win32SystemTest, AnotherProgramsCopyReachesTheChainAsUtf8) {
  ForeignViewer viewer;
  viewer.Join();
  // Another program puts text on the clipboard: the system tells its viewers.
  const std::wstring text = Widen(kJapanese + "\r\nzwei");
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* data = static_cast<wchar_t*>(::GlobalLock(memory));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, data);
  ::GlobalUnlock(memory);
  ::SetClipboardData(CF_UNICODETEXT, memory);
  ::CloseClipboard();
  for (int i = 0; i < 50 && viewer.draws == 0; ++i) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    system_.ProcessPosted();
    if (viewer.draws == 0) ::Sleep(20);
  }
  EXPECT_EQ(viewer.draws, 1);
  EXPECT_TRUE(backend_->ClipboardHasText());
  const ClipboardContents contents = backend_->ReadClipboard();
  ASSERT_TRUE(contents.HasText());
  EXPECT_EQ(contents.text, kJapanese + "\r\nzwei");
  viewer.Leave();
}

}  // namespace
}  // namespace platform::win32
