#pragma once
// The commands' command lines, read from one table of options per command.
#include <cstdio>
#include <string>
#include <vector>

// True when `text` is a whole decimal number from `low` to `high` (digits only, no sign),
// stored in `value`.
bool wholeNumber(const char* text, int low, int high, int* value);

// What an option takes: nothing, a whole number within its range, a text that is not
// empty, or two whole numbers within its range written "X,Y".
enum class OptionKind { Flag, Number, Text, Pair };

// One row of a command's table. `target` is a bool (Flag), an int (Number), a
// std::string (Text) or an int[2] (Pair), set when the option is given.
struct Option {
  const char* name;  // "--seconds"
  OptionKind kind;
  int low, high;  // Number and Pair
  void* target;
};

Option flagOption(const char* name, bool* target);
Option numberOption(const char* name, int low, int high, int* target);
Option textOption(const char* name, std::string* target);
Option pairOption(const char* name, int low, int high, int (*target)[2]);

// What a command accepts besides its options.
struct CommandLine {
  const char* command;  // "brenvik_doctor", for messages
  const char* usage;    // the --help text, starting "usage: "
  std::vector<Option> options;
  size_t maxOperands;  // arguments that are no option (a folder), at most this many
};

// Reads argv[1..] against `line`. A value follows its option as the next argument or
// after "=" ("--seconds=5"); "--" ends the options. Returns -1 to go on, with the
// operands in `operands`. Otherwise returns the exit code to end with: 0 when --help or -h
// was given anywhere (the usage then on `out`); 2 for a mistake, named in one line on
// `err` followed by the usage.
int readCommandLine(int argc, const char* const* argv, const CommandLine& line, std::vector<std::string>* operands,
                    FILE* out, FILE* err);
// The same for the arguments as a list, the program first.
int readCommandLine(const std::vector<std::string>& arguments, const CommandLine& line,
                    std::vector<std::string>* operands, FILE* out, FILE* err);
