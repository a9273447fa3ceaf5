// The renderer's warning set: each sentence once, drained in ascending byte order.
//
//   Warnings w;
//   w.insert("glass fills are not rendered: skipped");
//   std::vector<std::string> all = w.take();   // sorted, set left empty
#pragma once

#include <set>
#include <string>
#include <vector>

namespace pelm::soft {

class Warnings {
 public:
  void insert(std::string text) { set_.insert(std::move(text)); }
  bool contains(const std::string& text) const { return set_.contains(text); }
  std::vector<std::string> take() {
    std::vector<std::string> out(std::make_move_iterator(set_.begin()), std::make_move_iterator(set_.end()));
    set_.clear();
    return out;
  }

 private:
  std::set<std::string> set_;
};

}  // namespace pelm::soft
