// Numbered units: keyboard 5, screen 6 with carriage control, error output 0, the console, named files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "layout/format.h"

namespace layout {

constexpr int kKeyboard = 5;
constexpr int kScreen = 6;
constexpr int kErrorOut = 0;
constexpr int kConsole = -1;  // the screen without carriage control
constexpr int kMaxUnits = 20;

// Binds `unit` to the file `name`. A file that is only read (`read_only`) must exist;
// any other is created when missing. Failure ends the run with a message naming the file.
void connect(int unit, const std::string& name, bool read_only = false);
// Units in memory, for runs inside a program: `discard` binds the unit to nothing (records written are
// dropped, a read finds the end); `connect_text` reads the records of `text` (LF or CR LF ends each);
// `capture` appends each record written, with its CR LF, to `sink`. `name` is what messages call it.
void discard(int unit);
void connect_text(int unit, std::string text, const std::string& name);
void capture(int unit, std::string* sink, const std::string& name);
// Ends the connection; the file ends after the last record written.
void close(int unit);
// Positions the unit at the start of its file; the next write replaces its contents.
void rewind(int unit);
// The name of the file or device a unit stands for, for messages.
std::string unit_name(int unit);
// Records read so far from the unit.
long records_read(int unit);

// Writes one finished record to the unit (carriage control on unit 6).
void put_record(int unit, std::string_view record);
// Reads the next record: 0 read, negative at the end of the file, positive when it cannot be read.
int get_record(int unit, std::string_view& record);

// Where the last failed read failed, and the sentence saying so.
const InputError& last_error();
std::string describe_last_error(int unit);

// Formatted write of the items to a unit. Kept out of line: inlined, the item list would crowd the
// registers of the caller's loops around it.
template <class... Ts>
[[gnu::noinline]] void write(int unit, const Format& f, const Ts&... xs) {
  OutList l;
  (add(l, xs), ...);
  write_items(f, l, [unit](std::string_view r) { put_record(unit, r); });
}

int read_from(int unit, const Format* f, const InList& items);  // f null: value-list read
[[noreturn]] void input_failure(int unit, int status);

// Read with status: 0 read, negative at the end of the file, positive on a record that cannot be read.
template <class... Ts>
int read_status(int unit, const Format& f, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  return read_from(unit, &f, l);
}
// Read with an end branch: false at the end of the file, items unchanged; a bad record ends the run.
template <class... Ts>
bool read_end(int unit, const Format& f, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  const int st = read_from(unit, &f, l);
  if (st > 0) input_failure(unit, st);
  return st == 0;
}
// Plain read: the end of the file or a bad record ends the run.
template <class... Ts>
void read(int unit, const Format& f, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  const int st = read_from(unit, &f, l);
  if (st != 0) input_failure(unit, st);
}
// Value-list reads, with the same three endings.
template <class... Ts>
int read_list_status(int unit, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  return read_from(unit, nullptr, l);
}
template <class... Ts>
void read_list(int unit, Ts&&... xs) {
  InList l;
  (add(l, xs), ...);
  const int st = read_from(unit, nullptr, l);
  if (st != 0) input_failure(unit, st);
}

// Suspends the run: shows "Execution suspended : " and the text, then waits for an empty line. A non-empty
// line typed at a terminal is run as a command first; from a file or a pipe any line resumes the run, and
// so does the end of the keyboard input.
void pause(std::string_view text = {});

// Ends the run with the status; the units are closed by `run`.
[[noreturn]] void stop(int status = 0);
// Ends the run on bad input or a file fault: the message on the screen, status 1.
[[noreturn]] void fail(std::string_view message);
// The sentence a run that stopped on bad input ends with, for its caller (the command line's results):
// fail()'s message, or one noted without being shown; empty when none. Each thread has its own.
void note_failure(std::string sentence);
const std::string& failure_note();

// Runs a program: returns its exit status after closing the screen line and every file.
int run(const std::function<void()>& program);

// Devices, for tests and in-process runs: capture the screen (and the console), feed the keyboard.
void capture_screen(std::string* sink);
// `typed`: the lines stand for an operator at a terminal (the pause runs commands), not for a file or a pipe.
void feed_keyboard(std::string_view text, bool typed = false);
void set_command_runner(std::function<void(const std::string&)> runner);
// Closes every unit and restores the devices and screen state of a fresh start.
void reset_units();

// Thrown by `stop` and caught by `run`.
struct Stopped {
  int status;
};

}  // namespace layout
