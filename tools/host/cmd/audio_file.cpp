/*
 * Chooses a libsndfile format for an output and writes it so that a regular file takes its final
 * name only when complete. Constructing an OutputFile decides between a stream written in place
 * and a temporary file beside the target; Open then attaches libsndfile, and Commit closes it and
 * renames the temporary file. Without a successful Commit the destructor deletes that file, and a
 * signal handler does so when the process is interrupted. The handler works from file-wide state
 * with room for one path, so two temporary outputs must not be live at once.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "arguments.h"

namespace arvexo::host {

namespace {

namespace fs = std::filesystem;

// For failures of files and the system. Bad option values throw UsageError instead, which derives
// from runtime_error, so a handler for it must come before one for this type.
[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::string lower(std::string s) {
  // tolower is undefined for negative values, which a plain char above 127 can be; hence the cast
  // to unsigned char.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ---- Formats ----

struct MajorFormat {
  int format = 0;
  std::string name;       // "WAV", "FLAC", "OGG"
  std::string extension;  // as libsndfile names it: "wav", "flac", "oga"
};

// The major formats this libsndfile knows, in its own order.
const std::vector<MajorFormat>& majors() {
  static const std::vector<MajorFormat> list = [] {
    std::vector<MajorFormat> out;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
      SF_FORMAT_INFO fi{};
      // The field carries the index in and the format's code out.
      fi.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &fi, sizeof fi) != 0) continue;
      std::string name = fi.name ? fi.name : "";
      // The short name ends at the first space, so "WAV (Microsoft)" becomes "WAV"; a name without
      // a space is kept whole.
      out.push_back({fi.format, name.substr(0, name.find(' ')), fi.extension ? fi.extension : ""});
    }
    return out;
  }();
  return list;
}

// The major format a word names: an extension or a format's short name.
std::optional<int> majorNamed(std::string word) {
  word = lower(word);
  static const std::pair<const char*, const char*> aliases[] = {
      {"aif", "aiff"}, {"aifc", "aiff"}, {"ogg", "oga"}, {"mp3", "m1a"}, {"wave", "wav"}};
  for (auto [alias, ext] : aliases) {
    if (word == alias) word = ext;
  }
  for (const auto& m : majors()) {
    if (m.extension == word || lower(m.name) == word) return m.format;
  }
  return std::nullopt;
}

// The list starts with a space, as in " wav, aiff", because callers append it straight after "it
// writes". Searching with the space and comma included matches whole entries, so an extension
// shared by two formats is listed once.
std::string knownFormats() {
  std::string out;
  for (const auto& m : majors()) {
    if (out.find(" " + m.extension + ",") != std::string::npos || m.extension.empty()) continue;
    out += " " + m.extension + ",";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// libsndfile judges the channel count and sample rate along with the format, so the same format
// can pass for one `like` and fail for another.
bool valid(int format, const SF_INFO& like) {
  SF_INFO info = like;
  info.format = format;
  return sf_format_check(&info) != 0;
}

// ---- Removing the temporary file on SIGINT, SIGTERM and SIGHUP ----

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A plain array, because a signal handler cannot safely read a std::string that the program may be
// changing.
char gPartial[PATH_MAX + 1];
volatile sig_atomic_t gHavePartial = 0;
struct sigaction gPrevious[std::size(kCleanupSignals)];

// Async-signal-safe: unlink, sigaction and raise only. The signal is then delivered with
// its default action once the handler returns, so the caller sees how the process ended.
extern "C" void removePartialAndDie(int sig) {
  if (gHavePartial) ::unlink(gPartial);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

// Holds the cleanup signals back for a scope. One that arrives meanwhile stays pending and is
// delivered when the destructor restores the earlier mask.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalBlock() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Call with the cleanup signals blocked. The path and flag are set before the handler is
// installed, so it cannot meet a half-copied path.
void watchPartial(const std::string& path) {
  std::memcpy(gPartial, path.c_str(), std::min(path.size() + 1, sizeof gPartial));
  gPartial[sizeof gPartial - 1] = 0;
  gHavePartial = 1;
  struct sigaction sa {};
  sa.sa_handler = removePartialAndDie;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    // A signal the process was started to ignore stays ignored (a job run with & or nohup).
    ::sigaction(kCleanupSignals[i], nullptr, &gPrevious[i]);
    if (gPrevious[i].sa_handler != SIG_IGN) ::sigaction(kCleanupSignals[i], &sa, nullptr);
  }
}

// Blocking makes the restore one step: a signal that arrives during it meets the earlier handling,
// not a mixture of both.
void unwatchPartial() {
  SignalBlock blocked;
  if (!gHavePartial) return;
  for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
    ::sigaction(kCleanupSignals[i], &gPrevious[i], nullptr);
  gHavePartial = 0;
}

// ---- Paths ----

// The name a chain of symbolic links ends at (for a link whose target does not exist).
std::string followLinks(std::string path) {
  // The limit ends a loop such as a link to b and b back to a.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return path;
    // readlink adds no terminating zero, so the length must come from n.
    fs::path next(std::string(buf.data(), static_cast<size_t>(n)));
    // A relative target counts from the link's own folder: /a/out.wav pointing to ../b/x.wav gives
    // /a/../b/x.wav.
    path = (next.is_absolute() ? next : fs::path(path).parent_path() / next).string();
  }
  fail("cannot write " + path + ": too many levels of symbolic links");
}

// Finds out by opening the format on a throwaway pipe. The read end stays open until libsndfile
// has closed, or writing the header would raise SIGPIPE. `info` is a copy, so the trial leaves the
// caller's untouched.
bool canStream(SF_INFO info) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  SNDFILE* f = sf_open_fd(p[1], SFM_WRITE, &info, SF_FALSE);
  if (f) sf_close(f);
  ::close(p[0]);
  ::close(p[1]);
  return f != nullptr;
}

}  // namespace

// The container comes from --format, else the output's extension, else the input. A float WAV sent
// to "x.flac" without --bits becomes 24-bit FLAC, since FLAC holds no floats and 24-bit is tried
// first.
int ChooseOutputFormat(const std::string& output, const std::string& format,
                       const std::string& bits, const SF_INFO& input, int outputChannels) {
  SF_INFO like = input;
  like.channels = outputChannels;
  int major = input.format & SF_FORMAT_TYPEMASK;
  if (!format.empty()) {
    auto m = majorNamed(format);
    if (!m)
      throw UsageError("--format " + format + ": libsndfile writes none of that name (it writes" +
                       knownFormats() + ")");
    major = *m;
  } else if (output != "-") {
    std::string ext = fs::path(output).extension().string();
    if (!ext.empty()) {
      auto m = majorNamed(ext.substr(1));
      if (!m) {
        throw UsageError("libsndfile cannot write " + ext + " files (it writes" + knownFormats() +
                         "); name the output so, or choose the format with --format");
      }
      major = *m;
    }
  }
  const std::string majorName = FormatName(major);
  if (!bits.empty()) {
    static const std::pair<const char*, std::vector<int>> encodings[] = {
        {"8", {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8}},
        {"16", {SF_FORMAT_PCM_16}},
        {"24", {SF_FORMAT_PCM_24}},
        {"32", {SF_FORMAT_PCM_32}},
        {"float", {SF_FORMAT_FLOAT}},
        {"double", {SF_FORMAT_DOUBLE}}};
    for (const auto& [name, subtypes] : encodings) {
      if (bits != name) continue;
      for (int sub : subtypes) {
        // For 8 bits the signed form is tried first; WAV holds only unsigned, so it takes the
        // second.
        if (valid(major | sub, like)) return major | sub;
      }
      throw UsageError(majorName + " files cannot hold " +
                       (bits == "float" || bits == "double" ? bits : bits + "-bit") +
                       " samples (--bits " + bits + ")");
    }
    throw UsageError("--bits takes 8, 16, 24, 32, float or double, not \"" + bits + "\"");
  }
  // The input's encoding when the output can hold it, else the first that fits.
  const int own = input.format & SF_FORMAT_SUBMASK;
  // Only the container and encoding bits are combined, so the input's byte-order flag is not
  // carried over.
  if (valid(major | own, like)) return major | own;
  for (int sub : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_OPUS,
                  SF_FORMAT_MPEG_LAYER_III, SF_FORMAT_FLOAT}) {
    if (valid(major | sub, like)) return major | sub;
  }
  throw UsageError(majorName + " files cannot hold " + std::to_string(outputChannels) +
                   " channels at " + std::to_string(input.samplerate) + " Hz");
}

std::string FormatName(int format) {
  for (const auto& m : majors()) {
    if (m.format == (format & SF_FORMAT_TYPEMASK)) return m.name;
  }
  return "this format";
}

// Any encoding not listed counts as integer; EncodingName calls those without a PCM width just
// "integers".
bool StoresIntegers(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return false;
    default:
      return true;
  }
}

// Tested at a nominal 48 kHz stereo, so the answer concerns the container, not the caller's rate
// or channel count.
bool CanStoreFloat(int format) {
  SF_INFO like{};
  like.samplerate = 48000;
  like.channels = 2;
  return valid((format & SF_FORMAT_TYPEMASK) | SF_FORMAT_FLOAT, like);
}

std::string EncodingName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit integers";
    case SF_FORMAT_PCM_16:
      return "16-bit integers";
    case SF_FORMAT_PCM_24:
      return "24-bit integers";
    case SF_FORMAT_PCM_32:
      return "32-bit integers";
    default:
      return "integers";
  }
}

OutputFile::OutputFile(const std::string& output, const std::string& input) : display_(output) {
  if (output == "-") {
    stream_ = output;
    return;
  }
  if (output.empty() || output.back() == '/')
    fail("cannot write " + output + ": it names a folder");
  struct stat in {
  }, st{};
  const bool haveInput = ::stat(input.c_str(), &in) == 0;
  if (::stat(output.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail("cannot write " + output + ": it is a folder");
    // Device and inode numbers also catch the input reached through a link or another spelling of
    // its path.
    if (haveInput && st.st_dev == in.st_dev && st.st_ino == in.st_ino) {
      fail("cannot write " + output + ": it is the input file");
    }
    if (!S_ISREG(st.st_mode)) {
      stream_ = output;  // a device, FIFO or socket: written where it is
      return;
    }
    // Resolving links here makes the later rename replace the real file and leave the link in
    // place.
    char* real = ::realpath(output.c_str(), nullptr);
    if (!real) fail("cannot write " + output + ": " + std::strerror(errno));
    target_ = real;
    std::free(real);
  } else if (errno == ENOENT) {
    target_ = followLinks(output);  // a new name, or a link to one
  } else {
    fail("cannot write " + output + ": " + std::strerror(errno));
  }

  // The temporary file beside the target; creating it proves that the folder is writable.
  fs::path t(target_);
  const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
  // Process 812 writing /m/take.flac uses /m/.take.flac.812.partial. It must be in the target's
  // folder because rename cannot cross file systems.
  temporary_ = (dir / ("." + t.filename().string() + "." + std::to_string(::getpid()) + ".partial"))
                   .string();
  {
    // Without the block, a signal between creating the file and watching it would leave the file
    // behind.
    SignalBlock blocked;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      // Saved at once, since later calls may change errno.
      int e = errno;
      temporary_.clear();
      fail("cannot write " + output + ": " + std::strerror(e) + " (in " + dir.string() + ")");
    }
    // Nothing after this throws, and nothing added should: a constructor that throws gets no
    // destructor call to remove the file.
    watchPartial(temporary_);
  }
  // A file that is replaced keeps its permissions.
  if (::stat(target_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
}

void OutputFile::Open(const SF_INFO& info) {
  SF_INFO copy = info;
  if (!temporary_.empty()) {
    file_ = sf_open_fd(fd_, SFM_WRITE, &copy, SF_TRUE);
    if (!file_) fail("cannot write " + display_ + ": " + sf_strerror(nullptr));
    // libsndfile owns the descriptor now; clearing it keeps the destructor from closing it twice.
    fd_ = -1;
    return;
  }
  const bool stdoutStream = stream_ == "-";
  const std::string name = stdoutStream ? "standard output" : display_;
  int fd = STDOUT_FILENO;
  struct stat st {};
  if (!stdoutStream) {
    if (::stat(stream_.c_str(), &st) != 0)
      fail("cannot write " + name + ": " + std::strerror(errno));
  } else if (::fstat(fd, &st) != 0) {
    fail("cannot write to standard output: " + std::string(std::strerror(errno)));
  }
  const bool pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  // A pipe takes only the formats that need not seek back; checked before a FIFO's open,
  // which waits for a reader.
  if (pipe && !canStream(copy)) {
    fail("cannot write " + FormatName(copy.format) + " to " + name +
         ": the format must seek back to finish its header, and a pipe cannot; choose one that "
         "streams, for "
         "example --format flac or --format au");
  }
  if (!stdoutStream) {
    fd = ::open(stream_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fail("cannot write " + name + ": " + std::strerror(errno));
  }
  // A device such as /dev/null accepts the seek and passes; a terminal does not.
  if (!pipe && !S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) < 0) {
    const bool terminal = ::isatty(fd) != 0;
    if (!stdoutStream) ::close(fd);
    fail("cannot write " + name +
         (terminal ? ": it is a terminal" : ": it is a device that can neither seek nor stream"));
  }
  // Standard output stays open for the process, while a descriptor opened here is closed by
  // libsndfile.
  file_ = sf_open_fd(fd, SFM_WRITE, &copy, stdoutStream ? SF_FALSE : SF_TRUE);
  if (!file_) {
    std::string why = sf_strerror(nullptr);
    if (!stdoutStream) ::close(fd);
    fail("cannot write " + name + ": " + why);
  }
}

// Closing comes first because it finishes the header and can still report a write error; the
// target is replaced only after that succeeds. If either step throws, temporary_ is still set, so
// the destructor removes the file and an existing target keeps its content.
void OutputFile::Commit() {
  if (file_) {
    int err = sf_close(file_);
    file_ = nullptr;
    if (err != 0) fail("cannot write " + display_ + ": " + sf_error_number(err));
  }
  if (!temporary_.empty()) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      fail("cannot write " + display_ + ": " + std::strerror(errno));
    }
    unwatchPartial();
    temporary_.clear();
  }
  committed_ = true;
}

// After Open and a successful Commit nothing is left to do here. Otherwise the file is unlinked
// before the watch ends, so a signal in between cannot leave it behind.
OutputFile::~OutputFile() {
  if (file_) sf_close(file_);
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    unwatchPartial();
  }
}

}  // namespace arvexo::host
