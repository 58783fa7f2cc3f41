// The unit table: files with CR LF records, the keyboard, the screen's carriage control, pause and stop.
#include "layout/units.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace layout {
namespace {

struct FileUnit {
  int unit = 0;
  std::string name;
  std::FILE* f = nullptr;
  bool wrote = false;
  bool last_was_write = false;
  long records = 0;
  std::string line;     // the record read last
  bool failed = false;  // a write fault was reported; closing the file adds no second message
  // In memory instead of a file: records read from `text`, records written appended to `sink` (or
  // dropped when there is none).
  bool in_memory = false;
  std::string text;
  std::size_t pos = 0;
  std::string* sink = nullptr;
};

struct Devices {
  std::array<FileUnit, kMaxUnits> files{};
  int nfiles = 0;
  std::string* screen_sink = nullptr;
  bool screen_open = false;  // a screen line not yet ended
  bool fed = false;          // keyboard taken from `feed` instead of standard input
  bool fed_typed = false;    // the feed stands for an operator at a terminal
  std::string feed;
  std::size_t feed_pos = 0;
  long keyboard_records = 0;
  std::string keyboard_line;
  std::function<void(const std::string&)> runner;
  InputError error;
  std::string failure;  // the sentence the run stopped with
};

// No card deck or reply has records this long; a longer one (a binary file, a device that never
// ends a line) cannot be read rather than filling the memory.
constexpr std::size_t kMaxRecord = 1 << 16;

// One unit table per thread: a thread's run has its own files, screen sink and keyboard feed.
Devices& dev() {
  thread_local Devices d;
  return d;
}

FileUnit* find(int unit) {
  auto& d = dev();
  for (int k = 0; k < d.nfiles; ++k)
    if (d.files[k].unit == unit) return &d.files[k];
  return nullptr;
}

void screen_bytes(std::string_view s) {
  auto& d = dev();
  if (s.empty()) return;
  if (d.screen_sink) {
    d.screen_sink->append(s);
  } else {
    ::fwrite_unlocked(s.data(), 1, s.size(), stdout);
  }
}

void flush_screen() {
  if (!dev().screen_sink) std::fflush(stdout);
}

// One line from the keyboard without its line end; false at the end of the input.
bool keyboard_line(std::string& out) {
  auto& d = dev();
  flush_screen();
  out.clear();
  if (d.fed) {
    if (d.feed_pos >= d.feed.size()) return false;
    const std::size_t nl = d.feed.find('\n', d.feed_pos);
    const std::size_t end = nl == std::string::npos ? d.feed.size() : nl;
    out.assign(d.feed, d.feed_pos, end - d.feed_pos);
    d.feed_pos = nl == std::string::npos ? d.feed.size() : nl + 1;
  } else {
    int c;
    bool any = false;
    while ((c = ::getc_unlocked(stdin)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (out.size() >= kMaxRecord) return false;
      out += static_cast<char>(c);
    }
    if (!any) return false;
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// Ends the connection: the file is cut after the last record written. False when it could not be written.
bool finish_file(FileUnit& u) {
  bool ok = true;
  if (u.f) {
    if (u.wrote) {
      ok = std::fflush(u.f) == 0;
      const long end = std::ftell(u.f);
      if (ok && end >= 0) ok = ::ftruncate(::fileno(u.f), end) == 0;
    }
    ok = std::fclose(u.f) == 0 && ok;
  }
  u.f = nullptr;
  return ok;
}

void remove_unit(int unit) {
  auto& d = dev();
  for (int k = 0; k < d.nfiles; ++k) {
    if (d.files[k].unit != unit) continue;
    for (int j = k; j + 1 < d.nfiles; ++j) d.files[j] = std::move(d.files[j + 1]);
    d.files[--d.nfiles] = FileUnit{};
    return;
  }
}

// The next record of a unit in memory, as a file's would be read: LF or CR LF ends it.
int memory_record(FileUnit& u, std::string_view& record) {
  if (u.pos >= u.text.size()) return -1;
  const std::size_t nl = u.text.find('\n', u.pos);
  const std::size_t end = nl == std::string::npos ? u.text.size() : nl;
  if (end - u.pos > kMaxRecord) return 1;
  u.line.assign(u.text, u.pos, end - u.pos);
  u.pos = nl == std::string::npos ? u.text.size() : nl + 1;
  if (!u.line.empty() && u.line.back() == '\r') u.line.pop_back();
  ++u.records;
  record = u.line;
  return 0;
}

[[noreturn]] void file_fault(const FileUnit& u, const char* what) {
  const std::string why = errno ? std::strerror(errno) : "unknown error";
  fail(u.name + ": " + what + " (" + why + ").");
}

}  // namespace

void connect(int unit, const std::string& name, bool read_only) {
  auto& d = dev();
  if (find(unit)) close(unit);
  if (d.nfiles >= kMaxUnits) throw Fault("more than " + std::to_string(kMaxUnits) + " units connected");
  errno = 0;
  // A file only read is opened for reading alone: a deck is never the program's to change.
  std::FILE* f = std::fopen(name.c_str(), read_only ? "rb" : "r+b");
  if (!f && !read_only && errno == ENOENT) f = std::fopen(name.c_str(), "w+b");
  if (!f) {
    const std::string why = errno == ENOENT ? "no such file" : std::strerror(errno);
    fail(name + (read_only ? ": the file cannot be read (" : ": the file cannot be opened for writing (") + why +
         ").");
  }
  FileUnit& u = d.files[d.nfiles++];
  u = FileUnit{};
  u.unit = unit;
  u.name = name;
  u.f = f;
}

namespace {
FileUnit& connect_memory(int unit, std::string name) {
  auto& d = dev();
  if (find(unit)) close(unit);
  if (d.nfiles >= kMaxUnits) throw Fault("more than " + std::to_string(kMaxUnits) + " units connected");
  FileUnit& u = d.files[d.nfiles++];
  u = FileUnit{};
  u.unit = unit;
  u.name = std::move(name);
  u.in_memory = true;
  return u;
}
}  // namespace

void discard(int unit) { connect_memory(unit, "nothing (unit " + std::to_string(unit) + ")"); }

void connect_text(int unit, std::string text, const std::string& name) { connect_memory(unit, name).text = std::move(text); }

void capture(int unit, std::string* sink, const std::string& name) { connect_memory(unit, name).sink = sink; }

void close(int unit) {
  FileUnit* u = find(unit);
  if (!u) return;
  FileUnit copy = std::move(*u);
  remove_unit(unit);
  if (!finish_file(copy) && !copy.failed) {
    errno = errno ? errno : EIO;
    file_fault(copy, "the file could not be written");
  }
}

void rewind(int unit) {
  FileUnit* u = find(unit);
  if (!u) return;
  if (u->in_memory) {
    u->pos = 0;
    u->records = 0;
    if (u->sink) u->sink->clear();
    return;
  }
  std::fflush(u->f);
  std::fseek(u->f, 0, SEEK_SET);
  u->records = 0;
  u->last_was_write = false;
}

std::string unit_name(int unit) {
  if (const FileUnit* u = find(unit)) return u->name;
  if (unit == kKeyboard) return "the keyboard";
  if (unit == kScreen || unit == kConsole) return "the screen";
  if (unit == kErrorOut) return "the error output";
  return "unit " + std::to_string(unit);
}

long records_read(int unit) {
  if (const FileUnit* u = find(unit)) return u->records;
  return unit == kKeyboard ? dev().keyboard_records : 0;
}

void put_record(int unit, std::string_view record) {
  auto& d = dev();
  if (FileUnit* u = find(unit)) {
    if (u->in_memory) {
      if (u->sink) {
        u->sink->append(record);
        u->sink->append("\r\n");
      }
      return;
    }
    if (!u->last_was_write) std::fseek(u->f, 0, SEEK_CUR);  // a read may not be followed by a write directly
    u->last_was_write = true;
    u->wrote = true;
    errno = 0;
    // One process, one thread: the unlocked calls spare a lock per call on every record.
    if ((!record.empty() && ::fwrite_unlocked(record.data(), 1, record.size(), u->f) != record.size()) ||
        ::fwrite_unlocked("\r\n", 1, 2, u->f) != 2) {
      u->failed = true;
      file_fault(*u, "the file could not be written");
    }
    return;
  }
  if (unit == kScreen) {
    if (record.empty()) {
      screen_bytes("\r\n");
    } else {
      switch (record[0]) {
        case '0': screen_bytes("\r\n\r\n"); break;
        case '1': screen_bytes("\f\r"); break;
        case '+': screen_bytes("\r"); break;
        case '-': break;
        default: screen_bytes("\r\n"); break;
      }
      screen_bytes(record.substr(1));
    }
    d.screen_open = true;
    return;
  }
  if (unit == kConsole) {
    screen_bytes("\r\n");
    screen_bytes(record);
    d.screen_open = true;
    return;
  }
  if (unit == kErrorOut) {
    if (!record.empty()) std::fwrite(record.data(), 1, record.size(), stderr);
    std::fputc('\n', stderr);
    return;
  }
  throw Fault("write to unit " + std::to_string(unit) + ", which is not connected");
}

int get_record(int unit, std::string_view& record) {
  auto& d = dev();
  if (FileUnit* u = find(unit)) {
    if (u->in_memory) return memory_record(*u, record);
    if (u->last_was_write) std::fseek(u->f, 0, SEEK_CUR);
    u->last_was_write = false;
    u->line.clear();
    int c;
    bool any = false;
    while ((c = ::getc_unlocked(u->f)) != EOF) {
      any = true;
      if (c == '\n') break;
      if (u->line.size() >= kMaxRecord) return 1;
      u->line += static_cast<char>(c);
    }
    if (std::ferror(u->f)) return 1;
    if (!any) return -1;
    if (!u->line.empty() && u->line.back() == '\r') u->line.pop_back();
    ++u->records;
    record = u->line;
    return 0;
  }
  if (unit == kKeyboard) {
    if (!keyboard_line(d.keyboard_line)) return -1;
    ++d.keyboard_records;
    record = d.keyboard_line;
    return 0;
  }
  throw Fault("read from unit " + std::to_string(unit) + ", which is not connected for reading");
}

const InputError& last_error() { return dev().error; }

std::string describe_last_error(int unit) {
  const auto& e = dev().error;
  std::string s = unit_name(unit) + ", record " + std::to_string(records_read(unit));
  if (e.first_col > 0) {
    s += ", columns " + std::to_string(e.first_col) + "-" + std::to_string(e.last_col) + ": '" + e.field + "' " +
         e.why + ".";
  } else {
    s += ": " + e.why + ".";
  }
  return s;
}

int read_from(int unit, const Format* f, const InList& items) {
  auto& d = dev();
  d.error = InputError{};
  int last = 0;
  RecordSource next = [&](std::string_view& r) {
    last = get_record(unit, r);
    return last;
  };
  const int st = f ? read_items(*f, items, next, &d.error) : read_list_items(items, next, &d.error);
  if (st < 0) d.error.why = "the end of the input came before all values were read";
  if (st > 0 && last > 0) d.error.why = "the record cannot be read";
  return st;
}

void input_failure(int unit, int status) {
  (void)status;
  fail(describe_last_error(unit));
}

void pause(std::string_view text) {
  auto& d = dev();
  screen_bytes("\r\nExecution suspended : ");
  screen_bytes(text);
  screen_bytes("\r\n");
  d.screen_open = false;
  std::string reply;
  // A reply is the operator's command only when typed: from a file or a pipe (`qir < QIRINP.DAT` by mistake)
  // the deck's cards would go to the shell.
  const bool typed = d.fed ? d.fed_typed : ::isatty(STDIN_FILENO) == 1;
  // An empty line resumes; so does the end of the keyboard input, for runs without an operator.
  while (keyboard_line(reply) && !reply.empty()) {
    if (!typed) return;
    flush_screen();
    if (d.runner) {
      d.runner(reply);
    } else {
      const int rc = std::system(reply.c_str());
      (void)rc;
    }
  }
}

void stop(int status) { throw Stopped{status}; }

void note_failure(std::string sentence) { dev().failure = std::move(sentence); }

const std::string& failure_note() { return dev().failure; }

void fail(std::string_view message) {
  dev().failure = std::string(message);
  put_record(kScreen, " " + std::string(message));
  throw Stopped{1};
}

int run(const std::function<void()>& program) {
  auto& d = dev();
  int status = 0;
  try {
    program();
  } catch (const Stopped& s) {
    status = s.status;
  } catch (const Fault& e) {
    put_record(kScreen, std::string(" PROGRAM FAULT: ") + e.what());
    status = 3;
  }
  // Close every file; one that cannot be completed is a failure of the run, never a silent loss.
  while (d.nfiles > 0) {
    FileUnit u = std::move(d.files[d.nfiles - 1]);
    d.files[--d.nfiles] = FileUnit{};
    if (!finish_file(u) && !u.failed) {
      const int err = errno ? errno : EIO;
      put_record(kScreen, " " + u.name + ": the file could not be written (" + std::strerror(err) + ").");
      status = status ? status : 1;
    }
  }
  if (d.screen_open) screen_bytes("\r\n");
  d.screen_open = false;
  flush_screen();
  return status;
}

void capture_screen(std::string* sink) { dev().screen_sink = sink; }

void feed_keyboard(std::string_view text, bool typed) {
  auto& d = dev();
  d.fed = true;
  d.fed_typed = typed;
  d.feed.assign(text);
  d.feed_pos = 0;
}

void set_command_runner(std::function<void(const std::string&)> runner) { dev().runner = std::move(runner); }

void reset_units() {
  auto& d = dev();
  while (d.nfiles > 0) {
    finish_file(d.files[d.nfiles - 1]);
    d.files[--d.nfiles] = FileUnit{};
  }
  d.screen_sink = nullptr;
  d.screen_open = false;
  d.failure.clear();
  d.fed = false;
  d.fed_typed = false;
  d.feed.clear();
  d.feed_pos = 0;
  d.keyboard_records = 0;
  d.runner = nullptr;
  d.error = InputError{};
}

}  // namespace layout
