// Checking a command line against its command's table and writing the help.
#include "tools/kestrova_tool/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const OptionSpec* find_option(const CommandSpec& command, const std::string& name) {
  for (const OptionSpec& option : command.options)
    if (name == option.name) return &option;
  return nullptr;
}

const std::string& option_value(const ParsedCommand& parsed, const char* name, int index) {
  return parsed.options.at(name).at(static_cast<size_t>(index));
}

std::string range_text(double min, double max) {
  char text[80];
  std::snprintf(text, sizeof text, "%g to %g", min, max);
  return text;
}

}  // namespace

std::string command_help(const CommandSpec& command) {
  std::string text = std::string("usage: kestrova-tool ") + command.name + " " + command.arguments;
  if (!command.options.empty()) text += " [OPTIONS]";
  text += "\n\n" + std::string(command.description) + "\n";
  if (command.options.empty()) return text;
  text += "\noptions:\n";
  for (const OptionSpec& option : command.options) {
    std::string head =
        std::string(option.name) + (option.value_count ? std::string(" ") + option.values_text : "");
    char line[256];
    std::snprintf(line, sizeof line, "  %-24s %s\n", head.c_str(), option.help);
    text += line;
  }
  return text;
}

bool parse_command(const CommandSpec& command, const std::vector<std::string>& words, ParsedCommand* parsed,
                   std::string* error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      parsed->arguments.push_back(word);
      continue;
    }
    const OptionSpec* option = find_option(command, word);
    if (!option) {
      *error = "unknown option " + word + " for " + command.name;
      return false;
    }
    if (words.size() - 1 - i < static_cast<size_t>(option->value_count)) {
      *error = word + " needs " + option->values_text;
      return false;
    }
    std::vector<std::string>& values = parsed->options[word];
    values.assign(words.begin() + static_cast<long>(i) + 1,
                  words.begin() + static_cast<long>(i) + 1 + option->value_count);
    i += static_cast<size_t>(option->value_count);
  }
  const size_t least = static_cast<size_t>(command.argument_count),
               most = static_cast<size_t>(std::max(command.argument_count, command.most_arguments));
  if (parsed->arguments.size() < least || parsed->arguments.size() > most) {
    *error = std::string(command.name) + " takes " + command.arguments;
    return false;
  }
  return true;
}

bool has_option(const ParsedCommand& parsed, const char* name) {
  return parsed.options.count(name) != 0;
}

bool option_real(const ParsedCommand& parsed, const char* name, int index, double min, double max,
                 double* value, std::string* error) {
  const std::string& text = option_value(parsed, name, index);
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(number) || number < min || number > max) {
    *error = std::string(name) + ": \"" + text + "\" is not a number from " + range_text(min, max);
    return false;
  }
  *value = number;
  return true;
}

bool option_int(const ParsedCommand& parsed, const char* name, int index, int min, int max, int* value,
                std::string* error) {
  const std::string& text = option_value(parsed, name, index);
  char* end = nullptr;
  long number = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || number < min || number > max) {
    *error = std::string(name) + ": \"" + text + "\" is not a whole number from " + range_text(min, max);
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

int report_failure(ToolOutput* output, const std::string& message) {
  output->err += "kestrova-tool: " + message + "\n";
  return EXIT_FAILED;
}

int report_usage(ToolOutput* output, const char* command, const std::string& message) {
  output->err += "kestrova-tool: " + message + "\n" + "Try \"kestrova-tool " + command + " --help\".\n";
  return EXIT_USAGE;
}

void report_warning(ToolOutput* output, const std::string& message) {
  output->err += "kestrova-tool: warning: " + message + "\n";
}
