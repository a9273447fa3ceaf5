// Test fixtures: pages written as Blueprint text, and a fake engine that records what it is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "doc/bl/parse.h"
#include "export/source/source.h"

namespace pelm::exporter::testing {

// "bp:v1\n---\n" + rows.
inline doc::Document page_of(const std::string& rows) {
  // EXPECT_TRUE records a failed parse without ending the test.
  auto page = doc::bl::parse("bp:v1\n---\n" + rows);
  EXPECT_TRUE(page.has_value());
  // A page that did not parse becomes an empty document, so the caller runs on instead of reading
  // an absent value.
  return page ? std::move(*page) : doc::Document{};
}

struct FakeLog {
  int started = 0;
  int applies = 0;
  std::vector<size_t> apply_sizes;
  std::vector<doc::delta::Delta> last_apply;
  std::vector<OffscreenRequest> requests;
};

// The engine keeps a bare pointer to the log, so the log must outlive it.
class FakeEngine final : public ExportEngine {
 public:
  FakeEngine(FakeLog* log, bool throws) : log_(log), throws_(throws) {}
  void apply(std::vector<doc::delta::Delta> deltas) override {
    ++log_->applies;
    log_->apply_sizes.push_back(deltas.size());
    log_->last_apply = std::move(deltas);
  }
  std::expected<Rgba, std::string> render_image(const OffscreenRequest& r) override {
    // Thrown before the request is recorded, so a failing call leaves requests unchanged.
    if (throws_) throw std::runtime_error("device lost");
    log_->requests.push_back(r);
    // Sizes round up: 101 at scale 0.5 gives 51.
    const uint32_t w = static_cast<uint32_t>(std::ceil(r.w * r.scale)),
                   h = static_cast<uint32_t>(std::ceil(r.h * r.scale));
    // Each byte is 255, so the picture is opaque white.
    return Rgba{std::vector<uint8_t>(size_t{w} * h * 4, 255), w, h};
  }
  std::vector<std::string> take_errors() override { return {"engine note"}; }

 private:
  FakeLog* log_;
  bool throws_;
};

}  // namespace pelm::exporter::testing
