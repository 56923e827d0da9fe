// The tool's command line: each command names its arguments and options in
// a table; the parser checks them against it and the help is written from it.
#pragma once
#include <map>
#include <string>
#include <vector>

// Exit statuses.
constexpr int EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2;

// Text written by a run of the tool.
struct ToolOutput {
  std::string out;  // standard output
  std::string err;  // standard error
};

// An option of a command.
struct OptionSpec {
  const char* name;         // "--bin"
  int value_count;          // values that follow it
  const char* values_text;  // how the help shows them, "N"
  const char* help;         // one line
};

// A command line after checking.
struct ParsedCommand {
  std::vector<std::string> arguments;  // in order
  std::map<std::string, std::vector<std::string>>
      options;  // by name; a repeated option keeps its last values
};

// A command of the tool.
struct CommandSpec {
  const char* name;                               // "import"
  const char* arguments;                          // "IN OUT", for the help
  int argument_count;                             // arguments required
  const char* summary;                            // one line for the tool's help
  const char* description;                        // paragraph for the command's help
  std::vector<OptionSpec> options;                // accepted options
  int (*run)(const ParsedCommand&, ToolOutput*);  // the work; an exit status
  int most_arguments = 0;                         // arguments accepted at most; 0: exactly argument_count
};

std::string command_help(const CommandSpec& command);
// Checks `words` (what follows the command name); false with a message on a usage error.
bool parse_command(const CommandSpec& command, const std::vector<std::string>& words, ParsedCommand* parsed,
                   std::string* error);

bool has_option(const ParsedCommand& parsed, const char* name);
// The `index`-th value of an option as a number within [min, max]; the
// option must be there. False with a message naming the option otherwise.
bool option_int(const ParsedCommand& parsed, const char* name, int index, int min, int max, int* value,
                std::string* error);
bool option_real(const ParsedCommand& parsed, const char* name, int index, double min, double max,
                 double* value, std::string* error);

// "kestrova-tool: message" on standard error; EXIT_FAILED.
int report_failure(ToolOutput* output, const std::string& message);
// The message and a pointer to the command's help; EXIT_USAGE.
int report_usage(ToolOutput* output, const char* command, const std::string& message);
// "kestrova-tool: warning: message" on standard error.
void report_warning(ToolOutput* output, const std::string& message);
