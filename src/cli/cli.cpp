/*
 * Reads a command's arguments against a table of Option rows, each pointing at the variable it
 * fills. take converts and stores a value by the row's kind, wanted phrases what a kind accepts,
 * and mistake prints the error and ends with exit code 2. readCommandLine looks for --help first,
 * then walks the arguments left to right, so an option given twice keeps its last value.
 */
#include "cli/cli.h"

#include <cstdlib>
#include <cstring>

// Digits only, so a sign, a space or empty text fails, while leading zeros pass ("007" gives 7).
// The number is stored before the range test: with low 1 and high 10, "12" leaves 12 in *value and
// returns false.
bool wholeNumber(const char* text, int low, int high, int* value) {
  // Nine digits at most, so that the number always fits an int.
  if (text == nullptr || *text == '\0' || std::strlen(text) > 9) return false;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  *value = std::atoi(text);
  return *value >= low && *value <= high;
}

Option flagOption(const char* name, bool* target) { return Option{name, OptionKind::Flag, 0, 0, target}; }
Option numberOption(const char* name, int low, int high, int* target) {
  return Option{name, OptionKind::Number, low, high, target};
}
Option textOption(const char* name, std::string* target) { return Option{name, OptionKind::Text, 0, 0, target}; }
Option pairOption(const char* name, int low, int high, int (*target)[2]) {
  return Option{name, OptionKind::Pair, low, high, target};
}

namespace {

// Stores `value` for `option`; false when it is not a value the option takes.
bool take(const Option& option, const char* value) {
  switch (option.kind) {
    case OptionKind::Flag:
      *static_cast<bool*>(option.target) = true;
      return true;
    case OptionKind::Number:
      return wholeNumber(value, option.low, option.high, static_cast<int*>(option.target));
    case OptionKind::Text:
      if (*value == '\0') return false;
      *static_cast<std::string*>(option.target) = value;
      return true;
    case OptionKind::Pair: {
      // Splits at the first comma and parses both halves into a local array, so the target changes
      // only when both pass; "3,4,5" fails because "4,5" holds a comma, and ",4" fails on its
      // empty first half.
      const char* comma = std::strchr(value, ',');
      int pair[2];
      if (comma == nullptr || !wholeNumber(std::string(value, comma).c_str(), option.low, option.high, &pair[0]) ||
          !wholeNumber(comma + 1, option.low, option.high, &pair[1]))
        return false;
      std::memcpy(option.target, pair, sizeof pair);
      return true;
    }
  }
  return false;
}

// What `option` takes, for a message: "a whole number from 1 to 600".
std::string wanted(const Option& option) {
  // Flags never reach here, since readCommandLine reports them without it, so the default phrase
  // serves Text; the range is built for every kind but read only by Number and Pair.
  const std::string range = std::to_string(option.low) + " to " + std::to_string(option.high);
  switch (option.kind) {
    case OptionKind::Number:
      return "a whole number from " + range;
    case OptionKind::Pair:
      return "X,Y, each a whole number from " + range;
    default:
      return "a value that is not empty";
  }
}

int mistake(const CommandLine& line, const std::string& what, FILE* err) {
  // The usage follows the message's newline and gets no newline of its own, so it must end its own
  // lines.
  fprintf(err, "%s: %s\n%s", line.command, what.c_str(), line.usage);
  return 2;
}

}  // namespace

int readCommandLine(int argc, const char* const* argv, const CommandLine& line, std::vector<std::string>* operands,
                    FILE* out, FILE* err) {
  // A first pass over everything before "--": "tool --bogus -h" prints the usage and returns 0
  // rather than reporting --bogus, and an "-h" meant as another option's value counts too.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      fputs(line.usage, out);
      return 0;
    }
  }
  operands->clear();
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Anything after "--", a lone "-", and any argument not starting with '-' is an operand; with
    // maxOperands 0 the first such argument is a mistake.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (operands->size() >= line.maxOperands) return mistake(line, "unexpected argument \"" + arg + "\"", err);
      operands->push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& o : line.options)
      if (name == o.name) option = &o;
    if (option == nullptr) return mistake(line, "unknown option \"" + name + "\"", err);
    if (option->kind == OptionKind::Flag) {
      if (equals != std::string::npos) return mistake(line, name + " takes no value", err);
      take(*option, "");
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return mistake(line, name + " needs " + wanted(*option), err);
    }
    if (!take(*option, value.c_str()))
      return mistake(line, name + " takes " + wanted(*option) + ", not \"" + value + "\"", err);
  }
  return -1;
}

int readCommandLine(const std::vector<std::string>& arguments, const CommandLine& line,
                    std::vector<std::string>* operands, FILE* out, FILE* err) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  return readCommandLine(static_cast<int>(argv.size()), argv.data(), line, operands, out, err);
}
