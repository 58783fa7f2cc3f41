// The report (unit 16) and the screen of an in-process test, captured while the object lives.
#pragma once

#include <string>
#include <vector>

#include "layout/units.h"
#include "tests/support/test_support.h"

namespace testing_support {

class ReportCapture {
 public:
  ReportCapture() {
    layout::reset_units();
    layout::capture_screen(&screen_);
    layout::connect(16, (dir_ / "QIRUT.LST").string());
  }
  ~ReportCapture() { finish(); }
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;
  // Closes the report and restores the units; later calls do nothing.
  void finish() {
    if (closed_) return;
    layout::close(16);
    layout::reset_units();
    closed_ = true;
  }
  // The report's records, without their CR LF.
  std::vector<std::string> records() {
    finish();
    const std::string text = read_file(dir_ / "QIRUT.LST");
    std::vector<std::string> recs;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t e = text.find("\r\n", at);
      if (e == std::string::npos) break;
      recs.push_back(text.substr(at, e - at));
      at = e + 2;
    }
    return recs;
  }
  // The report with records joined by '\n'.
  std::string report() {
    std::string s;
    for (auto& r : records()) s += r + "\n";
    return s;
  }
  const std::string& screen() const { return screen_; }

 private:
  ScratchDir dir_;
  std::string screen_;
  bool closed_ = false;
};

}  // namespace testing_support
