// The files of the command line: every output whole under its name or not there at all, written through
// where it is standard output or a device, never over what the run reads; files read within a bound.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qir::cli {

// No deck of cards comes near this; a longer file (a device without end, a file given by mistake) is
// refused rather than read into memory.
constexpr std::size_t kMaxDeckBytes = std::size_t{64} << 20;

// Marks a file this run reads (a deck, a peak list, a profile): no output ever replaces it.
void protect_input(const std::string& path);
// Whether `path` is a file marked above.
bool is_input(const std::string& path);
// Whether `name` is standard output: "-", /dev/stdout, /dev/fd/1 or /proc/self/fd/1.
bool is_stdout(const std::string& name);
// Makes sure descriptors 0, 1 and 2 are open, a closed one opened on /dev/null the wrong way round (so
// its reads or writes fail): a file opened later never takes its number and receives what was meant
// for the screen.
void keep_standard_descriptors();

// One output being made. A regular file (or a new name) is written to a temporary beside it: one named
// uniquely and created exclusively without following links, or a file of no name (below). commit() makes
// it complete on the disk (fsync), gives it a unique name beside the target if it had none, and renames it
// over the name, which is never a folder, a device or a file the run reads. A
// link at the name is replaced, what it points to is never written. Standard output, character devices
// and FIFOs are written through. Every write is checked: after the first failure nothing more is written,
// and commit() fails with it.
class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // False, with why(), when the name cannot be written at all. `unnamed`: the temporary has no name until
  // commit() where the file system allows (nothing is left if the process is killed outright, for an
  // output open the whole run); making such a file costs the file system about a millisecond more, which
  // a file written in one go with the stop signals held back (write_atomically) does not pay.
  bool open(const std::string& name, bool unnamed = false);
  void write(std::string_view bytes);
  // False, with why(), when the output is not complete under its name; the temporary is then removed.
  bool commit(bool sync_folder = true);
  // Removes the temporary: the name keeps what it had.
  void abandon();
  bool failed() const { return !why_.empty(); }
  // The first failure: the system's words, or what the name is that no output replaces.
  const std::string& why() const { return why_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  void fail(const std::string& why);
  int make_temp(const std::string& name);
  bool name_unnamed();
  std::string name_, temp_, why_;
  int fd_ = -1;
  bool through_ = false;  // written to the name itself (standard output, a device)
  bool own_fd_ = false;   // closed when done (not standard output)
  bool unnamed_ = false;  // a file of no name until commit()
};

// The whole of `bytes` as the file `name` ("-": standard output), as Output writes it; the stop signals
// are held back meanwhile. False, with `why`, when it could not be. `sync_folder` false leaves the
// folder's entries to a sync_folder of the caller's, once for several files.
bool write_atomically(const std::string& name, const std::string& bytes, std::string& why, bool sync_folder = true);

// The whole of the file `path` ("-": standard input) into `text`, at most `limit` bytes; false, with `why`,
// when it cannot be read or is longer.
bool read_bounded(const std::string& path, std::size_t limit, std::string& text, std::string& why);

// Flushes a folder's entries (the renames into it) to the disk; errors are not the output's.
void sync_folder(const std::string& folder);

}  // namespace qir::cli
