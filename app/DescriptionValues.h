#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/vcl/Descriptions.h"
#include "platform/core/vcl/Graphics.h"

// Short spellings for the values of stored window descriptions.
namespace desc {

using Props = std::vector<std::pair<std::string, platform::PropValue>>;

inline platform::PropValue Int(std::int64_t value) {
  return value;
}
inline platform::PropValue Text(std::string value) {
  return value;
}
inline platform::PropValue Bool(bool value) {
  return value;
}
inline platform::PropValue Ident(std::string name) {
  return platform::Ident{std::move(name)};
}
inline platform::PropValue Handler(std::string method) {
  return platform::Handler{std::move(method)};
}
inline platform::PropValue Items(std::vector<std::string> items) {
  return items;
}

// The program's window font; `color` differs only on the red end button.
inline Props WindowFont(const char* color = "clWindowText") {
  return {{"Font.Charset", Int(platform::SHIFTJIS_CHARSET)},
          {"Font.Color", Ident(color)},
          {"Font.Height", Int(-12)},
          {"Font.Name", Text("ＭＳ Ｐゴシック")}};
}

// props followed by more.
inline Props With(Props props, const Props& more) {
  props.insert(props.end(), more.begin(), more.end());
  return props;
}

}  // namespace desc
