// kestrova-tool: the companion of the program for image files on the host.
// import brings camera pictures (FITS, PNG, PGM) into image files, export
// takes image files out to FITS or PNG, blink and diff make pictures of a
// pair as the program shows it, align runs the program's alignment (with
// the stars found and matched by the tool, or given), find lists what
// changed between an aligned pair.
#pragma once
#include <string>
#include <vector>

#include "tools/kestrova_tool/command_line.h"

// The whole tool: `args` as after the program name; the text goes to `output`; returns the exit status.
int run_tool(const std::vector<std::string>& args, ToolOutput* output);

// The commands, each given its checked command line.
int run_import(const ParsedCommand& command, ToolOutput* output);
int run_import_pair(const ParsedCommand& command, ToolOutput* output);
int run_export(const ParsedCommand& command, ToolOutput* output);
int run_blink(const ParsedCommand& command, ToolOutput* output);
int run_diff(const ParsedCommand& command, ToolOutput* output);
int run_align(const ParsedCommand& command, ToolOutput* output);
int run_find(const ParsedCommand& command, ToolOutput* output);
int run_track(const ParsedCommand& command, ToolOutput* output);
// GIF delay of a blink step: ticks of 1/18.2 s in centiseconds, rounded.
int blink_delay_cs(int ticks);
