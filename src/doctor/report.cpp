/*
 * Writes the checks either as text lines or as one JSON object, both ending in a verdict from the
 * same counts: FAIL when any check failed, otherwise ok with or without warnings. verdictCode
 * gives the process exit code, 1 on any failure, and the JSON report carries that same value so
 * the two agree.
 */
#include "doctor/report.h"

#include <nlohmann/json.hpp>

void printReport(const std::vector<Check>& checks, FILE* out) {
  int failed = 0, warned = 0;
  const Check* firstFailure = nullptr;
  for (const Check& check : checks) {
    // The status word is padded to four characters so the check names line up in a column.
    fprintf(out, "%-4s  %s: %s\n", statusWord(check.status), check.name.c_str(), check.summary.c_str());
    for (const std::string& detail : check.details) fprintf(out, "        %s\n", detail.c_str());
    // Points into the caller's vector, which stays unchanged for the whole call; only the first
    // failure is kept for the verdict.
    if (check.status == Status::Fail && firstFailure == nullptr) firstFailure = &check;
    failed += check.status == Status::Fail;
    warned += check.status == Status::Warn;
  }
  // A failure decides the verdict even when warnings are present; warnings only show when nothing
  // failed.
  if (firstFailure != nullptr)
    fprintf(out, "verdict: FAIL, %d of %d checks failed; first, %s: %s\n", failed, static_cast<int>(checks.size()),
            firstFailure->name.c_str(), firstFailure->summary.c_str());
  else if (warned > 0)
    fprintf(out, "verdict: ok, with %d warning%s\n", warned, warned == 1 ? "" : "s");
  else
    fprintf(out, "verdict: ok\n");
}

int verdictCode(const std::vector<Check>& checks) {
  for (const Check& check : checks)
    if (check.status == Status::Fail) return 1;
  return 0;
}

void printJsonReport(const std::vector<Check>& checks, FILE* out) {
  nlohmann::ordered_json report;
  report["checks"] = nlohmann::ordered_json::array();
  int failed = 0, warned = 0;
  for (const Check& check : checks) {
    nlohmann::ordered_json figures = nlohmann::ordered_json::object();
    for (const Figure& figure : check.figures) {
      // Each figure is written either as its number or as its text, as its flag says, never both.
      if (figure.isNumber)
        figures[figure.name] = figure.number;
      else
        figures[figure.name] = figure.text;
    }
    report["checks"].push_back({{"name", check.name},
                                {"status", statusWord(check.status)},
                                {"summary", check.summary},
                                {"details", check.details},
                                {"figures", figures}});
    failed += check.status == Status::Fail;
    warned += check.status == Status::Warn;
  }
  // Same precedence as the text verdict: any failure gives FAIL, then any warning gives warn.
  report["verdict"] = {{"status", failed   ? "FAIL"
                                  : warned ? "warn"
                                           : "ok"},
                       {"failed", failed},
                       {"warnings", warned},
                       {"exit_code", verdictCode(checks)}};
  // Text from the SDK's files may be anything; it is replaced, never a reason to fail.
  fprintf(out, "%s\n", report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}
