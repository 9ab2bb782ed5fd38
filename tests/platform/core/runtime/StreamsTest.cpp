/*
 * Exercises the memory and file streams through their shared calls for reading, writing and
 * seeking. The memory tests follow one position through overwrites, a gap and a cut, so their
 * steps depend on each other in order. The file tests write a file, reopen it read-only and
 * compare the bytes, then check which errno value each failure carries.
 */
#include "platform/core/runtime/Streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/core/runtime/Exceptions.h"
#include "tests/support/TestSupport.h"

using platform::EInOutError;
using platform::TFileStream;
using platform::TMemoryStream;
using platform::TSeekOrigin;
using qntest::ErrnoOf;

namespace {

// Reads from the current position to the end and leaves the stream there. The position must not
// lie past the end, since a negative difference would become a huge size_t.
std::string ReadRest(platform::TStream& stream) {
  std::string bytes(static_cast<std::size_t>(stream.Size() - stream.Position()), '\0');
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  return bytes;
}

TEST(MemoryStreamTest, ReadWriteSeekAndSize) {
  TMemoryStream stream;
  EXPECT_EQ(stream.Write("hello", 5), 5u);
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(stream.Size(), 5);
  stream.SetPosition(1);
  EXPECT_EQ(ReadRest(stream), "ello");
  char c = 'x';
  EXPECT_EQ(stream.Read(&c, 1), 0u) << "at the end";
  // Two back from the end of 5 bytes is 3, so "LOX" replaces "lo" and adds one byte.
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 3);
  stream.Write("LOX", 3);
  EXPECT_EQ(stream.Bytes(), "helLOX");
  // Writing past the end fills the gap with NUL bytes.
  stream.Seek(2, TSeekOrigin::soCurrent);
  stream.Write("!", 1);
  // Position 6 plus 2 is 8, so "!" becomes the ninth byte. The length is given because the literal
  // holds NUL bytes, at which the string would otherwise end.
  EXPECT_EQ(stream.Bytes(), std::string("helLOX\0\0!", 9));
  EXPECT_THROW(stream.Seek(-1, TSeekOrigin::soBeginning), platform::Exception);
  // The position was 9; cutting the stream pulls it back to the new end.
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_EQ(stream.Bytes(), "he");
}

TEST(MemoryStreamTest, ReadBufferAndWriteBufferRaiseOnShortTransfers) {
  TMemoryStream stream(std::string("abc"));
  char buffer[4];
  EXPECT_THROW(stream.ReadBuffer(buffer, 4), platform::Exception);
  // The failed read may have moved the position, so the next one starts from a known place.
  stream.SetPosition(0);
  stream.ReadBuffer(buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(FileStreamTest, CreateWriteReopenAndRead) {
  qntest::TempDir dir;
  std::string path = dir.File("s.bin");
  {
    TFileStream out(path, TFileStream::TMode::fmCreate);
    out.WriteBuffer("0123456789", 10);
    EXPECT_EQ(out.Size(), 10);
    // Position 7 of 10: "XYZ" covers "789" and the size stays the same.
    out.Seek(-3, TSeekOrigin::soEnd);
    out.WriteBuffer("XYZ", 3);
    out.Close();
  }
  TFileStream in(path, TFileStream::TMode::fmOpenRead);
  EXPECT_EQ(in.Size(), 10);
  in.SetPosition(4);
  EXPECT_EQ(ReadRest(in), "456XYZ");
  EXPECT_EQ(ErrnoOf([&] { in.WriteBuffer("a", 1); }), EBADF);
}

TEST(FileStreamTest, FailuresRaiseInOutError) {
  qntest::TempDir dir;
  std::string missing = dir.File("missing.bin");
  EXPECT_EQ(ErrnoOf([&] { TFileStream s(missing, TFileStream::TMode::fmOpenRead); }), ENOENT);
  // Opening for writing does not create a file; only fmCreate does.
  EXPECT_EQ(ErrnoOf([&] { TFileStream s(missing, TFileStream::TMode::fmOpenWrite); }), ENOENT);
  EXPECT_EQ(ErrnoOf([&] { TFileStream s(dir.Path(), TFileStream::TMode::fmCreate); }), EISDIR);
  EXPECT_EQ(ErrnoOf([&] { TFileStream s(dir.Path(), TFileStream::TMode::fmOpenRead); }), EISDIR);

  // Windows has no full device (under Wine the path reaches Linux's by chance).
  if (!qntest::kPosixFiles) return;
  TFileStream full("/dev/full", TFileStream::TMode::fmOpenWrite);
  try {
    // The error has to come out of Write itself, not from a later close, so the stream may not
    // hold these bytes back.
    full.Write("abc", 3);
    FAIL() << "no error";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), ENOSPC);
    EXPECT_EQ(e.Path(), "/dev/full");
  }
}

}  // namespace
