// Running arvexo-host in a child process, as a user runs it, and the audio files the tests
// give it and read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace arvexo::hosttest {

struct Outcome {
  int status = -1;  // the exit code; -1 when the process ended by a signal or timed out
  int signal = 0;   // the signal that ended it
  bool timedOut = false;
  std::string out, err;
};

// Runs arvexo-host with these arguments (no shell) and waits up to `limit`; a process
// still running then is killed.
Outcome RunHost(const std::vector<std::string>& args,
                std::chrono::seconds limit = std::chrono::seconds(60));

// Starts arvexo-host without waiting; standard output and error go to /dev/null.
pid_t StartHost(const std::vector<std::string>& args);
// Waits for a started process; the outcome carries its status or signal.
Outcome WaitHost(pid_t pid, std::chrono::seconds limit);

// A temporary folder of the test's own, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct Audio {
  int format = 0, channels = 0, rate = 0;
  std::vector<float> samples;  // interleaved
  long long frames() const {
    return channels ? static_cast<long long>(samples.size()) / channels : 0;
  }
};

// A stereo file of `frames` frames: a tone on the left, another on the right, at `gain`.
void WriteTones(const std::string& path, int frames, int format, float gain = 0.5f);
// The file's format and samples; an empty Audio when it cannot be read.
Audio ReadAudio(const std::string& path);
// The same from bytes in memory (what a stream received).
Audio ReadAudioBytes(const std::string& bytes);

std::string FileBytes(const std::string& path);

}  // namespace arvexo::hosttest
