// kestrova-tool's entry: the command line in, the texts out, the status back.
// Standard output is checked: a table that could not be written in full
// (a full disk, /dev/full) is a failure, said on standard error. A write
// past the file size limit (ulimit -f) fails with EFBIG and is reported
// like any failed write, instead of ending the tool by SIGXFSZ.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tools/kestrova_tool/commands.h"

// Writes `text` to `stream` and flushes it; false with errno set when any of it was not written.
static bool write_stream(const std::string& text, FILE* stream) {
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written && !std::ferror(stream);
}

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  ToolOutput output;
  int status = run_tool(std::vector<std::string>(argv + 1, argv + argc), &output);
  if (!write_stream(output.out, stdout)) {
    output.err += std::string("kestrova-tool: standard output: cannot write: ") +
                  std::strerror(errno ? errno : EIO) + "\n";
    status = EXIT_FAILED;
  }
  std::fputs(output.err.c_str(), stderr);
  return status;
}
