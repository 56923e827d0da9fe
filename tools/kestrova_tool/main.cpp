// kestrova-tool's entry: the command line in, the texts out, the status back.
// A write past the file size limit (ulimit -f) fails with EFBIG and is
// reported like any failed write, instead of ending the tool by SIGXFSZ.
#include <csignal>
#include <cstdio>

#include "tools/kestrova_tool/commands.h"

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);
  ToolOutput output;
  int status = run_tool(std::vector<std::string>(argv + 1, argv + argc), &output);
  std::fputs(output.out.c_str(), stdout);
  std::fputs(output.err.c_str(), stderr);
  return status;
}
