#pragma once
// What the forwarding benchmarks share: a run folder on tmpfs (program
// folder, Notes data folder with a fixture mailbox, storage folder), whole
// forwarding runs of the engine in-process with the real rooms, child
// processes (the Python references, PARVANEMAIN, postfix's SMTP tools) with
// their peak memory, and a reporter that prints our speed against the
// reference's after the runs.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "forwarder/engine.h"
#include "forwarder/realparts.h"
#include "memtable/datafiles.h"
#include "notes/session.h"
#include "platform/notesapi/fixture.h"
#include "platform/notesapi/notesapi.h"
#include "platform/ui/headless.h"
#include "settings/settingsfile.h"

namespace parvane::bench {

namespace fs = std::filesystem;

inline constexpr const char16_t* kUser = u"CN=Taro Yamada/O=Acme";
inline constexpr const char* kPython = "/usr/bin/python3";

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A count from the environment (for longer runs), else the default.
inline int CountFromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// ---- Child processes -----------------------------------------------------------

struct ChildResult {
  int status = -1;        // exit status, or 128 + signal
  double seconds = 0;     // wall time from start to end
  double cpu = 0;         // its user and system CPU seconds
  long peakKiB = 0;       // its peak resident set
  std::string output;     // what it wrote to stdout
};

// Runs argv (argv[0] a path) with these extra environment assignments and
// stdout captured; stderr goes to ours. Bounded in time: a child still running
// after `limitSeconds` is killed by its id.
inline ChildResult RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                            int limitSeconds = 600) {
  char outTemplate[] = "/dev/shm/parvane-bench-out-XXXXXX";
  const int outFd = mkstemp(outTemplate);
  if (outFd < 0) throw std::runtime_error("cannot make the output file of a child");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    for (const std::string& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ChildResult result;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peakKiB = usage.ru_maxrss;
  result.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  close(outFd);
  result.output = ReadWhole(outTemplate);
  unlink(outTemplate);
  return result;
}

// Wall and CPU seconds of one timed part. The machine may be shared, so the
// CPU time is reported beside the wall time that Google Benchmark shows.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times fn() in this process.
template <typename Fn>
Timing TimeInProcess(Fn&& fn) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu = ProcessCpuSeconds();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ProcessCpuSeconds() - cpu};
}

// Sets the iteration's time and adds its CPU time to the "cpu_ms" counter
// (averaged over the iterations).
inline void Record(benchmark::State& state, const Timing& t) {
  state.SetIterationTime(t.wall);
  state.counters["cpu_ms"] = benchmark::Counter(
      (state.counters.count("cpu_ms") ? static_cast<double>(state.counters["cpu_ms"]) : 0.0) + t.cpu * 1e3,
      benchmark::Counter::kAvgIterations);
}

// A Python reference script of bench/ run with Debian's python3; it prints
// the wall and CPU seconds of its timed loop on its last line.
inline Timing RunPythonReference(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{kPython};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const ChildResult r = RunChild(argv);
  if (r.status != 0) throw std::runtime_error("python reference failed: " + arguments.front());
  const std::size_t last = r.output.find_last_of('\n', r.output.size() >= 2 ? r.output.size() - 2 : 0);
  std::istringstream line(r.output.substr(last == std::string::npos ? 0 : last + 1));
  Timing t;
  line >> t.wall >> t.cpu;
  return t;
}

// ---- A run folder ----------------------------------------------------------------

// Program folder, Notes data folder with the user's mailbox "mail/taro.nsf"
// and a personal address book, storage folder and $TMPDIR, all on tmpfs. The
// process environment points the engine at them while the folder lives.
class RunFolder {
 public:
  explicit RunFolder(const std::string& name) {
    root_ = "/dev/shm/parvane-bench-" + name + "-" + std::to_string(getpid());
    fs::remove_all(root_);
    for (const char* sub : {"/prog", "/store", "/tmp"}) fs::create_directories(root_ + sub);
    data_ = std::make_unique<notesapi::fixture::DataFolder>(root_ + "/data");
    data_->setUser(kUser);
    data_->setIni("NAMES", "names.nsf");
    data_->createDatabase("names.nsf", u"Personal Address Book\n\n" ADDRESS_BOOK_CLASS);
    mail_ = std::make_unique<notesapi::fixture::DatabaseBuilder>(data_->createDatabase("mail/taro.nsf", u"Taro"));
    settings_ = settings::ConfigDefaults();
    settings_.MailDbSelect = false;
    settings_.MailDbPath2 = "mail/taro.nsf";
    settings_.MailFrom = "<parvane@example.com>";
    settings_.RcptTo = {"<taro@example.com>"};
    settings_.MailBox = true;
    settings_.MailBoxPath = Store();
    settings_.Extension = "eml";
    settings_.RcvdId = true;
    settings_.MarkAllRead = true;
  }
  ~RunFolder() {
    notes::EndNotesSession();
    fs::remove_all(root_);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& Root() const { return root_; }
  std::string Program() const { return root_ + "/prog"; }
  std::string Store() const { return root_ + "/store"; }
  notesapi::fixture::DataFolder& Data() { return *data_; }
  notesapi::fixture::DatabaseBuilder& Mailbox() { return *mail_; }
  settings::ParvaneSettings& Settings() { return settings_; }

  // The environment of a run of this folder, for this process or a child.
  std::vector<std::string> Environment() const {
    return {"PARVANE_HOME=" + Program(), "PARVANE_REGISTRY=" + root_ + "/registry.ini", "TMPDIR=" + root_ + "/tmp",
            "MIRETO_PWD_BLOCK=/parvane-bench-" + std::to_string(getpid()), "QT_QPA_PLATFORM=offscreen"};
  }

  // Writes PARVANE.ini, makes every mail unread again and forgets what was
  // forwarded and stored, so the next run forwards the whole mailbox.
  void Reset(const std::vector<NOTEID>& ids) {
    Enter();
    settings::TIniGT store;
    settings::ConfigureSettingsStore(store);
    settings::WriteConfigSettings(store, settings_);
    for (const auto& entry : fs::directory_iterator(Program())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("PARVANE.da", 0) == 0 || name.rfind("debug", 0) == 0) fs::remove(entry.path());
    }
    ClearStore();
    mail_->markUnread(kUser, ids);
  }
  void ClearStore() {
    for (const auto& entry : fs::directory_iterator(Store())) fs::remove_all(entry.path());
  }

  // One whole forwarding run in this process, with the real rooms and the
  // headless UI; returns its exit status.
  forwarder::RunStatus RunEngine() {
    Enter();
    if (!notes::NotesSessionStarted()) notes::StartNotesSession({"parvane", data_->iniPath()});
    std::ostringstream shown;
    ui::HeadlessUiServices ui(shown);
    std::unique_ptr<forwarder::RunParts> parts = forwarder::MakeRealRunParts();
    forwarder::EngineServices services{&ui, parts.get(), [](std::chrono::milliseconds) {}, {}};
    forwarder::ForwardingEngine engine(services, Program(), Program() + "/PARVANEMAIN", {});
    engine.Create();
    return engine.Start();
  }

  std::vector<std::string> StoredFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Store())) files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  // Points this process's environment at the folder (and ends a Notes
  // session of another folder).
  void Enter() {
    static std::string current;
    if (current != root_ && notes::NotesSessionStarted()) notes::EndNotesSession();
    current = root_;
    for (const std::string& assignment : Environment()) {
      const std::size_t eq = assignment.find('=');
      setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
    }
  }

  std::string root_;
  std::unique_ptr<notesapi::fixture::DataFolder> data_;
  std::unique_ptr<notesapi::fixture::DatabaseBuilder> mail_;
  settings::ParvaneSettings settings_;
};

// ---- postfix's SMTP tools ------------------------------------------------------

// smtp-sink and smtp-source from Debian's postfix package, unpacked (not
// installed) into `folder` on first use. Empty when they cannot be had; the
// reason is printed.
inline std::string PostfixTools(const std::string& folder) {
  const std::string sbin = folder + "/usr/sbin";
  if (!fs::exists(sbin + "/smtp-sink")) {
    fs::create_directories(folder);
    const std::string script = "cd '" + folder + "' && rm -f postfix_*.deb && apt-get download postfix >&2 && " +
                               "dpkg -x postfix_*.deb . && rm -f postfix_*.deb";
    const ChildResult r = RunChild({"/bin/sh", "-c", script}, {}, 300);
    if (r.status != 0 || !fs::exists(sbin + "/smtp-sink") || !fs::exists(sbin + "/smtp-source")) {
      std::printf("postfix's smtp-sink and smtp-source could not be unpacked into %s "
                  "(apt-get download postfix failed); the SMTP benchmarks are skipped\n", folder.c_str());
      return {};
    }
  }
  return sbin;
}

// The environment postfix's tools need to find their own libraries.
inline std::string PostfixLibraryPath(const std::string& sbin) {
  return "LD_LIBRARY_PATH=" + fs::path(sbin).parent_path().string() + "/lib/postfix";
}

// A free port on 127.0.0.1 (bound and released).
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

inline bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

// smtp-sink on 127.0.0.1 for the life of the object: it answers every
// command and throws every mail away. Stopped by its process id.
class SmtpSink {
 public:
  explicit SmtpSink(const std::string& sbin) : port_(FreeLoopbackPort()) {
    std::vector<std::string> argv{sbin + "/smtp-sink"};
    // As root it must be told whose rights to take after binding.
    if (::geteuid() == 0) argv.insert(argv.end(), {"-u", "nobody"});
    argv.insert(argv.end(), {"127.0.0.1:" + std::to_string(port_), "256"});
    const std::string library = PostfixLibraryPath(sbin);
    pid_ = fork();
    if (pid_ == 0) {
      putenv(const_cast<char*>(library.c_str()));
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    for (int i = 0; i < 500 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Accepts(port_)) {
      Stop();
      throw std::runtime_error("smtp-sink did not start");
    }
  }
  ~SmtpSink() { Stop(); }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;
  int Port() const { return port_; }

 private:
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int port_;
  pid_t pid_ = -1;
};

// ---- Ratios ----------------------------------------------------------------------

// Prints, after the runs, how many times the reference's speed each of ours
// reaches, against the aim.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    std::string what, ours, theirs;
    double aim;  // our speed as a multiple of theirs
  };
  explicit RatioReporter(std::vector<Pair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      if (r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const std::string key = name.substr(0, name.find('/'));
      times_[key] = r.GetAdjustedRealTime();
      const auto cpu = r.counters.find("cpu_ms");
      if (cpu != r.counters.end()) cpu_[key] = cpu->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Pair& p : pairs_) {
      const auto o = times_.find(p.ours), t = times_.find(p.theirs);
      if (o == times_.end() || t == times_.end() || o->second <= 0) {
        std::printf("%s: not measured\n", p.what.c_str());
        continue;
      }
      const double ratio = t->second / o->second;
      std::printf("%s: ours is %.2fx the speed of the reference (aim >= %.2fx: %s)", p.what.c_str(), ratio, p.aim,
                  ratio >= p.aim ? "met" : "MISSED");
      const auto oc = cpu_.find(p.ours), tc = cpu_.find(p.theirs);
      if (oc != cpu_.end() && tc != cpu_.end() && oc->second > 0) {
        std::printf("; CPU time: %.2fx", tc->second / oc->second);
      }
      std::printf("\n");
    }
  }

 private:
  std::vector<Pair> pairs_;
  std::map<std::string, double> times_;
  std::map<std::string, double> cpu_;
};

}  // namespace parvane::bench
