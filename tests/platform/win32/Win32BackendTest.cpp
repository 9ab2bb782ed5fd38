// The Windows backend and the run-time library's Windows side, on the real system calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

// Text outside ASCII, used both as content and in file and directory names.
const std::string kJapanese = "日本語のテキスト";

// Goes through char8_t so that the library decodes the bytes as UTF-8; on Windows a plain
// std::string is taken in the native narrow encoding and could name another file.
std::filesystem::path Utf8Path(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

TEST(Win32Text, UnicodeRoundTripsAndBadBytesBecomeReplacements) {
  EXPECT_EQ(Narrow(Widen(kJapanese + "\r\n")), kJapanese + "\r\n");
  // 0xFF cannot occur in UTF-8, so that one byte becomes one U+FFFD and the "a" before it stays.
  EXPECT_EQ(Widen("a\xff"), std::wstring(L"a\xFFFD"));
  EXPECT_EQ(Narrow(Widen("")), "");
  // Every code page holds these.
  EXPECT_EQ(NarrowToSystemCodePage(WidenFromSystemCodePage("plain text\r\n")), "plain text\r\n");
}

TEST(Win32Files, BytesAreWrittenUnchangedUnderAnyName) {
  qntest::TempDir dir;
  const std::string path = dir.Path() + "\\" + kJapanese + ".txt";
  FileDescriptor file = FileDescriptor::Open(path, O_WRONLY | O_CREAT | O_TRUNC);
  // Binary: a lone LF stays one byte, as the program writes its own CR LF.
  file.WriteAll("a\nb\r\n", 5);
  file.Close();
  EXPECT_TRUE(std::filesystem::exists(Utf8Path(path)));
  // The five bytes are a, LF, b, CR, LF; text mode would have put a CR before both LFs and made
  // seven.
  EXPECT_EQ(std::filesystem::file_size(Utf8Path(path)), 5u);
  EXPECT_EQ(qntest::ErrnoOf([&] { FileDescriptor::Open(dir.Path(), O_RDONLY); }), EISDIR);
  EXPECT_EQ(qntest::ErrnoOf([&] { FileDescriptor::Open(dir.Path() + "\\none\\x", O_RDONLY); }),
            ENOENT);
}

TEST(Win32Profile, TheSystemsFunctionsReadWhatTheyWrote) {
  qntest::TempDir dir;
  std::filesystem::create_directory(Utf8Path(dir.Path() + "\\" + kJapanese));
  const std::string ini = dir.Path() + "\\" + kJapanese + "\\q.ini";
  // Nothing has been written yet, so the default "7" comes back.
  EXPECT_EQ(ReadProfileValue("Ope", "File2", "7", 1024, ini), "7");
  ASSERT_TRUE(WriteProfileValue("Ope", "File2", "2", ini));
  ASSERT_TRUE(WriteProfileValue("Form", "Top", "-5", ini));
  // Section and key match whatever their case: File2 of Ope is found as FILE2 of ope.
  EXPECT_EQ(ReadProfileValue("ope", "FILE2", "", 1024, ini), "2");
  EXPECT_EQ(ReadProfileValue("Form", "Top", "", 1024, ini), "-5");
  // Left was never written, so this cuts the default: a size of 4 counts the terminating NUL and
  // leaves three characters.
  EXPECT_EQ(ReadProfileValue("Form", "Left", "123456", 4, ini), "123");
  std::ifstream in(Utf8Path(ini), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 16), "[Ope]\r\nFile2=2\r\n");
  // Cleared so that the EINVAL below can only come from this call.
  errno = 0;
  // A line break inside a value would end it and start a section [X] in the file, so the write
  // must be refused.
  EXPECT_FALSE(WriteProfileValue("Ope", "A", "1\r\n[X]", ini));
  EXPECT_EQ(errno, EINVAL);
}

// A system with the Windows backend installed for one test.
class Win32SystemTest : public ::testing::Test {
 protected:
  // backend_ is declared, and so initialized, before system_, whose initializer takes ownership of
  // that pointer; swapping the members would hand over an unset one.
  Win32SystemTest()
      : backend_(new Win32Backend(nullptr)), system_(std::unique_ptr<Backend>(backend_)) {}
  Win32Backend* backend_;  // owned by system_
  System system_;
};

TEST_F(Win32SystemTest, ASecondMutexOfTheNameFindsTheFirst) {
  const std::string name = "QuillnestTest" + std::to_string(::GetCurrentProcessId());
  EXPECT_EQ(backend_->OpenNamedMutex(name), 0u);
  // Starts out as the opposite of what the first call must report, so a flag left untouched would
  // be noticed.
  bool existed = true;
  const HANDLE first = backend_->CreateNamedMutex(name, existed);
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(existed);
  const HANDLE second = backend_->CreateNamedMutex(name, existed);
  EXPECT_TRUE(existed);
  const HANDLE opened = backend_->OpenNamedMutex(name);
  EXPECT_NE(opened, 0u);
  for (HANDLE h : {first, second, opened}) backend_->CloseNamedMutex(h);
  // A named mutex goes with its last handle, so 0 here shows that all three were closed.
  EXPECT_EQ(backend_->OpenNamedMutex(name), 0u);
}

// The caller must hold the clipboard open. Once SetClipboardData accepts the movable block, it
// belongs to the system, so it is not freed here.
void PutOnClipboard(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(::GlobalLock(memory), bytes, size);
  ::GlobalUnlock(memory);
  ::SetClipboardData(format, memory);
}

// What another program copies: text in one format, and the marks it adds.
struct Copy {
  const char* what;
  UINT format;
  std::string bytes;  // with its terminating NUL
  std::vector<const wchar_t*> marks;
};

TEST_F(Win32SystemTest, AnotherProgramsCopyReachesTheChainAndReadsAsItsAnsiBytes) {
  const std::wstring unicode = Widen(kJapanese + "\r\nzwei");
  const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\r\nzwei";  // 日本語 in code page 932
  const Copy copies[] = {
      {"an ANSI program's bytes, unchanged", CF_TEXT, sjis + '\0', {}},
      {"a Unicode copy, in the system's code page",
       CF_UNICODETEXT,
       std::string(reinterpret_cast<const char*>(unicode.c_str()),
                   (unicode.size() + 1) * sizeof(wchar_t)),
       {}},
      {"a copy marked for no monitor",
       CF_TEXT,
       "secret" + std::string(1, '\0'),
       {L"ExcludeClipboardContentFromMonitorProcessing"}},
      {"a copy marked for no viewer",
       CF_TEXT,
       "secret" + std::string(1, '\0'),
       {L"Clipboard Viewer Ignore"}},
  };
  // Row by row the answers to copies; nullopt means the backend must offer no text. The second row
  // depends on the machine's code page, the first does not.
  const std::optional<std::string> expected[] = {sjis, NarrowToSystemCodePage(unicode),
                                                 std::nullopt, std::nullopt};
  ForeignViewer viewer;
  viewer.Join();
  for (std::size_t i = 0; i < std::size(copies); ++i) {
    SCOPED_TRACE(copies[i].what);
    const int before = viewer.draws;
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    PutOnClipboard(copies[i].format, copies[i].bytes.data(), copies[i].bytes.size());
    for (const wchar_t* mark : copies[i].marks) {
      PutOnClipboard(::RegisterClipboardFormatW(mark), "", 1);
    }
    ::CloseClipboard();
    // The system tells its viewers.
    for (int wait = 0; wait < 50 && viewer.draws == before; ++wait) {
      // Viewers are told through window messages, so this thread must pump them; 50 rounds of 20
      // ms allow about a second.
      MSG msg;
      while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
      system_.ProcessPosted();
      if (viewer.draws == before) ::Sleep(20);
    }
    // Marked copies are announced as well; only their text is held back.
    EXPECT_EQ(viewer.draws, before + 1);
    EXPECT_EQ(backend_->ClipboardHasText(), expected[i].has_value());
    const ClipboardContents contents = backend_->ReadClipboard();
    EXPECT_EQ(contents.HasText(), expected[i].has_value());
    EXPECT_EQ(contents.text, expected[i].value_or(""));
  }
  viewer.Leave();
}

// A text past the cap reads as too large, with its length, and is not copied; one at the cap is
// read whole. Shown with a small cap: the system's holds half a gigabyte.
TEST_F(Win32SystemTest, ATextPastTheCapReadsAsTooLarge) {
  backend_->maxTextBytes = 8;
  for (const std::string text : {"12345678", "123456789"}) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    PutOnClipboard(CF_TEXT, text.c_str(), text.size() + 1);
    ::CloseClipboard();
    const ClipboardContents contents = backend_->ReadClipboard();
    if (text.size() > 8) {
      EXPECT_EQ(contents.state, ClipboardContents::State::TooLarge);
      EXPECT_EQ(contents.bytes, text.size());
    } else {
      EXPECT_EQ(contents.text, text);
    }
  }
}

}  // namespace
}  // namespace platform::win32
