/*
 * Runs OwnClipboardContents over a table of ownership flags and QMimeData objects. Data owned by
 * someone else must give no value at all, whereas our own data must give one even when it is
 * empty, an image or null. Text keeps its "\r\n" and ends at the first NUL.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <string>

#include "QtTestSupport.h"
#include "platform/qt/QtClipboardConnection.h"

namespace platform::qt::test {
namespace {

TEST(OwnClipboardTest, ReadsOwnTextFromQtAndLeavesOthersToX11) {
  App();
  QMimeData text;
  text.setText(QString::fromUtf8("日本語\r\nline"));
  QMimeData withNul;
  // The explicit length, 6 + 1 + 5 = 12, carries the NUL and "after" into the string; a plain
  // literal would stop at "before" and the case would prove nothing.
  withNul.setText(QString::fromUtf8(std::string("before\0after", 12)));
  QMimeData empty;
  empty.setText(QString());
  QMimeData image;
  image.setImageData(QImage(1, 1, QImage::Format_RGB32));
  struct Case {
    const char* name;
    bool owned;
    const QMimeData* data;
    std::optional<ClipboardContents::State> state;
    std::string text;
  };
  const Case cases[] = {
      {"someone else's", false, &text, std::nullopt, ""},
      {"own text", true, &text, ClipboardContents::State::Text, "日本語\r\nline"},
      {"own text with NUL", true, &withNul, ClipboardContents::State::Text, "before"},
      {"own empty text", true, &empty, ClipboardContents::State::Text, ""},
      {"own image", true, &image, ClipboardContents::State::NoText, ""},
      {"own, no data", true, nullptr, ClipboardContents::State::NoText, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ClipboardContents> contents = OwnClipboardContents(c.owned, c.data);
    ASSERT_EQ(contents.has_value(), c.state.has_value());
    if (!contents) continue;
    EXPECT_EQ(contents->state, *c.state);
    EXPECT_EQ(contents->text, c.text);
  }
}

}  // namespace
}  // namespace platform::qt::test
