// Outputs made whole before they take their names, written through where the name is a stream; inputs
// kept safe from them; files read within a bound.
#include "qir/cli/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "qir/cli/stop.h"

namespace qir::cli {
namespace {

namespace fs = std::filesystem;

// The files the run reads, by device and inode: a name may differ, the file may not.
std::vector<std::pair<dev_t, ino_t>>& inputs() {
  static std::vector<std::pair<dev_t, ino_t>> files;
  return files;
}

bool is_input_file(const struct stat& st) {
  for (const auto& [dev, ino] : inputs())
    if (st.st_dev == dev && st.st_ino == ino) return true;
  return false;
}

// The descriptor a name stands for ("-", /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N), or -1:
// such a name is a stream of this process, never a file to replace.
int descriptor_named(const std::string& name) {
  if (name == "-" || name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char* dir : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::size_t n = std::strlen(dir);
    if (name.compare(0, n, dir) != 0 || name.size() == n || name.size() > n + 6) continue;
    int fd = 0;
    for (std::size_t i = n; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return -1;
      fd = fd * 10 + (name[i] - '0');
    }
    return fd;
  }
  return -1;
}

std::string error_text(int err) { return std::strerror(err ? err : EIO); }

// Six letters or digits no one can guess, for a temporary's name.
std::string random_tag() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto t = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>((t >> (8 * i)) ^ ::getpid());
  }
  std::string s;
  for (unsigned char b : bytes) s += kAlphabet[b % (sizeof kAlphabet - 1)];
  return s;
}

// What a name is that no output replaces; empty when it may be replaced (or made).
std::string refused(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISBLK(st.st_mode)) return "it is a disk device";
  if (S_ISREG(st.st_mode) && is_input_file(st)) return "it is read by this run";
  return {};
}

}  // namespace

void protect_input(const std::string& path) {
  struct stat st {};
  if (path != "-" && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) inputs().emplace_back(st.st_dev, st.st_ino);
}

bool is_input(const std::string& path) {
  struct stat st {};
  return descriptor_named(path) < 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_input_file(st);
}

bool is_stdout(const std::string& name) { return descriptor_named(name) == 1; }

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

Output::~Output() { abandon(); }

void Output::fail(const std::string& why) {
  if (why_.empty()) why_ = why;
}

bool Output::open(const std::string& name, bool unnamed) {
  abandon();
  name_ = name;
  why_.clear();
  if (const int fd = descriptor_named(name); fd >= 0) {
    if (::fcntl(fd, F_GETFD) == -1) {
      fail(error_text(errno));
      return false;
    }
    fd_ = fd;
    through_ = true;
    own_fd_ = false;
    return true;
  }
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) {
    if (const std::string no = refused(st); !no.empty()) {
      fail(no);
      return false;
    }
    // a terminal, /dev/null, /dev/full, a FIFO: written through, never replaced by a file
    if (!S_ISREG(st.st_mode)) {
      for (;;) {
        fd_ = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0 || errno != EINTR || stop_signal()) break;
      }
      if (fd_ < 0) {
        fail(error_text(errno));
        return false;
      }
      through_ = true;
      own_fd_ = true;
      return true;
    }
  }
  // the file the name itself is (a link is replaced, not followed)
  if (::lstat(name.c_str(), &st) == 0) {
    if (const std::string no = refused(st); !no.empty()) {
      fail(no);
      return false;
    }
  }
  const fs::path target(name);
  const std::string base = target.filename().string();
  if (base.empty() || base == "." || base == "..") {
    fail("it is a folder");
    return false;
  }
  const std::string folder = target.parent_path().empty() ? "." : target.parent_path().string();
  fd_ = unnamed ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
  if (fd_ >= 0) {
    unnamed_ = true;
    through_ = false;
    own_fd_ = true;
    return true;
  }
  fd_ = make_temp(name);
  if (fd_ < 0) {
    fail(error_text(errno));
    return false;
  }
  unnamed_ = false;
  through_ = false;
  own_fd_ = true;
  return true;
}

// A temporary beside `name` under a name no one can guess, created exclusively and never through a link;
// its name in temp_. The temporary's name keeps within the file system's limit however long `name` is.
int Output::make_temp(const std::string& name) {
  const fs::path target(name);
  const std::string stem = "." + target.filename().string().substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = (target.parent_path() / (stem + random_tag() + ".part")).string();
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp_ = temp;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The unnamed file given the name of a temporary beside `name`, as make_temp would have made it: linkat
// never replaces a name nor follows a link at it.
bool Output::name_unnamed() {
  const fs::path target(name_);
  const std::string stem = "." + target.filename().string().substr(0, 200) + ".";
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = (target.parent_path() / (stem + random_tag() + ".part")).string();
    int rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
    // without /proc: the descriptor itself, which needs the right to (root has it)
    if (rc != 0 && errno == ENOENT) rc = ::linkat(fd_, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH);
    if (rc == 0) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) break;
  }
  fail(error_text(errno));
  return false;
}

void Output::write(std::string_view bytes) {
  if (fd_ < 0 || failed()) return;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n >= 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR && !stop_signal()) continue;
    if (errno == EAGAIN) {  // a stream another program made non-blocking: wait until it takes more
      pollfd pfd{fd_, POLLOUT, 0};
      if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
    }
    fail(errno == EINTR ? std::string("the run was stopped") : error_text(errno));
    return;
  }
}

bool Output::commit(bool sync) {
  if (fd_ < 0) {
    fail("it was not opened");
    return false;
  }
  if (through_) {
    if (own_fd_ && ::close(fd_) != 0) fail(error_text(errno));
    fd_ = -1;
    return !failed();
  }
  // a file system that cannot sync a file (EINVAL) has nothing to sync it to
  if (!failed() && ::fsync(fd_) != 0 && errno != EINVAL) fail(error_text(errno));
  if (!failed() && unnamed_) name_unnamed();
  if (::close(fd_) != 0 && !failed()) fail(error_text(errno));
  fd_ = -1;
  // the name may have become something no output replaces while the output was made
  struct stat st {};
  if (!failed() && ::lstat(name_.c_str(), &st) == 0) {
    if (std::string no = refused(st); !no.empty()) fail(no);
    else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) fail("it is a device");
  }
  if (!failed() && ::rename(temp_.c_str(), name_.c_str()) != 0) fail(error_text(errno));
  if (failed()) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  if (sync) sync_folder(fs::path(name_).parent_path().string());
  return true;
}

void Output::abandon() {
  if (fd_ >= 0 && own_fd_) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool write_atomically(const std::string& name, const std::string& bytes, std::string& why, bool sync) {
  HoldSignals hold;
  Output out;
  if (out.open(name)) {
    out.write(bytes);
    if (out.commit(sync)) return true;
  }
  why = out.why();
  return false;
}

bool read_bounded(const std::string& path, std::size_t limit, std::string& text, std::string& why) {
  text.clear();
  const bool std_in = path == "-";
  const int fd = std_in ? 0 : ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = error_text(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    if (!std_in) ::close(fd);
    why = "it is a folder";
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR && !stop_signal()) continue;
    if (n < 0) {
      why = error_text(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > limit) {
      why = "it is over " + std::to_string(limit >> 20) + " MiB";
      ok = false;
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  if (!std_in) ::close(fd);
  if (!ok) text.clear();
  return ok;
}

void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace qir::cli
