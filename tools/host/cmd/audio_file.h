// The audio file render writes: its format, chosen from the output's name and the
// options, and where its bytes go. A regular file (or a new name) is written to a
// temporary file beside it and renamed over it when complete; a symbolic link is followed
// to the file it names; a device, a FIFO or "-" (standard output) is written directly.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace arvexo::host {

// The output's SF_INFO format: the major format from --format or else the output name's
// extension (else the input's), the sample encoding from --bits (8, 16, 24, 32, float,
// double) or else the input's when the output format can hold it. Throws UsageError.
[[nodiscard]] int ChooseOutputFormat(const std::string& output, const std::string& format,
                                     const std::string& bits, const SF_INFO& input,
                                     int outputChannels);

// The format's short name ("WAV", "FLAC") and whether it stores integers, which clip.
[[nodiscard]] std::string FormatName(int format);
[[nodiscard]] bool StoresIntegers(int format);
// Whether the major format can hold float samples.
[[nodiscard]] bool CanStoreFloat(int format);
// The bits of an integer sample encoding ("16-bit integers").
[[nodiscard]] std::string EncodingName(int format);

class OutputFile {
 public:
  // Checks the output before anything is rendered: refuses a folder, the input file itself
  // (also through a link), and a folder that cannot be written (the temporary file is
  // made here). Throws std::runtime_error.
  OutputFile(const std::string& output, const std::string& input);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens the file for writing `info`; a stream refuses a format that must seek back to
  // finish its header. Throws std::runtime_error.
  void Open(const SF_INFO& info);
  SNDFILE* file() const { return file_; }
  // Finishes the file: closes it, and renames the temporary file over the target.
  void Commit();

 private:
  std::string display_;    // the output as the user named it
  std::string stream_;     // the path of a stream output ("-": standard output)
  std::string target_;     // the file a temporary file is renamed to (regular outputs)
  std::string temporary_;  // empty for streams
  int fd_ = -1;            // the temporary file until it is opened
  SNDFILE* file_ = nullptr;
  bool committed_ = false;
};

}  // namespace arvexo::host
