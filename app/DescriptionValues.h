#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Graphics.h"
#include "platform/core/Streaming.h"

// Short spellings for the values of stored window descriptions.
namespace desc {

using Props = std::vector<std::pair<std::string, platform::PropValue>>;

inline platform::PropValue I(std::int64_t value) {
  return value;
}
inline platform::PropValue S(std::string value) {
  return value;
}
inline platform::PropValue B(bool value) {
  return value;
}
inline platform::PropValue Id(std::string name) {
  return platform::Ident{std::move(name)};
}
inline platform::PropValue On(std::string method) {
  return platform::Handler{std::move(method)};
}
inline platform::PropValue List(std::vector<std::string> items) {
  return items;
}

// The program's window font; `color` differs only on the red end button.
inline Props WindowFont(const char* color = "clWindowText") {
  return {{"Font.Charset", I(platform::SHIFTJIS_CHARSET)},
          {"Font.Color", Id(color)},
          {"Font.Height", I(-12)},
          {"Font.Name", S("ＭＳ Ｐゴシック")}};
}

// props followed by more.
inline Props With(Props props, const Props& more) {
  props.insert(props.end(), more.begin(), more.end());
  return props;
}

}  // namespace desc
