#include "linelist/LineArena.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/core/runtime/Exceptions.h"

namespace {
constexpr std::size_t kMinimumSlots = 256;
constexpr std::size_t kMinimumBytes = 4096;
// A guess at the lines of a text, for the first room of the checkpoints.
constexpr std::size_t kTextBytesPerLine = 28;

std::size_t Grown(std::size_t current, std::size_t needed, std::size_t minimum) {
  return std::max({needed, current + current / 2, minimum});
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;

// The high bit of each byte of `word` that is a NUL, LF or CR, exactly: no carry crosses from
// one byte into the next, so the flags hold in either byte order.
std::uint64_t LineEndBits(std::uint64_t word) {
  auto zeroBytes = [](std::uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
  return zeroBytes(word) | zeroBytes(word ^ (kOnes * '\n')) | zeroBytes(word ^ (kOnes * '\r'));
}

// The position in memory order of the first byte flagged in `bits`.
std::size_t FirstFlaggedByte(std::uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(bits)) / 8;
  }
}

bool IsLineEnd(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte <= '\r' && ((1U << '\0' | 1U << '\n' | 1U << '\r') >> byte & 1U) != 0;
}

// The first NUL, LF or CR in [from, end), or end; sixteen bytes at a time where the processor
// compares them at once, else eight.
[[gnu::always_inline]] inline const char* FindLineEndAfterFirst(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end - from >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, nul), _mm_cmpeq_epi8(bytes, lf)),
                     _mm_cmpeq_epi8(bytes, cr));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return from + std::countr_zero(static_cast<unsigned>(mask));
    from += 16;
  }
#endif
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if (std::uint64_t bits = LineEndBits(word); bits != 0) return from + FirstFlaggedByte(bits);
    from += 8;
  }
  while (from != end && !IsLineEnd(*from)) ++from;
  return from;
}

// An empty line is told at once, without setting up the wide comparison.
[[gnu::always_inline]] inline const char* FindLineEnd(const char* from, const char* end) {
  if (from == end || IsLineEnd(*from)) return from;
  return FindLineEndAfterFirst(from + 1, end);
}

// Copies a line of `length` bytes followed by CR LF to `out`. Short lines move as one 16-byte
// word where both sides have that much room; the bytes beyond the line are overwritten next.
inline void CopyLineCrLf(char* out, std::size_t outRoom, const char* line, std::size_t length,
                         std::size_t lineRoom) {
  if (length <= 16 && outRoom >= 16 && lineRoom >= 16) {
    std::memcpy(out, line, 16);
  } else if (length > 0) {
    std::memcpy(out, line, length);
  }
  out[length] = '\r';
  out[length + 1] = '\n';
}

// Which of 64 bytes are LF, CR and NUL: bit i for the byte at p[i].
struct LineEndMasks {
  std::uint64_t lf;
  std::uint64_t cr;
  std::uint64_t nul;
};

[[gnu::always_inline]] inline LineEndMasks MasksOf64(const char* p) {
  LineEndMasks masks{0, 0, 0};
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  for (std::size_t i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    auto bits = [&](__m128i match) {
      return std::uint64_t{
                 static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, match)))}
             << (16 * i);
    };
    masks.lf |= bits(lf);
    masks.cr |= bits(cr);
    masks.nul |= bits(nul);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == '\n') masks.lf |= bit;
    if (p[i] == '\r') masks.cr |= bit;
    if (p[i] == '\0') masks.nul |= bit;
  }
#endif
  return masks;
}

// The line ends among the 64 bytes from `block` (fewer at the text's end): a CR, or an LF that
// no CR precedes (afterCr: the block before ended in a CR). Bits at and after the first NUL or
// the text's end are left out; `stop` marks those.
struct BlockLineEnds {
  std::uint64_t ends;
  std::uint64_t stop;
  std::uint64_t endsInCr;  // 1 when the block's last byte is a CR
};

[[gnu::always_inline]] inline BlockLineEnds ScanBlock(const char* data, std::size_t block,
                                                      std::size_t textEnd, std::uint64_t afterCr) {
  const std::size_t available = textEnd - block;
  LineEndMasks masks;
  std::uint64_t stop;
  if (available >= 64) {
    masks = MasksOf64(data + block);
    stop = masks.nul;
  } else {
    char tail[64];
    std::memset(tail, 'x', sizeof tail);
    std::memcpy(tail, data + block, available);
    masks = MasksOf64(tail);
    stop = masks.nul | (~std::uint64_t{0} << available);
  }
  const std::uint64_t before = stop == 0 ? ~std::uint64_t{0} : (stop & (0 - stop)) - 1;
  const std::uint64_t cr = masks.cr & before;
  return {cr | (masks.lf & before & ~((cr << 1) | afterCr)), stop, masks.cr >> 63};
}

// Allocation failures of the standard containers surface as the platform's out-of-memory error.
template <typename Body>
void TranslatingMemoryFailure(Body body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory();
  } catch (const std::length_error&) {
    throw platform::EOutOfMemory();
  }
}
}  // namespace

void LineArena::AppendSlowly(std::string_view line) {
  if (verbatim_) {
    // The line may be a view of a verbatim line, which making the lines compact moves.
    const char* base = bytes_.data();
    std::less_equal<const char*> notAfter;
    if (notAfter(base, line.data()) && notAfter(line.data(), base + bytes_.size())) {
      const std::string own(line);
      MakeCompact();
      Append(own);
      return;
    }
    MakeCompact();
  }
  if (count_ == slotCapacity_) GrowSlotsForOneMore();
  if (!wide_ && line.size() > narrowLimit_ - used_) Widen();
  if (line.size() > bytes_.capacity() - used_) {
    // The line may be a view of this very store, which moves when it grows.
    const char* base = bytes_.data();
    std::less_equal<const char*> notAfter;
    bool inside = notAfter(base, line.data()) && notAfter(line.data(), base + used_);
    std::size_t offset = inside ? static_cast<std::size_t>(line.data() - base) : 0;
    ReserveBytes(Grown(bytes_.capacity(), used_ + line.size(), kMinimumBytes));
    if (inside) line = {bytes_.data() + offset, line.size()};
  }
  Append(line);
}

void LineArena::AppendEmpty(std::size_t lines) {
  if (lines == 0) return;
  MakeCompact();
  GrowSlots(count_ + lines);
  for (std::size_t i = 0; i < lines; ++i) SetEnd(count_ + i, used_);
  count_ += lines;
}

void LineArena::Truncate(std::size_t lines) {
  if (lines >= Count()) return;
  if (lines <= count_) {
    DropVerbatim();
  } else {
    MakeCompact();
  }
  if (lines >= count_) return;
  count_ = lines;
  used_ = lines == 0 ? 0 : EndOf(lines - 1);
  bytes_.resize(used_);
}

void LineArena::StartSplit(std::string text) {
  MakeCompact();
  TranslatingMemoryFailure([&] {
    checkpoints_.reserve(text.size() / kTextBytesPerLine / kCheckpointEvery + 1);
    if (used_ == 0) {
      bytes_ = std::move(text);
    } else {
      ReserveBytes(used_ + text.size());
      bytes_ += text;
    }
  });
  verbatim_ = true;
  splitting_ = true;
  ++generation_;
  verbatimEnd_ = bytes_.size();
  splitNext_ = used_;
}

// The text is read 64 bytes at a time as masks of its LF, CR and NUL bytes, and the line ends
// are taken from the masks: a CR, or an LF that does not follow a CR. The string's own NUL after
// its last byte stands for the end of the text.
LineArena::SplitResult LineArena::SplitLines(unsigned generation, std::size_t most) {
  if (!splitting_ || generation != generation_) return {0, Split::Stopped};
  // Room for the checkpoints first, so that nothing is split that cannot be kept.
  const std::size_t needed = (verbatimCount_ + most) / kCheckpointEvery + 1;
  if (needed > checkpoints_.capacity()) {
    TranslatingMemoryFailure([&] {
      checkpoints_.reserve(std::max(needed, checkpoints_.capacity() + checkpoints_.capacity() / 2));
    });
  }
  const char* const data = bytes_.data();
  const std::size_t textEnd = verbatimEnd_;
  std::size_t begin = splitNext_;  // of the current line, not split yet
  std::size_t index = verbatimCount_;
  std::size_t split = 0;
  std::size_t bytes = 0;
  std::size_t lastBegin = begin;
  std::size_t lastEnd = begin;
  auto finish = [&](Split state) {
    cursor_ = {index - 1, lastBegin, lastEnd};
    lastLineEnd_ = lastEnd;
    verbatimCount_ = index;
    verbatimBytes_ += bytes;
    splitNext_ = begin;
    return SplitResult{split, state};
  };
  // One line, from `begin` to the line end at `end`.
  auto take = [&](std::size_t end) {
    bytes += end - begin;
    lastBegin = begin;
    lastEnd = end;
    ++index;
    ++split;
  };
  if (index % kCheckpointEvery == 0) checkpoints_.push_back(begin);
  std::uint64_t afterCr = 0;  // the block before ended in a CR
  for (std::size_t block = begin;; block += 64) {
    const BlockLineEnds scan = ScanBlock(data, block, textEnd, afterCr);
    const std::uint64_t stop = scan.stop;
    std::uint64_t ends = scan.ends;
    while (ends != 0) {
      const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      take(end);
      // A CR LF is one line end; the string's NUL after the text ends it as well.
      begin = end + 1;
      begin += static_cast<std::size_t>((data[end] == '\r') & (data[begin] == '\n'));
      if (data[begin] == '\0') return finish(Split::Last);
      if (split == most) return finish(Split::More);
      if (index % kCheckpointEvery == 0) checkpoints_.push_back(begin);
    }
    if (stop != 0) {
      take(block + static_cast<std::size_t>(std::countr_zero(stop)));
      return finish(Split::Last);
    }
    afterCr = scan.endsInCr;
  }
}

std::size_t LineArena::JoinLines(std::size_t first, char* out, std::size_t room,
                                 std::size_t& used) const noexcept {
  used = 0;
  std::size_t index = first;
  const std::size_t count = Count();
  // The compact lines, then the verbatim ones found one after another from the first.
  for (; index < count_ && index < count; ++index) {
    const std::string_view line = Line(index);
    if (line.size() + 2 > room - used) return index - first;
    std::memcpy(out + used, line.data(), line.size());
    used += line.size();
    out[used++] = '\r';
    out[used++] = '\n';
  }
  if (index >= count) return index - first;
  // The verbatim lines, their ends found 64 bytes at a time as in SplitLines.
  const char* const data = bytes_.data();
  const std::size_t textEnd = verbatimEnd_;
  std::size_t begin = static_cast<std::size_t>(Line(index).data() - data);
  std::size_t lastBegin = 0;
  std::size_t lastEnd = 0;
  const std::size_t firstVerbatim = index;
  // Copies the line from `begin` to `end`; false when it does not fit.
  auto copy = [&](std::size_t end) {
    const std::size_t length = end - begin;
    if (length + 2 > room - used) return false;
    CopyLineCrLf(out + used, room - used, data + begin, length, textEnd - begin);
    used += length + 2;
    lastBegin = begin;
    lastEnd = end;
    ++index;
    return true;
  };
  std::uint64_t afterCr = 0;
  for (std::size_t block = begin; index < count; block += 64) {
    const BlockLineEnds scan = ScanBlock(data, block, textEnd, afterCr);
    const std::uint64_t stop = scan.stop;
    std::uint64_t ends = scan.ends;
    bool full = false;
    while (ends != 0 && index < count) {
      const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      if (!copy(end)) {
        full = true;
        break;
      }
      begin = end + 1;
      begin += static_cast<std::size_t>((data[end] == '\r') & (data[begin] == '\n'));
    }
    if (full || index == count) break;
    if (stop != 0) {
      copy(block + static_cast<std::size_t>(std::countr_zero(stop)));
      break;
    }
    afterCr = scan.endsInCr;
  }
  // The next batch goes on from here at once.
  if (index > firstVerbatim) cursor_ = {index - 1 - count_, lastBegin, lastEnd};
  return index - first;
}

void LineArena::EndSplit() noexcept {
  if (!splitting_) return;
  splitting_ = false;
  if (verbatimCount_ == 0) {
    DropVerbatim();
    return;
  }
  // What follows the last line (its line end, or the rest after a NUL) is never read again.
  const std::size_t textSize = bytes_.size() - used_;
  const std::size_t lastEnd = lastLineEnd_;
  verbatimEnd_ = lastEnd;
  bytes_.resize(lastEnd);
  // A text that ended early (at a NUL) would otherwise keep all of its memory.
  if (lastEnd - used_ < textSize / 2) {
    try {
      bytes_.shrink_to_fit();
    } catch (...) {
      // Keeping the larger block is harmless.
    }
  }
  try {
    checkpoints_.shrink_to_fit();
  } catch (...) {
    // As above.
  }
}

std::string_view LineArena::VerbatimLine(std::size_t index) const noexcept {
  const Cursor at = cursor_;
  std::size_t begin;
  if (index == at.index) {
    return {bytes_.data() + at.begin, at.end - at.begin};
  } else if (at.index != SIZE_MAX && index == at.index + 1) {
    begin = NextLineFrom(at.end);
  } else {
    begin = checkpoints_[index / kCheckpointEvery];
    for (std::size_t i = index % kCheckpointEvery; i > 0; --i) {
      begin = NextLineFrom(LineEndFrom(begin));
    }
  }
  const std::size_t end = LineEndFrom(begin);
  cursor_ = {index, begin, end};
  return {bytes_.data() + begin, end - begin};
}

std::size_t LineArena::LineEndFrom(std::size_t begin) const noexcept {
  const char* data = bytes_.data();
  return static_cast<std::size_t>(FindLineEnd(data + begin, data + verbatimEnd_) - data);
}

std::size_t LineArena::NextLineFrom(std::size_t end) const noexcept {
  if (end != verbatimEnd_ && bytes_[end] == '\r') ++end;
  if (end != verbatimEnd_ && bytes_[end] == '\n') ++end;
  return end;
}

void LineArena::MakeCompact() {
  if (!verbatim_) return;
  const std::size_t lines = verbatimCount_;
  // Room first, so that a failure leaves the verbatim lines as they are.
  if (count_ + lines > slotCapacity_) ResizeSlots(count_ + lines);
  if (!wide_ && verbatimBytes_ > narrowLimit_ - used_) Widen();
  // Moved down in order: a line never lands beyond where it was read from.
  char* data = bytes_.data();
  std::size_t begin = lines > 0 ? checkpoints_[0] : 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t end = LineEndFrom(begin);
    std::memmove(data + used_, data + begin, end - begin);
    used_ += end - begin;
    SetEnd(count_++, used_);
    begin = NextLineFrom(end);
  }
  DropVerbatim();
}

void LineArena::DropVerbatim() noexcept {
  if (!verbatim_) return;
  verbatim_ = false;
  splitting_ = false;
  ++generation_;
  bytes_.resize(used_);
  verbatimEnd_ = 0;
  verbatimCount_ = 0;
  verbatimBytes_ = 0;
  std::vector<std::size_t>().swap(checkpoints_);
  cursor_ = Cursor{};
}

void LineArena::GrowSlots(std::size_t lines) {
  if (verbatim_ || lines <= slotCapacity_) return;
  ResizeSlots(slotCapacity_ == 0 ? lines : Grown(slotCapacity_, lines, kMinimumSlots));
}

void LineArena::GrowSlotsForOneMore() {
  ResizeSlots(Grown(slotCapacity_, count_ + 1, kMinimumSlots));
}

void LineArena::Shrink(std::size_t lines) {
  lines = verbatim_ ? count_ : std::max(lines, count_);
  if (lines < slotCapacity_) ResizeSlots(lines);
}

void LineArena::ReserveBytesHint(std::size_t bytes) noexcept {
  try {
    ReserveBytes(bytes);
  } catch (const platform::EOutOfMemory&) {
    // Growing line by line still works, in smaller steps.
  }
}

void LineArena::Release() noexcept {
  DropVerbatim();
  std::string().swap(bytes_);
  used_ = 0;
  slots_.Release();
  wide_ = false;
  count_ = slotCapacity_ = 0;
}

void LineArena::ResizeSlots(std::size_t lines) {
  slots_.Resize(lines * SlotSize());
  slotCapacity_ = lines;
}

// Once the lines pass 4 GiB, every offset moves to 8 bytes, converted in place from the last,
// so that no offset is overwritten before it is read.
void LineArena::Widen() {
  slots_.Resize(slotCapacity_ * 8);
  wide_ = true;
  for (std::size_t i = count_; i-- > 0;) {
    std::uint32_t narrow;
    std::memcpy(&narrow, slots_.Data() + i * sizeof narrow, sizeof narrow);
    SetEnd(i, narrow);
  }
}

// A new block is advised for large pages before anything is copied into it, which the
// standard string's own growth would not allow.
void LineArena::ReserveBytes(std::size_t bytes) {
  if (bytes <= bytes_.capacity()) return;
  try {
    std::string grown;
    grown.reserve(platform::LargePageCapacity(bytes));
    platform::AdviseLargePages(grown.data(), grown.capacity());
    grown.append(bytes_);
    bytes_.swap(grown);
  } catch (const std::bad_alloc&) {
    throw platform::EOutOfMemory();
  } catch (const std::length_error&) {
    throw platform::EOutOfMemory();
  }
}
