// The validator's driver: finds the bundle's classes, runs every selected check in a child
// process of its own with a time limit, and prints the results in check order.
//
// The parent never loads the plug-in: a class list comes from a child too, so a bundle
// that crashes while loading cannot take the run down. The parent stays single-threaded,
// which keeps fork() safe.
#include <fcntl.h>
#include <poll.h>
#include <regex.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>

#include "arvexo/core/error.h"
#include "check.h"
#include "format.h"
#include "text.h"
#include "validate_command.h"

namespace arvexo::host {
namespace validate {

namespace {

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// One check applied to one target, with its printed name.
struct Task {
  const CheckDef* def = nullptr;
  std::optional<ClassTarget> target;
  std::string name;
};

struct Outcome {
  char status = 'F';  // 'P', 'F', 'S'
  std::string message;
  std::vector<std::string> notes;
  std::string log;
  std::string retried;  // why the check ran a second time, if it did
};

// A running child: its result and log pipes, what it sent so far and its deadline.
struct Child {
  pid_t pid = -1;
  int resultFd = -1, logFd = -1;
  std::string result, log;
  std::chrono::steady_clock::time_point deadline;
  bool exited = false, timedOut = false;
  int status = 0;
};

constexpr size_t kLogLimit = 256 * 1024;

void writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

std::string oneLine(std::string s) {
  for (auto& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

// The child's side: run the body, report, exit. Runs after fork() in the child.
[[noreturn]] void childMain(const std::function<Outcome()>& body, int resultFd) {
  Outcome o = body();
  std::string msg;
  msg += o.status;
  msg += oneLine(o.message) + "\n";
  for (const auto& n : o.notes) msg += "N" + oneLine(n) + "\n";
  writeAll(resultFd, msg);
  ::close(resultFd);
  std::fflush(stdout);
  std::fflush(stderr);
  // exit, not _exit: sanitizers report leaks and errors from the child at exit.
  std::exit(0);
}

Child startChild(const std::function<Outcome()>& body, double timeoutSeconds) {
  int rp[2], lp[2];
  if (::pipe2(rp, O_CLOEXEC) != 0 || ::pipe2(lp, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::cout.flush();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    ::setpgid(0, 0);
    ::close(rp[0]);
    ::close(lp[0]);
    ::dup2(lp[1], STDOUT_FILENO);
    ::dup2(lp[1], STDERR_FILENO);
    ::close(lp[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
    childMain(body, rp[1]);
  }
  ::setpgid(pid, pid);
  ::close(rp[1]);
  ::close(lp[1]);
  ::fcntl(rp[0], F_SETFL, O_NONBLOCK);
  ::fcntl(lp[0], F_SETFL, O_NONBLOCK);
  Child c;
  c.pid = pid;
  c.resultFd = rp[0];
  c.logFd = lp[0];
  c.deadline = std::chrono::steady_clock::now() +
               std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
  return c;
}

// Reads what is there; closes the descriptor at its end.
void drain(int& fd, std::string& into, size_t limit) {
  if (fd < 0) return;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (into.size() < limit)
        into.append(buf, std::min(static_cast<size_t>(n), limit - into.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    ::close(fd);
    fd = -1;
    return;
  }
}

bool finished(const Child& c) { return c.exited && c.resultFd < 0 && c.logFd < 0; }

// Serves every running child once: reads pipes, reaps exits, kills the late.
void serve(std::vector<Child*>& running) {
  std::vector<pollfd> fds;
  for (auto* c : running) {
    if (c->resultFd >= 0) fds.push_back({c->resultFd, POLLIN, 0});
    if (c->logFd >= 0) fds.push_back({c->logFd, POLLIN, 0});
  }
  ::poll(fds.data(), fds.size(), 20);
  auto now = std::chrono::steady_clock::now();
  for (auto* c : running) {
    drain(c->resultFd, c->result, 64 * 1024);
    drain(c->logFd, c->log, kLogLimit);
    if (!c->exited) {
      int status = 0;
      pid_t r = ::waitpid(c->pid, &status, WNOHANG);
      if (r == c->pid) {
        c->exited = true;
        c->status = status;
        // Whatever is still open belongs to a grandchild or is at its end already.
        drain(c->resultFd, c->result, 64 * 1024);
        drain(c->logFd, c->log, kLogLimit);
      } else if (now > c->deadline) {
        c->timedOut = true;
        ::kill(-c->pid, SIGKILL);
        ::kill(c->pid, SIGKILL);
        ::waitpid(c->pid, &status, 0);
        c->exited = true;
        c->status = status;
      }
    }
    if (c->exited) {
      // Grandchildren may hold the pipes; what they write after the exit is not waited for.
      if (c->resultFd >= 0) {
        ::close(c->resultFd);
        c->resultFd = -1;
      }
      if (c->logFd >= 0) {
        ::close(c->logFd);
        c->logFd = -1;
      }
    }
  }
}

// Markers of sanitizer reports and contained plug-in faults in a child's log.
std::optional<std::string> logProblem(const std::string& log) {
  static const char* const markers[] = {"arvexo: panic in", "ERROR: AddressSanitizer",
                                        "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                        "runtime error:"};
  for (const char* m : markers) {
    auto pos = log.find(m);
    if (pos == std::string::npos) continue;
    auto end = log.find('\n', pos);
    return log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  return std::nullopt;
}

Outcome judge(Child& c, double timeoutSeconds) {
  Outcome o;
  o.log = c.log;
  if (c.timedOut) {
    o.message = Textf("timed out after %.0f s", timeoutSeconds);
    return o;
  }
  if (WIFSIGNALED(c.status)) {
    int sig = WTERMSIG(c.status);
    o.message = Textf("crashed with signal %d (%s)", sig, strsignal(sig));
    return o;
  }
  std::istringstream in(c.result);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      if (line.empty()) continue;
      o.status = line[0];
      o.message = line.substr(1);
    } else if (!line.empty() && line[0] == 'N') {
      o.notes.push_back(line.substr(1));
    }
  }
  if (first) {
    o.status = 'F';
    o.message = Textf("the check ended without a result (exit status %d)",
                      WIFEXITED(c.status) ? WEXITSTATUS(c.status) : -1);
    return o;
  }
  if (WIFEXITED(c.status) && WEXITSTATUS(c.status) != 0) {
    std::string was = o.status == 'F' ? o.message : std::string();
    o.status = 'F';
    o.message = Textf("exited with status %d", WEXITSTATUS(c.status));
    if (!was.empty()) o.message += "; " + was;
  }
  if (o.status == 'P') {
    if (auto p = logProblem(c.log)) {
      o.status = 'F';
      o.message = "logged: " + *p;
    }
  }
  return o;
}

// LeakSanitizer's own tracer sometimes crashes while it stops the threads at exit, with no
// leak found and nothing of the plug-in's at fault. A check that passed and then lost its exit
// status that way is run once more rather than reported as the plug-in's failure.
bool leakCheckerCrashed(const Child& c) {
  return WIFEXITED(c.status) && WEXITSTATUS(c.status) != 0 && !c.result.empty() &&
         c.result[0] == 'P' &&
         c.log.find("LeakSanitizer has encountered a fatal error") != std::string::npos &&
         c.log.find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos;
}

Outcome runBody(const Task& t, const std::string& bundle, uint64_t seed) {
  Outcome o;
  {
    CheckEnv env(bundle, t.target, seed ^ fnv1a(t.name));
    try {
      t.def->run(env);
      o.status = 'P';
    } catch (const CheckSkipped& e) {
      o.status = 'S';
      o.message = e.what();
    } catch (const CheckFailed& e) {
      o.status = 'F';
      o.message = e.what();
    } catch (const std::exception& e) {
      o.status = 'F';
      o.message = std::string("unexpected exception: ") + e.what();
    } catch (...) {
      o.status = 'F';
      o.message = "unexpected exception";
    }
    o.notes = env.notes();
  }
  return o;
}

// The classes of the bundle, read in a child; an error says why the bundle cannot be read.
Result<std::vector<FoundClass>> discover(const Suite& suite, const std::string& bundle,
                                         double timeoutSeconds) {
  auto body = [&]() -> Outcome {
    Outcome o;
    try {
      for (const auto& f : suite.discover(bundle)) {
        const ClassTarget& t = f.target;
        o.notes.push_back(t.key + "\t" + t.category + "\t" + t.name + "\t" + f.notChecked);
      }
      o.status = 'P';
    } catch (const std::exception& e) {
      o.message = e.what();
    }
    return o;
  };
  Child c = startChild(body, timeoutSeconds);
  std::vector<Child*> running{&c};
  while (!finished(c)) serve(running);
  Outcome o = judge(c, timeoutSeconds);
  if (o.status != 'P') return NewError(o.message);
  std::vector<FoundClass> out;
  for (const auto& n : o.notes) {
    std::vector<std::string> fields;
    for (size_t from = 0;;) {
      const size_t tab = n.find('\t', from);
      fields.push_back(n.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (fields.size() != 4) continue;
    FoundClass f{{fields[0], {}, fields[2], fields[1]}, fields[3]};
    // A VST 3 class is keyed by its class ID in hex; its checks take the bytes.
    if (f.target.key.size() == 32 &&
        f.target.key.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos) {
      for (size_t i = 0; i < 16; ++i)
        f.target.cid[i] =
            static_cast<uint8_t>(std::stoul(f.target.key.substr(i * 2, 2), nullptr, 16));
    }
    out.push_back(std::move(f));
  }
  return out;
}

void printOutcome(std::ostream& out, const Task& t, const Outcome& o, bool verbose) {
  if (!o.retried.empty()) out << "RERUN " << t.name << ": " << o.retried << "\n";
  if (o.status == 'P') {
    out << "PASS " << t.name << "\n";
    if (verbose) {
      for (const auto& n : o.notes) out << "    " << n << "\n";
    }
  } else if (o.status == 'S') {
    out << "SKIP " << t.name << ": " << o.message << "\n";
  } else {
    out << "FAIL " << t.name << ": " << o.message << "\n";
    // The end of the child's log says what the plug-in printed before it failed; a
    // sanitizer's report is shown from its start instead.
    std::vector<std::string> lines;
    std::istringstream in(o.log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    size_t from = verbose || lines.size() <= 20 ? 0 : lines.size() - 20, to = lines.size();
    if (!verbose) {
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("ERROR: ") != std::string::npos ||
            lines[i].find("WARNING: ThreadSanitizer") != std::string::npos ||
            lines[i].find("runtime error:") != std::string::npos) {
          from = i;
          to = std::min(lines.size(), i + 40);
          break;
        }
      }
    }
    for (size_t i = from; i < to; ++i) out << "    | " << lines[i] << "\n";
  }
  out.flush();
}

Suite suiteFor(const std::string& bundle) {
  switch (FormatOf(bundle)) {
    case PluginFormat::Clap:
      return ClapSuite();
    case PluginFormat::Lv2:
      return Lv2Suite();
    case PluginFormat::Vst3:
      break;
  }
  return Vst3Suite();
}

}  // namespace

Suite Vst3Suite() {
  Suite suite;
  AddBundleChecks(suite.checks);
  AddBusChecks(suite.checks);
  AddParameterChecks(suite.checks);
  AddLifecycleChecks(suite.checks);
  AddAudioChecks(suite.checks);
  AddStateChecks(suite.checks);
  AddHostOrderChecks(suite.checks);
  AddEditorChecks(suite.checks);
  AddRealtimeChecks(suite.checks);
  suite.discover = [](const std::string& bundle) {
    std::vector<FoundClass> out;
    auto m = Module::Load(bundle);
    for (const auto& c : m->Describe().classes) {
      FoundClass f{{hexBytes(c.cid.data(), 16), c.cid, c.name, c.category}, ""};
      if (c.category != vst3::kVstAudioEffectClass) {
        f.notChecked = "class \"" + c.name + "\" of category \"" + c.category + "\" is not checked";
      }
      out.push_back(std::move(f));
    }
    return out;
  };
  return suite;
}

}  // namespace validate

int ValidateCommand(const ValidateOptions& options, std::ostream& out) {
  using namespace validate;
  // POSIX extended regular expressions for --only.
  struct Pattern {
    regex_t re{};
    bool set = false;
    ~Pattern() {
      if (set) regfree(&re);
    }
    bool matches(const std::string& s) const { return regexec(&re, s.c_str(), 0, nullptr, 0) == 0; }
  } only;
  if (!options.only.empty()) {
    if (int err = regcomp(&only.re, options.only.c_str(), REG_EXTENDED | REG_NOSUB); err != 0) {
      char why[256];
      regerror(err, &only.re, why, sizeof why);
      std::cerr << "arvexo-host: --only is not a valid regular expression: " << why << "\n";
      return 2;
    }
    only.set = true;
  }
  const uint64_t seed = options.seed
                            ? *options.seed
                            : std::random_device{}() * 4294967296ull + std::random_device{}();
  const Suite suite = suiteFor(options.bundle);
  const std::vector<CheckDef>& defs = suite.checks;

  std::vector<FoundClass> classes;
  Error unlisted;
  if (!options.list) {
    auto found = discover(suite, options.bundle, options.timeoutSeconds);
    classes = std::move(found.value);
    unlisted = found.err;
  }

  std::vector<Task> tasks;
  for (const auto& d : defs) {
    if (d.scope == Scope::Bundle) {
      tasks.push_back({&d, std::nullopt, d.name});
      continue;
    }
    if (options.list) {
      tasks.push_back({&d, std::nullopt, d.name + " (CLASS)"});
      continue;
    }
    for (const auto& c : classes) {
      if (!c.notChecked.empty()) continue;
      tasks.push_back({&d, c.target, d.name + " (" + c.target.name + ")"});
    }
  }
  if (!options.only.empty()) {
    // A pattern that names no check at all is a mistake, not a passing run.
    if (std::none_of(defs.begin(), defs.end(),
                     [&](const CheckDef& d) { return only.matches(d.name); }) &&
        std::none_of(tasks.begin(), tasks.end(),
                     [&](const Task& t) { return only.matches(t.name); })) {
      std::cerr << "arvexo-host: --only \"" << options.only
                << "\" matches no check (--list shows them)\n";
      return 2;
    }
    std::erase_if(
        tasks, [&](const Task& t) { return !only.matches(t.name) && !only.matches(t.def->name); });
  }
  if (options.list) {
    for (const auto& t : tasks) out << t.name << "\n";
    return 0;
  }

  out << "arvexo-host validate: " << options.bundle << " (seed " << seed << ")\n";
  if (unlisted) out << "    (cannot list the bundle's classes: " << unlisted.Message() << ")\n";
  for (const auto& c : classes) {
    if (!c.notChecked.empty()) out << "    (" << c.notChecked << ")\n";
  }
  out.flush();
  const char* display = std::getenv("DISPLAY");
  const bool haveDisplay = display && *display;

  int passed = 0, failed = 0, skips = 0;
  const size_t jobs = static_cast<size_t>(std::max(1, options.jobs));
  std::vector<std::optional<Outcome>> results(tasks.size());
  std::vector<std::unique_ptr<Child>> kids(tasks.size());
  std::vector<std::string> retried(tasks.size());
  size_t next = 0, printed = 0;
  std::vector<Child*> running;
  auto record = [&](const Outcome& o) {
    if (o.status == 'P')
      ++passed;
    else if (o.status == 'S')
      ++skips;
    else
      ++failed;
  };
  while (printed < tasks.size()) {
    while (next < tasks.size() && running.size() < jobs) {
      const Task& t = tasks[next];
      if (t.def->needsDisplay && !haveDisplay) {
        results[next] = Outcome{'S', "no X display (DISPLAY is not set)", {}, {}, {}};
      } else {
        auto body = [&t, &options, seed]() { return runBody(t, options.bundle, seed); };
        kids[next] = std::make_unique<Child>(startChild(body, options.timeoutSeconds));
        running.push_back(kids[next].get());
      }
      ++next;
    }
    if (!running.empty()) serve(running);
    for (size_t i = printed; i < next; ++i) {
      if (!results[i] && kids[i] && finished(*kids[i])) {
        std::erase(running, kids[i].get());
        if (retried[i].empty() && leakCheckerCrashed(*kids[i])) {
          retried[i] = "LeakSanitizer's tracer crashed at exit after the check passed";
          const Task& t = tasks[i];
          auto body = [&t, &options, seed]() { return runBody(t, options.bundle, seed); };
          kids[i] = std::make_unique<Child>(startChild(body, options.timeoutSeconds));
          running.push_back(kids[i].get());
          continue;
        }
        results[i] = judge(*kids[i], options.timeoutSeconds);
        results[i]->retried = retried[i];
        kids[i].reset();
      }
    }
    while (printed < tasks.size() && results[printed]) {
      record(*results[printed]);
      printOutcome(out, tasks[printed], *results[printed], options.verbose);
      results[printed].reset();
      ++printed;
    }
  }
  if (tasks.empty()) {
    // --only named checks of classes the bundle does not have (or could not be listed).
    std::cerr << "arvexo-host: no check ran on " << options.bundle << "\n";
  }
  if (skips > 0) out << skips << " skipped\n";
  out << passed << " passed, " << failed << " failed\n";
  out.flush();
  return failed > 0 || tasks.empty() ? 1 : 0;
}

}  // namespace arvexo::host
