// Registrations a view makes while it renders (listeners, action handlers, tracked focus
// handles), kept per view so that a frame which reuses a cached view's tree registers them again
// without rendering the view. A view's log is replaced when it renders and dropped after a frame
// that does not show the view.
//
//   log.begin(view_id);  ...  log.record(entry);  ...  log.end();     // while the view renders
//   log.replay(view_id, [&](const Entry& e) { add(e); });             // reused in a later frame
//   log.end_frame();
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pelm::gui::internal {

template <class Entry>
class ViewLog {
 public:
  void begin(uint64_t view) {
    Log& l = logs_[view];
    l.entries.clear();
    l.frame = frame_;
    current_ = &l.entries;
  }
  void end() { current_ = nullptr; }
  void record(const Entry& e) {
    if (current_) current_->push_back(e);
  }
  template <class F>
  void replay(uint64_t view, F&& add) {
    auto it = logs_.find(view);
    if (it == logs_.end()) return;
    it->second.frame = frame_;
    for (const Entry& e : it->second.entries) add(e);
  }
  void end_frame() {
    current_ = nullptr;
    std::erase_if(logs_, [this](const auto& kv) { return kv.second.frame != frame_; });
    ++frame_;
  }

 private:
  struct Log {
    std::vector<Entry> entries;
    uint64_t frame = 0;
  };
  std::unordered_map<uint64_t, Log> logs_;
  std::vector<Entry>* current_ = nullptr;
  uint64_t frame_ = 0;
};

}  // namespace pelm::gui::internal
