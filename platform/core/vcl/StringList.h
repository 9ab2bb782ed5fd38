/*
 * Keeps texts in the order they were added and checks the index on each read.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/runtime/Exceptions.h"
#include "platform/core/runtime/StrUtils.h"
#include "platform/core/vcl/Object.h"

namespace platform {

// An ordered list of texts.
class TStringList : public TObject {
 public:
  // Appends; gives the new entry's index.
  int Add(std::string s) {
    items_.push_back(std::move(s));
    return Count() - 1;
  }
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const {
    // Valid indexes run from 0 to Count() - 1: a list of two throws for 2, and an empty list
    // throws for any index.
    if (index < 0 || index >= Count()) {
      throw Exception(
          Format("リストのインデックスが範囲を超えています (%d)", {std::int64_t{index}}));
    }
    return items_[static_cast<std::size_t>(index)];
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::string> items_;
};

}  // namespace platform
